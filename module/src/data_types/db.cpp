// The Python class Db: attributes, to_dict (in an order of its own) and repr.
#include "larkspan/module/data_types/db.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

using binding::optional_int;
using binding::optional_str;

PyResult<PyRef> to_dict_method(const larkspan::Db& db) {
  return PyDb::to_dict(db);
}

PyResult<PyRef> repr(const larkspan::Db& db) {
  return data_types::record_repr("Index config:\n", PyDb::to_dict(db));
}

}  // namespace

binding::TypeCell& PyDb::type_cell() {
  static binding::TypeCell cell("Db", &PyDb::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> PyDb::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &DbClass::method_noargs<&to_dict_method>, METH_NOARGS, data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      DbClass::field<&Payload::name>("name"),
      DbClass::field<&Payload::dimension>("dimension"),
      DbClass::field<&Payload::metric>("metric"),
      DbClass::field<&Payload::replicas>("replicas"),
      DbClass::field<&Payload::shards>("shards"),
      DbClass::field<&Payload::pods>("pods"),
      DbClass::field<&Payload::source_collection>("source_collection"),
      DbClass::field<&Payload::metadata_config>("metadata_config"),
      DbClass::field<&Payload::pod_type>("pod_type"),
      DbClass::field<&Payload::status>("status"),
      DbClass::end_of_getters(),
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

PyRef PyDb::into_py(Payload db) {
  return DbClass::into_py(std::move(db));
}

PyRef PyDb::metadata_config_to_py_dict(const Payload& db) {
  return binding::to_py(db.metadata_config);
}

PyRef PyDb::to_dict(const Payload& db) {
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
