// The Python class QueryResult: attributes, to_dict and repr.
#include "larkspan/module/data_types/query_result.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"

namespace larkspan::py {
namespace {

PyResult<PyRef> to_dict_method(const larkspan::QueryResult& result) {
  return QueryResult::to_dict(result);
}

PyResult<PyRef> repr(const larkspan::QueryResult& result) {
  return data_types::record_repr("QueryResult:\n", QueryResult::to_dict(result));
}

}  // namespace

binding::TypeCell& QueryResult::type_cell() {
  static binding::TypeCell cell("QueryResult", &QueryResult::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> QueryResult::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &QueryResultClass::method_noargs<&to_dict_method>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      QueryResultClass::field<&Payload::id>("id"),
      QueryResultClass::field<&Payload::score>("score"),
      QueryResultClass::field<&Payload::values>("values"),
      QueryResultClass::field<&Payload::sparse_values>("sparse_values"),
      QueryResultClass::field<&Payload::metadata>("metadata"),
      QueryResultClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.QueryResult",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(QueryResultClass::Object),
      /* .dealloc = */ &QueryResultClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &QueryResultClass::repr<&repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyRef QueryResult::into_py(Payload result) {
  return QueryResultClass::into_py(std::move(result));
}

PyRef QueryResult::to_dict(const Payload& result) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "id", binding::new_str(result.id));
  binding::dict_set(dict.get(), "score", binding::new_float(result.score));
  binding::dict_set(dict.get(), "values",
                    binding::optional_to_py(result.values, &binding::new_float_list));
  binding::dict_set(dict.get(), "sparse_values",
                    binding::optional_to_py(result.sparse_values, &SparseValues::to_dict));
  binding::dict_set(dict.get(), "metadata",
                    binding::optional_to_py(result.metadata, &PyMetadataMap::to_py_dict));
  return dict;
}

}  // namespace larkspan::py
