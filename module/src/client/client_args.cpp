// Argument readers of the Client.
#include "client/client_args.h"

#include "larkspan/binding/args.h"
#include "larkspan/binding/extract.h"

namespace larkspan::py::client_args {

// check_list_like refuses a str and gives a size hint, used only to reserve; for_each_item stops
// at the first item that is not a str and returns its error with no argument name, which callers
// add.
PyResult<std::vector<std::string>> text_list(PyObject* value) {
  std::vector<std::string> items;
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, binding::check_list_like(value));
  items.reserve(hint);
  LARKSPAN_TRY(binding::for_each_item(value, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(std::string text, binding::extract_str(item));
    items.push_back(std::move(text));
    return Ok{};
  }));
  return items;
}

namespace {

// A value that is not a dict is refused before any key or value is read.
PyResult<MetadataConfig> metadata_config(PyObject* value) {
  if (!PyDict_Check(value)) return binding::downcast_error(value, binding::kDictTarget);
  // A snapshot of the pairs: reading a value may run code that changes the dict.
  PyRef items = PyRef::steal(PyDict_Items(value));
  if (!items) return binding::fetched();
  MetadataConfig config;
  // Each item of the snapshot is a (key, value) tuple, so the unchecked macros are enough; the
  // list is held only here, so its size cannot change during the loop.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    LARKSPAN_TRY_ASSIGN(std::string key, binding::extract_str(PyTuple_GET_ITEM(pair, 0)));
    LARKSPAN_TRY_ASSIGN(std::vector<std::string> names, text_list(PyTuple_GET_ITEM(pair, 1)));
    // Should two distinct keys have the same text, the pair later in the dict's order replaces the
    // earlier one.
    config.insert_or_assign(std::move(key), std::move(names));
  }
  return config;
}

}  // namespace

PyResult<std::string> text(const char* name, PyObject* value) {
  return binding::with_argument_name(name, binding::extract_str(value));
}

PyResult<std::optional<std::string>> optional_text(const char* name, PyObject* value) {
  // None and a missing argument both give nullopt with no extraction, so neither can fail.
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(std::string result, text(name, value));
  return std::optional<std::string>(std::move(result));
}

PyResult<std::int32_t> int32(const char* name, PyObject* value) {
  return binding::with_argument_name(name, binding::extract_i32(value));
}

PyResult<std::optional<std::int32_t>> optional_int32(const char* name, PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(const std::int32_t result, int32(name, value));
  return std::optional<std::int32_t>(result);
}

PyResult<std::optional<MetadataConfig>> optional_metadata_config(const char* name,
                                                                 PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(MetadataConfig result,
                      binding::with_argument_name(name, metadata_config(value)));
  return std::optional<MetadataConfig>(std::move(result));
}

}  // namespace larkspan::py::client_args
