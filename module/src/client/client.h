// The Python class Client: one project in one region. It owns its SDK client and its own
// runtime; every method blocks the calling thread, interpreter lock held, until done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "index/index.h"
#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/client/larkspan_client.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::py {

// Freed with the object: the SDK client (and its HTTP client's share) and the runtime, whose
// workers are joined.
struct ClientContents {
  LarkspanClient client;
  runtime::Runtime client_runtime;
};

struct Client {
  using Payload = ClientContents;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // Creation and, unless timeout is -1, the wait with the progress line through Python and the
  // signal check,
  // and the connection to the new index (its failure returned although the index exists).
  static PyResult<IndexContents> create_index_impl(const Payload& contents, larkspan::Db db,
                                                   std::optional<std::int32_t> timeout);
  // Connects the index on the Client's runtime and pairs it with a handle of that runtime.
  static PyResult<IndexContents> get_index_impl(const Payload& contents, const std::string& name);
  // ValueError when both settings are absent; nothing is sent then.
  static SdkResult<void> scale_index_impl(const Payload& contents, std::string_view name,
                                          std::optional<std::int32_t> replicas,
                                          std::optional<std::string> pod_type);

  // LarkspanOpError in a forked child, for a Client made before the fork.
  static PyResult<void> check_usable(const Payload& contents);
  // Frees the object; in a forked child the inherited payload is abandoned instead (its
  // runtime's threads and its connections belong to the parent).
  static void dealloc(PyObject* self);

  // The repr: the key masked down to the text after its last "-".
  static std::string repr_text(const LarkspanClient& client);
};

using ClientClass = binding::PyClass<Client>;

// The sentinel-terminated method table, in the order of the class's face.
PyMethodDef* client_methods();

}  // namespace larkspan::py
