// The Python class QueryResult.
#pragma once

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct QueryResult {
  using Payload = larkspan::QueryResult;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new QueryResult object; failing to make it is an internal failure.
  static PyRef into_py(Payload result);
  // A new dict with "id", "score", "values", "sparse_values", "metadata".
  static PyRef to_dict(const Payload& result);
};

using QueryResultClass = binding::PyClass<QueryResult>;

}  // namespace larkspan::py
