// The Python classes NamespaceStats and IndexStats: attributes, to_dict and repr.
#include "larkspan/module/data_types/index_stats.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

PyResult<PyRef> namespace_to_dict(const larkspan::NamespaceStats& stats) {
  return NamespaceStats::to_dict(stats);
}

PyResult<PyRef> get_namespaces(const larkspan::IndexStats& stats) {
  return IndexStats::namespaces_into_py_dict(stats);
}

PyResult<PyRef> stats_to_dict(const larkspan::IndexStats& stats) {
  return IndexStats::to_dict(stats);
}

PyResult<PyRef> stats_repr(const larkspan::IndexStats& stats) {
  return data_types::record_repr("Index statistics:\n", IndexStats::to_dict(stats));
}

}  // namespace

binding::TypeCell& NamespaceStats::type_cell() {
  static binding::TypeCell cell("NamespaceStats", &NamespaceStats::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> NamespaceStats::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &NamespaceStatsClass::method_noargs<&namespace_to_dict>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      NamespaceStatsClass::field<&NamespaceStats::Payload::vector_count>("vector_count"),
      NamespaceStatsClass::end_of_getters(),
  };
  // No repr of its own: Python's default names the class and the address.
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.NamespaceStats",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(NamespaceStatsClass::Object),
      /* .dealloc = */ &NamespaceStatsClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ nullptr,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

std::pair<PyRef, PyRef> NamespaceStats::into_py(const std::string& name, Payload stats) {
  return {binding::new_str(name), NamespaceStatsClass::into_py(stats)};
}

PyRef NamespaceStats::to_dict(const Payload& stats) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "vector_count", binding::new_uint(stats.vector_count));
  return dict;
}

binding::TypeCell& IndexStats::type_cell() {
  static binding::TypeCell cell("IndexStats", &IndexStats::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> IndexStats::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &IndexStatsClass::method_noargs<&stats_to_dict>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      IndexStatsClass::computed<&get_namespaces>("namespaces"),
      IndexStatsClass::field<&Payload::dimension>("dimension"),
      IndexStatsClass::field<&Payload::index_fullness>("index_fullness"),
      IndexStatsClass::field<&Payload::total_vector_count>("total_vector_count"),
      IndexStatsClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.IndexStats",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(IndexStatsClass::Object),
      /* .dealloc = */ &IndexStatsClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &IndexStatsClass::repr<&stats_repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyRef IndexStats::into_py(Payload stats) {
  return IndexStatsClass::into_py(std::move(stats));
}

PyRef IndexStats::namespaces_into_py_dict(const Payload& stats) {
  PyRef dict = binding::new_dict();
  for (const auto& [name, entry] : stats.namespaces) {
    auto [key, value] = NamespaceStats::into_py(name, entry);
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0)
      binding::throw_pending_as_internal_failure();
  }
  return dict;
}

PyRef IndexStats::namespaces_to_dict(const Payload& stats) {
  PyRef dict = binding::new_dict();
  for (const auto& [name, entry] : stats.namespaces) {
    binding::dict_set(dict.get(), name, NamespaceStats::to_dict(entry));
  }
  return dict;
}

PyRef IndexStats::to_dict(const Payload& stats) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "namespaces", namespaces_to_dict(stats));
  binding::dict_set(dict.get(), "dimension", binding::new_uint(stats.dimension));
  binding::dict_set(dict.get(), "index_fullness", binding::new_float(stats.index_fullness));
  binding::dict_set(dict.get(), "total_vector_count", binding::new_uint(stats.total_vector_count));
  return dict;
}

}  // namespace larkspan::py
