// The record <-> message conversions, reached from Python with real upsert items and replies.
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/extract.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/module/data_types/query_result.h"
#include "larkspan/module/data_types/upsert_record.h"
#include "larkspan/module/data_types/vector.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/proto/request_buffer.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

// The view borrows the bytes object's buffer, so it is valid only while that object lives, which
// holds for the length of a call.
PyResult<std::string_view> bytes_arg(PyObject* object) {
  if (!PyBytes_Check(object)) return binding::raise(PyExc_TypeError, "expected bytes");
  return std::string_view(PyBytes_AS_STRING(object), PyBytes_GET_SIZE(object));
}

// Gives the same Python exception the module raises for that SdkError.
PyResult<PyRef> raise_sdk(SdkError error) {
  return Err<PyErr>{errors::to_py_err(std::move(error))};
}

// encode_upsert(vectors, namespace) -> the UpsertRequest bytes the module sends.
PyObject* encode_upsert(PyObject*, PyObject* args) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    PyObject *items = nullptr, *namespace_object = nullptr;
    if (!PyArg_ParseTuple(args, "OU", &items, &namespace_object)) return binding::fetched();
    // Items are first extracted as upsert records, then converted to vectors; an SdkError from the
    // conversion becomes a Python error through into_py_result.
    LARKSPAN_TRY_ASSIGN(auto records, UpsertRecord::extract_all(items));
    LARKSPAN_TRY_ASSIGN(auto vectors,
                        errors::into_py_result(UpsertRecord::to_vectors(std::move(records))));
    LARKSPAN_TRY_ASSIGN(std::string namespace_, binding::extract_str(namespace_object));
    // buffer is kept in a named string so the view taken next stays valid.
    const std::string buffer = conversions::encode_upsert(vectors, namespace_).buffer;
    // The first kRequestHeadroom bytes of the buffer come before the message, so they are skipped
    // and only the UpsertRequest bytes are returned.
    const std::string_view message = std::string_view(buffer).substr(proto::kRequestHeadroom);
    return PyRef::steal(
        PyBytes_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  });
}

// fetched_vectors(FetchResponse bytes) -> {id: Vector}
PyObject* fetched_vectors(PyObject*, PyObject* arg) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    LARKSPAN_TRY_ASSIGN(std::string_view bytes, bytes_arg(arg));
    auto reply = proto::FetchResponse::decode(proto::as_bytes(bytes));
    // A decode failure raises ValueError carrying the decoder's error text.
    if (!reply.ok()) return binding::raise(PyExc_ValueError, reply.error().to_string());
    PyRef out = PyRef::steal(PyDict_New());
    // Each Vector is moved out of the reply into the conversion, leaving the reply's entry
    // emptied.
    for (auto& [id, message] : reply.value().vectors) {
      auto vector = conversions::proto_vector_to_vector(std::move(message));
      if (!vector.ok()) return raise_sdk(std::move(vector).error());
      PyRef object = py::PyVector::into_py(std::move(vector).value());
      // PyDict_SetItemString sets a Python error when it fails, and fetched returns it.
      if (PyDict_SetItemString(out.get(), id.c_str(), object.get()) < 0) return binding::fetched();
    }
    return out;
  });
}

// query_matches(QueryResponse bytes) -> [QueryResult], from the reply's matches in order.
PyObject* query_matches(PyObject*, PyObject* arg) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    LARKSPAN_TRY_ASSIGN(std::string_view bytes, bytes_arg(arg));
    auto reply = proto::QueryResponse::decode(proto::as_bytes(bytes));
    if (!reply.ok()) return binding::raise(PyExc_ValueError, reply.error().to_string());
    // One slot per match, filled in reply order; the first match that fails to convert raises, and
    // the slots filled so far are dropped.
    std::vector<QueryResult> results(reply.value().matches.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      auto taken = conversions::take_query_result(reply.value().matches[i], results[i]);
      if (!taken.ok()) return raise_sdk(std::move(taken).error());
    }
    return py::query_result_list(std::move(results), py::MetadataStrs::make());
  });
}

// Registers the conversion functions; encode_upsert takes a tuple of arguments, the other two one
// object each.
const MethodRegistrar kConversionMethods{
    {"encode_upsert", encode_upsert, METH_VARARGS, nullptr},
    {"fetched_vectors", fetched_vectors, METH_O, nullptr},
    {"query_matches", query_matches, METH_O, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
