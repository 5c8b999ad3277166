// SSL_CERT_FILE read under the interpreter lock.
#include "client/cert_file_reader.h"

#include <Python.h>

#include <cstdlib>

namespace larkspan::py {

std::optional<std::optional<std::string>> read_cert_file_if_holding_the_gil() {
  if (!PyGILState_Check()) return std::nullopt;
  // os.environ writes through putenv() with the lock held: holding it, nothing changes this.
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(file);
}

}  // namespace larkspan::py
