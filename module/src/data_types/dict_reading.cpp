// Key checks and entry lookup for the dict forms of Vector and SparseValues.
#include "data_types/dict_reading.h"

#include <algorithm>
#include <string>
#include <vector>

#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/common/quoted.h"

namespace larkspan::data_types {

SdkResult<void> check_dict_keys(PyObject* dict, std::initializer_list<std::string_view> allowed) {
  std::vector<std::string> unexpected;
  // The key texts are copied out before anything else runs, so the dict cannot change under
  // the walk.
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  std::vector<std::string> keys;
  while (PyDict_Next(dict, &position, &key, &value)) {
    auto text = binding::extract_str(key);
    if (!text.ok()) return err(SdkError::ValueError{"Couldn't retrieve dictionary keys"});
    keys.push_back(std::move(text).value());
  }
  for (auto& text : keys) {
    const bool known = std::find(allowed.begin(), allowed.end(), text) != allowed.end();
    if (known || std::find(unexpected.begin(), unexpected.end(), text) != unexpected.end()) {
      continue;
    }
    unexpected.push_back(std::move(text));
  }
  if (unexpected.empty()) return Ok{};
  std::string message = "Found unexpected keys: [";
  for (std::size_t i = 0; i < unexpected.size(); ++i) {
    if (i > 0) message += ", ";
    append_quoted_text(message, unexpected[i]);
  }
  message += ']';
  return err(SdkError::ValueError{std::move(message)});
}

PyRef dict_entry(PyObject* dict, const char* key) {
  // Keys were checked to be str; a lookup error (a str subclass whose __eq__ raises) reads as
  // an absent entry.
  return PyRef::borrow(PyDict_GetItemString(dict, key));
}

SdkResult<std::vector<float>> dict_values(PyObject* dict) {
  PyRef values = dict_entry(dict, "values");
  if (!values) return err(SdkError::MissingKey{0, "values"});
  auto read = binding::extract_f32_list(values.get());
  if (!read.ok()) {
    return err(SdkError::UnexpectedValueType{0, "values", "List[float]",
                                             binding::repr_text(values.get())});
  }
  return std::move(read).value();
}

}  // namespace larkspan::data_types
