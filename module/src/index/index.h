// The Python class Index: one connected index, its operations run on the Client's runtime
// (the asyncio upsert on the process-wide bridge runtime).
#pragma once

#include <string>

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/index/index.h"
#include "larkspan/module/data_types/metadata_strs.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::py {

// Never replaced after creation. The handle does not keep the Client's runtime running.
struct IndexContents {
  runtime::Handle runtime_handle;
  index::Index index;
  // Shared by the matches of every reply: the same keys and values recur from one query to the
  // next.
  MetadataStrs metadata_strs;
};

struct Index {
  using Payload = IndexContents;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new Index object; failing to make it is an internal failure.
  static PyRef into_py(Payload contents);
  static PyRef fetch_result_into_py(index::FetchResult result);

  // LarkspanOpError when the object's Client has been freed or the object was inherited from
  // the parent of a forked process.
  static PyResult<void> check_usable(const Payload& contents);
  // Frees the object; in a forked child the inherited payload is abandoned instead (its
  // connection belongs to the parent).
  static void dealloc(PyObject* self);

  // "Index: " and the name in double quotes, unescaped.
  static std::string repr_text(const std::string& name);
};

using IndexClass = binding::PyClass<Index>;

// The sentinel-terminated method table, in the order of the class's face.
PyMethodDef* index_methods();

}  // namespace larkspan::py
