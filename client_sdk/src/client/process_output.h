// Lines written straight to the process's standard output, past the interpreter's own stream
// objects.
#pragma once

#include <string_view>
#include <system_error>

namespace larkspan {

// Writes `line` and a line break to stdout and flushes it; the error of a failed write or
// flush, else an empty code.
std::error_code write_line_to_stdout(std::string_view line);

}  // namespace larkspan
