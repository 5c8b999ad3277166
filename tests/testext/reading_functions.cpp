// Reading metadata, upsert items and the dict forms of records from Python, as Index methods
// will, before those methods exist.
#include <string>
#include <variant>

#include "larkspan/binding/args.h"
#include "larkspan/binding/boundary.h"
#include "larkspan/binding/float_buffer.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"
#include "larkspan/module/data_types/upsert_record.h"
#include "larkspan/module/data_types/vector.h"
#include "larkspan/module/utils/errors.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

// Turns a ReadResult from the SDK readers into a PyResult through errors::into_py_result, so a
// read failure reaches Python as an exception; the to_vectors and from_dict results below pass
// through it, while the extract calls already return PyResult.
template <class T>
PyResult<T> raised(ReadResult<T> result) {
  return errors::into_py_result(std::move(result));
}

// read_metadata(obj) -> PyMetadataMap::extract, written back with PyMetadataMap::to_py_dict
PyObject* read_metadata(PyObject*, PyObject* object) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Extracting and then writing the map back with to_py_dict lets a test compare what Python
    // passed in with what the SDK kept; if extract fails, LARKSPAN_TRY_ASSIGN hands its error on
    // and no dict is built.
    LARKSPAN_TRY_ASSIGN(auto map, py::PyMetadataMap::extract(object));
    return py::PyMetadataMap::to_py_dict(map);
  });
}

// read_metadata_value(obj) -> PyMetadataValue::extract, written back with PyMetadataValue::into_py
PyObject* read_metadata_value(PyObject*, PyObject* object) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The same round trip as read_metadata, for a single metadata value rather than a whole map.
    LARKSPAN_TRY_ASSIGN(auto value, py::PyMetadataValue::extract(object));
    return py::PyMetadataValue::into_py(value);
  });
}

// std::visit needs an overload for each alternative of the variant, so a new UpsertRecord shape
// without a name here fails to compile rather than falling through.
struct KindName {
  const char* operator()(const UpsertRecord::VectorObject&) const { return "Vector"; }
  const char* operator()(const UpsertRecord::TwoTuple&) const { return "TwoTuple"; }
  const char* operator()(const UpsertRecord::ThreeTuple&) const { return "ThreeTuple"; }
  const char* operator()(const UpsertRecord::Dict&) const { return "Dict"; }
  const char* operator()(const UpsertRecord::Other&) const { return "Other"; }
};

// upsert_record_kind(item) -> the name of the shape UpsertRecord::extract chose
PyObject* upsert_record_kind(PyObject*, PyObject* item) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    LARKSPAN_TRY_ASSIGN(UpsertRecord record, UpsertRecord::extract(item));
    // The visitor only names the alternative that extract stored; the record's contents are not
    // converted.
    return binding::new_str(std::visit(KindName{}, record.variant()));
  });
}

// upsert_items(vectors) -> list of Vector objects, or the error Index.upsert would raise
PyObject* upsert_items(PyObject*, PyObject* vectors) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The argument name "vectors" is attached to any failure from extract_all, so the message
    // matches the one for the real upsert argument.
    LARKSPAN_TRY_ASSIGN(auto records,
                        binding::with_argument_name("vectors", UpsertRecord::extract_all(vectors)));
    // The records are moved into to_vectors; a conversion error passes through raised and stops
    // before any list is built.
    LARKSPAN_TRY_ASSIGN(auto converted, raised(UpsertRecord::to_vectors(std::move(records))));
    // The list is created at its final length and filled by index, so element i is converted[i]
    // and the input order is kept.
    PyRef list = binding::new_list(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) {
      binding::list_set(list.get(), i, py::PyVector::into_py(std::move(converted[i])));
    }
    return list;
  });
}

// vector_from_dict(dict) -> Vector::from_dict, its error raised as Python would see it
PyObject* vector_from_dict(PyObject*, PyObject* dict) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Non-dicts are rejected here with TypeError, so from_dict is only ever given a dict.
    if (!PyDict_Check(dict)) return binding::raise(PyExc_TypeError, "expected a dict");
    LARKSPAN_TRY_ASSIGN(auto vector, raised(py::PyVector::from_dict(dict)));
    return py::PyVector::into_py(std::move(vector));
  });
}

// sparse_values_from_dict(dict) -> SparseValues::from_dict
PyObject* sparse_values_from_dict(PyObject*, PyObject* dict) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The same dict check as vector_from_dict, before SparseValues::from_dict is called.
    if (!PyDict_Check(dict)) return binding::raise(PyExc_TypeError, "expected a dict");
    LARKSPAN_TRY_ASSIGN(auto sparse, raised(py::SparseValues::from_dict(dict)));
    return py::SparseValues::into_py(std::move(sparse));
  });
}

// extract_vector(obj) / extract_sparse_values(obj): copies out of Python objects
PyObject* extract_vector(PyObject*, PyObject* object) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Whatever extract accepts is rebuilt as a new Vector object from the copied value, so a test
    // sees the converted form, not its own argument.
    LARKSPAN_TRY_ASSIGN(auto vector, py::PyVector::extract(object));
    return py::PyVector::into_py(std::move(vector));
  });
}

PyObject* extract_sparse_values(PyObject*, PyObject* object) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Like extract_vector, the returned SparseValues object is built from the extracted copy.
    LARKSPAN_TRY_ASSIGN(auto sparse, py::SparseValues::extract(object));
    return py::SparseValues::into_py(std::move(sparse));
  });
}

// floats_read_in_place(obj) -> whether lists of floats are read from obj's buffer, not through
// its iterator
PyObject* floats_read_in_place(PyObject*, PyObject* object) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The FloatBufferItems is a temporary; only its bool conversion is reported, and it is dropped
    // before the result is returned.
    return binding::new_bool(static_cast<bool>(binding::FloatBufferItems(object)));
  });
}

// Constructed during static initialization, this registrar appends the nine entries to
// registered_methods before the module is created; each uses METH_O and so receives its one
// argument directly.
const MethodRegistrar kReadingMethods{
    {"read_metadata", read_metadata, METH_O, nullptr},
    {"read_metadata_value", read_metadata_value, METH_O, nullptr},
    {"upsert_record_kind", upsert_record_kind, METH_O, nullptr},
    {"upsert_items", upsert_items, METH_O, nullptr},
    {"vector_from_dict", vector_from_dict, METH_O, nullptr},
    {"sparse_values_from_dict", sparse_values_from_dict, METH_O, nullptr},
    {"extract_vector", extract_vector, METH_O, nullptr},
    {"extract_sparse_values", extract_sparse_values, METH_O, nullptr},
    {"floats_read_in_place", floats_read_in_place, METH_O, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
