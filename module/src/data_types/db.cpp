// The Python class Db: attributes, to_dict (in an order of its own) and repr.
#include "module/src/data_types/db.h"

#include "module/binding/new_objects.h"
#include "module/src/data_types/format_dict.h"

namespace larkspan::py {
namespace {

using binding::optional_int;
using binding::optional_str;

PyResult<PyRef> get_name(const larkspan::Db& db) {
  return binding::new_str(db.name);
}
PyResult<PyRef> get_dimension(const larkspan::Db& db) {
  return binding::new_int(db.dimension);
}
PyResult<PyRef> get_metric(const larkspan::Db& db) {
  return optional_str(db.metric);
}
PyResult<PyRef> get_replicas(const larkspan::Db& db) {
  return optional_int(db.replicas);
}
PyResult<PyRef> get_shards(const larkspan::Db& db) {
  return optional_int(db.shards);
}
PyResult<PyRef> get_pods(const larkspan::Db& db) {
  return optional_int(db.pods);
}
PyResult<PyRef> get_source_collection(const larkspan::Db& db) {
  return optional_str(db.source_collection);
}
PyResult<PyRef> get_metadata_config(const larkspan::Db& db) {
  return Db::metadata_config_to_py_dict(db);
}
PyResult<PyRef> get_pod_type(const larkspan::Db& db) {
  return optional_str(db.pod_type);
}
PyResult<PyRef> get_status(const larkspan::Db& db) {
  return optional_str(db.status);
}

PyResult<PyRef> to_dict_method(const larkspan::Db& db) {
  return Db::to_dict(db);
}

PyResult<PyRef> repr(const larkspan::Db& db) {
  return data_types::record_repr("Index config:\n", Db::to_dict(db));
}

}  // namespace

binding::TypeCell& Db::type_cell() {
  static binding::TypeCell cell("Db", &Db::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> Db::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &DbClass::method_noargs<&to_dict_method>, METH_NOARGS, data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      {"name", &DbClass::getter<&get_name>, nullptr, nullptr, nullptr},
      {"dimension", &DbClass::getter<&get_dimension>, nullptr, nullptr, nullptr},
      {"metric", &DbClass::getter<&get_metric>, nullptr, nullptr, nullptr},
      {"replicas", &DbClass::getter<&get_replicas>, nullptr, nullptr, nullptr},
      {"shards", &DbClass::getter<&get_shards>, nullptr, nullptr, nullptr},
      {"pods", &DbClass::getter<&get_pods>, nullptr, nullptr, nullptr},
      {"source_collection", &DbClass::getter<&get_source_collection>, nullptr, nullptr, nullptr},
      {"metadata_config", &DbClass::getter<&get_metadata_config>, nullptr, nullptr, nullptr},
      {"pod_type", &DbClass::getter<&get_pod_type>, nullptr, nullptr, nullptr},
      {"status", &DbClass::getter<&get_status>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Db",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(DbClass::Object),
      /* .dealloc = */ &DbClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &DbClass::repr<&repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyRef Db::into_py(Payload db) {
  return DbClass::into_py(std::move(db));
}

PyRef Db::metadata_config_to_py_dict(const Payload& db) {
  if (!db.metadata_config.has_value()) return binding::none();
  PyRef dict = binding::new_dict();
  for (const auto& [key, names] : *db.metadata_config) {
    binding::dict_set(dict.get(), key, binding::new_str_list(names));
  }
  return dict;
}

PyRef Db::to_dict(const Payload& db) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "name", binding::new_str(db.name));
  binding::dict_set(dict.get(), "dimension", binding::new_int(db.dimension));
  binding::dict_set(dict.get(), "replicas", optional_int(db.replicas));
  binding::dict_set(dict.get(), "shards", optional_int(db.shards));
  binding::dict_set(dict.get(), "pod_type", optional_str(db.pod_type));
  binding::dict_set(dict.get(), "metric", optional_str(db.metric));
  binding::dict_set(dict.get(), "pods", optional_int(db.pods));
  binding::dict_set(dict.get(), "source_collection", optional_str(db.source_collection));
  binding::dict_set(dict.get(), "metadata_config", metadata_config_to_py_dict(db));
  binding::dict_set(dict.get(), "status", optional_str(db.status));
  return dict;
}

}  // namespace larkspan::py
