// Key checks and entry lookup for the dict forms of Vector and SparseValues.
#include "data_types/dict_reading.h"

#include <algorithm>
#include <string>
#include <vector>

#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/common/quoted.h"

namespace larkspan::data_types {

ReadResult<void> check_dict_keys(PyObject* dict, std::initializer_list<std::string_view> allowed) {
  std::vector<std::string> unexpected;
  // The key texts are copied out before anything else runs, so the dict cannot change under
  // the walk.
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  std::vector<std::string> keys;
  while (PyDict_Next(dict, &position, &key, &value)) {
    auto text = binding::extract_str(key);
    if (!text.ok()) {
      if (!text.error().is_form_mismatch()) return err(std::move(text).error());
      return err(SdkError::ValueError{"Couldn't retrieve dictionary keys"});
    }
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

PyResult<PyRef> dict_entry(PyObject* dict, const char* key) {
  PyRef name = PyRef::steal(PyUnicode_FromString(key));
  if (!name) return binding::fetched();
  PyRef entry = PyRef::borrow(PyDict_GetItemWithError(dict, name.get()));
  // Keys were checked to be str; a str subclass whose __eq__ refuses the comparison leaves the
  // entry absent.
  if (!entry && PyErr_Occurred()) {
    if (!binding::pending_is_form_mismatch()) return binding::fetched();
    PyErr_Clear();
  }
  return entry;
}

ReadError refusal_unless_raised(PyErr failure, const char* key, const char* expected,
                                PyObject* value) {
  if (!failure.is_form_mismatch()) return failure;
  return SdkError::UnexpectedValueType{0, key, expected, binding::repr_text(value)};
}

ReadResult<std::vector<float>> dict_values(PyObject* dict) {
  LARKSPAN_TRY_ASSIGN(PyRef values, dict_entry(dict, "values"));
  if (!values) return err(SdkError::MissingKey{0, "values"});
  return entry_of_kind(binding::extract_f32_list(values.get()), "values", "List[float]",
                       values.get());
}

}  // namespace larkspan::data_types
