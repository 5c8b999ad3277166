// The Python class Db (not in the module; returned by Client.describe_index).
#pragma once

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct PyDb {
  using Payload = larkspan::Db;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new Db object; failing to make it is an internal failure.
  static PyRef into_py(Payload db);
  // key -> new list of str, keys ascending.
  static PyRef metadata_config_to_py_dict(const Payload& db);
  // A new dict in the order name, dimension, replicas, shards, pod_type, metric, pods,
  // source_collection, metadata_config, status (not the attribute order).
  static PyRef to_dict(const Payload& db);
};

using DbClass = binding::PyClass<PyDb>;

}  // namespace larkspan::py
