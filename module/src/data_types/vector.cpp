// The Python class Vector: constructor, attributes, to_dict and repr.
#include "larkspan/module/data_types/vector.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"

namespace larkspan::py {
namespace {

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"id", "values", "sparse_values", "metadata"};
    static const binding::Signature kSignature{"Vector()", kNames, 4, 2};
    PyObject* given[4];
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    larkspan::Vector vector;
    LARKSPAN_TRY_ASSIGN(vector.id,
                        binding::with_argument_name("id", binding::extract_str(given[0])));
    LARKSPAN_TRY_ASSIGN(vector.values,
                        binding::with_argument_name("values", binding::extract_f32_list(given[1])));
    LARKSPAN_TRY_ASSIGN(vector.sparse_values,
                        binding::with_argument_name("sparse_values",
                                                    PyVector::extract_sparse_values_arg(given[2])));
    if (!binding::is_none_or_missing(given[3])) {
      LARKSPAN_TRY_ASSIGN(vector.metadata, binding::with_argument_name(
                                               "metadata", PyMetadataMap::extract(given[3])));
    }
    return PyVector::create_cell(std::move(vector), type);
  });
}

PyResult<PyRef> to_dict_method(const larkspan::Vector& vector) {
  return PyVector::to_dict(vector);
}

PyResult<PyRef> repr(const larkspan::Vector& vector) {
  return data_types::record_repr("Vector:\n", PyVector::to_dict(vector));
}

}  // namespace

binding::TypeCell& PyVector::type_cell() {
  static binding::TypeCell cell("Vector", &PyVector::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> PyVector::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &VectorClass::method_noargs<&to_dict_method>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      VectorClass::field<&Payload::id>("id"),
      VectorClass::field<&Payload::values>("values"),
      VectorClass::field<&Payload::sparse_values>("sparse_values"),
      VectorClass::field<&Payload::metadata>("metadata"),
      VectorClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Vector",
      /* .doc = */ "Vector(id, values, sparse_values=None, metadata=None)\n--\n\n",
      /* .basicsize = */ sizeof(VectorClass::Object),
      /* .dealloc = */ &VectorClass::dealloc,
      /* .constructor = */ &construct,
      /* .repr = */ &VectorClass::repr<&repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyResult<PyRef> PyVector::create_cell(Payload vector, PyTypeObject* type) {
  return VectorClass::create_cell(std::move(vector), type);
}

PyRef PyVector::into_py(Payload vector) {
  return VectorClass::into_py(std::move(vector));
}

PyResult<PyVector::Payload> PyVector::extract(PyObject* object) {
  LARKSPAN_TRY_ASSIGN(auto borrowed, VectorClass::borrow(object));
  return Payload(*borrowed);
}

PyResult<std::optional<larkspan::SparseValues>> PyVector::extract_sparse_values_arg(
    PyObject* value) {
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(auto sparse, SparseValues::extract(value));
  return std::optional<larkspan::SparseValues>(std::move(sparse));
}

PyRef PyVector::to_dict(const Payload& vector) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "id", binding::new_str(vector.id));
  binding::dict_set(dict.get(), "values", binding::new_float_list(vector.values));
  binding::dict_set(dict.get(), "sparse_values",
                    binding::optional_to_py(vector.sparse_values, &SparseValues::to_dict));
  binding::dict_set(dict.get(), "metadata",
                    binding::optional_to_py(vector.metadata, &PyMetadataMap::to_py_dict));
  return dict;
}

}  // namespace larkspan::py
