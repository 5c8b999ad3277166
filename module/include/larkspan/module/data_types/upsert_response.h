// The Python class UpsertResponse (not in the module; returned by Index.upsert).
#pragma once

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/upsert_response.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct UpsertResponse {
  using Payload = larkspan::UpsertResponse;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new UpsertResponse object; failing to make it is an internal failure. Needs the GIL.
  static PyRef into_py(Payload response);
  // A new dict {"upserted_count": int}.
  static PyRef to_dict(const Payload& response);
};

using UpsertResponseClass = binding::PyClass<UpsertResponse>;

}  // namespace larkspan::py
