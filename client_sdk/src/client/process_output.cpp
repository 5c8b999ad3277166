// Writing to the process's standard output.
#include "client/process_output.h"

#include <cerrno>
#include <cstdio>

namespace larkspan {

std::error_code write_line_to_stdout(std::string_view line) {
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                       std::fputc('\n', stdout) != EOF;
  // Flushed in any case: stdout is fully buffered when it is not a terminal.
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed) return {};
  return std::error_code(errno != 0 ? errno : EIO, std::system_category());
}

}  // namespace larkspan
