// The Python class UpsertResponse: attribute, to_dict and repr.
#include "larkspan/module/data_types/upsert_response.h"

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

PyResult<PyRef> to_dict_method(const larkspan::UpsertResponse& response) {
  return UpsertResponse::to_dict(response);
}

PyResult<PyRef> repr(const larkspan::UpsertResponse& response) {
  return data_types::record_repr("UpsertResponse:\n", UpsertResponse::to_dict(response));
}

}  // namespace

binding::TypeCell& UpsertResponse::type_cell() {
  static binding::TypeCell cell("UpsertResponse", &UpsertResponse::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> UpsertResponse::create_type_object() {
  static PyMethodDef methods[] = {
      {"to_dict", &UpsertResponseClass::method_noargs<&to_dict_method>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  static PyGetSetDef getters[] = {
      UpsertResponseClass::field<&Payload::upserted_count>("upserted_count"),
      UpsertResponseClass::end_of_getters(),
  };
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.UpsertResponse",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(UpsertResponseClass::Object),
      /* .dealloc = */ &UpsertResponseClass::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &UpsertResponseClass::repr<&repr>,
      /* .methods = */ methods,
      /* .getters = */ getters,
  });
}

PyRef UpsertResponse::into_py(Payload response) {
  return UpsertResponseClass::into_py(response);
}

PyRef UpsertResponse::to_dict(const Payload& response) {
  PyRef dict = binding::new_dict();
  binding::dict_set(dict.get(), "upserted_count", binding::new_uint(response.upserted_count));
  return dict;
}

}  // namespace larkspan::py
