// SSL_CERT_FILE read under the interpreter lock.
#include "client/cert_file_reader.h"

#include <Python.h>

#include <cstdlib>

#include "utils/foreign_thread_gil.h"

namespace larkspan::py {
namespace {

std::optional<std::string> read_now() {
  // os.environ writes through putenv() with the lock held: holding it, nothing changes this.
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr) return std::nullopt;
  return std::string(file);
}

}  // namespace

std::optional<std::string> read_cert_file_holding_the_gil() {
  if (PyGILState_Check()) return read_now();
  // Once the interpreter finalises no thread may take the lock, and no Python code runs to
  // change the environment.
  if (!Py_IsInitialized() || _Py_IsFinalizing()) return read_now();
  const PyGILState_STATE gil = ensure_gil_on_foreign_thread();
  auto file = read_now();
  PyGILState_Release(gil);
  return file;
}

}  // namespace larkspan::py
