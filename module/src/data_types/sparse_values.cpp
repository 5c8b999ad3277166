// The Python class SparseValues: constructor, attributes, repr and the dict form.
#include "larkspan/module/data_types/sparse_values.h"

#include "data_types/dict_reading.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"indices", "values"};
    static const binding::Signature kSignature{"SparseValues()", kNames, 2, 2};
    PyObject* given[2];
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    larkspan::SparseValues sparse;
    LARKSPAN_TRY_ASSIGN(sparse.indices, binding::with_argument_name(
                                            "indices", binding::extract_u32_list(given[0])));
    LARKSPAN_TRY_ASSIGN(sparse.values,
                        binding::with_argument_name("values", binding::extract_f32_list(given[1])));
    return SparseValues::create_cell(std::move(sparse), type);
  });
}

PyResult<PyRef> repr(const larkspan::SparseValues& sparse) {
  return binding::new_str(sparse_values_repr(sparse));
}

}  // namespace

binding::TypeCell& SparseValues::type_cell() {
  static binding::TypeCell cell("SparseValues", &SparseValues::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> SparseValues::create_type_object() {
  static PyGetSetDef getters[] = {
      SparseValuesClass::field<&Payload::indices>("indices"),
      SparseValuesClass::field<&Payload::values>("values"),
      SparseValuesClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.SparseValues",
      /* .doc = */ "SparseValues(indices, values)\n--\n\n",
      /* .basicsize = */ sizeof(SparseValuesClass::Object),
      /* .dealloc = */ &SparseValuesClass::dealloc,
      /* .constructor = */ &construct,
      /* .repr = */ &SparseValuesClass::repr<&repr>,
      /* .methods = */ nullptr,
      /* .getters = */ getters,
  });
}

PyResult<PyRef> SparseValues::create_cell(Payload sparse, PyTypeObject* type) {
  return SparseValuesClass::create_cell(std::move(sparse), type);
}

PyRef SparseValues::into_py(Payload sparse) {
  return SparseValuesClass::into_py(std::move(sparse));
}

PyResult<SparseValues::Payload> SparseValues::extract(PyObject* object) {
  LARKSPAN_TRY_ASSIGN(auto borrowed, SparseValuesClass::borrow(object));
  return Payload(*borrowed);
}

SdkResult<SparseValues::Payload> SparseValues::from_dict(PyObject* dict) {
  LARKSPAN_TRY(data_types::check_dict_keys(dict, {"indices", "values"}));
  Payload sparse;
  PyRef indices = data_types::dict_entry(dict, "indices");
  if (!indices) return err(SdkError::MissingKey{0, "indices"});
  auto read_indices = binding::extract_u32_list(indices.get());
  if (!read_indices.ok()) {
    return err(SdkError::UnexpectedValueType{0, "indices", "List[int]",
                                             binding::repr_text(indices.get())});
  }
  sparse.indices = std::move(read_indices).value();
  LARKSPAN_TRY_ASSIGN(sparse.values, data_types::dict_values(dict));
  return sparse;
}

PyRef SparseValues::to_dict(const Payload& sparse) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "indices", binding::new_u32_list(sparse.indices));
  binding::dict_set(dict.get(), "values", binding::new_float_list(sparse.values));
  return dict;
}

}  // namespace larkspan::py
