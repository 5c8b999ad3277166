// The Python classes NamespaceStats and IndexStats.
#pragma once

#include <string>
#include <utility>

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/index_stats.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct NamespaceStats {
  using Payload = larkspan::NamespaceStats;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // The name as a str and a new NamespaceStats object owning `stats`.
  static std::pair<PyRef, PyRef> into_py(const std::string& name, Payload stats);
  // A new dict {"vector_count": int}.
  static PyRef to_dict(const Payload& stats);
};

struct IndexStats {
  using Payload = larkspan::IndexStats;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new IndexStats object; failing to make it is an internal failure.
  static PyRef into_py(Payload stats);
  // name -> new NamespaceStats object, in the map's order.
  static PyRef namespaces_into_py_dict(const Payload& stats);
  // name -> {"vector_count": int}, in the map's order.
  static PyRef namespaces_to_dict(const Payload& stats);
  // A new dict with "namespaces", "dimension", "index_fullness", "total_vector_count".
  static PyRef to_dict(const Payload& stats);
};

using NamespaceStatsClass = binding::PyClass<NamespaceStats>;
using IndexStatsClass = binding::PyClass<IndexStats>;

}  // namespace larkspan::py
