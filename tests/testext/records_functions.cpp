// Building result and description records from Python, before the operations that return
// them exist; and adopting the real module's record classes.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/extract.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/module/data_types/collection.h"
#include "larkspan/module/data_types/db.h"
#include "larkspan/module/data_types/index_stats.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/query_result.h"
#include "larkspan/module/data_types/sparse_values.h"
#include "larkspan/module/data_types/upsert_response.h"
#include "larkspan/module/data_types/vector.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

// Objects this extension makes must be instances of the classes users see; the layout is the
// same, as both extensions link the same code.
int adopt_record_classes(PyObject* larkspan_module) {
  // Pairs each class name in the real larkspan module with the TypeCell that objects of that class
  // are created from.
  const std::pair<const char*, binding::TypeCell*> cells[] = {
      {"Vector", &py::PyVector::type_cell()},
      {"SparseValues", &py::SparseValues::type_cell()},
      {"QueryResult", &py::QueryResult::type_cell()},
      {"NamespaceStats", &py::NamespaceStats::type_cell()},
      {"IndexStats", &py::IndexStats::type_cell()},
  };
  // Names are fetched in table order; if any is missing, -1 is returned with the lookup's
  // exception set, and cells handled before it stay adopted.
  for (const auto& [name, cell] : cells) {
    PyObject* type = PyObject_GetAttrString(larkspan_module, name);
    if (type == nullptr) return -1;
    cell->adopt_for_tests(reinterpret_cast<PyTypeObject*>(type));
    // The new reference from PyObject_GetAttrString is released once adopt_for_tests has been
    // given the pointer.
    Py_DECREF(type);
  }
  return 0;
}

// Registered at static initialization; create_module calls it after importing larkspan and before
// the test module is created.
const InitHookRegistrar kAdopt{&adopt_record_classes};

bool absent(PyObject* object) {
  // A missing optional argument, left as nullptr by the parser, and an explicit None both count as
  // not given.
  return object == nullptr || object == Py_None;
}

PyResult<std::int32_t> i32(PyObject* object) {
  // PyLong_AsLong returns -1 both for a real -1 and on failure, so only -1 together with a pending
  // exception counts as an error.
  const long value = PyLong_AsLong(object);
  if (value == -1 && PyErr_Occurred()) return binding::fetched();
  // Where long is 64-bit, 3000000000 passes PyLong_AsLong but is above 2147483647, so it is
  // rejected here with OverflowError.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return binding::raise(PyExc_OverflowError, "not a 32-bit integer");
  }
  return static_cast<std::int32_t>(value);
}

PyResult<std::optional<std::int32_t>> optional_i32(PyObject* object) {
  // Not given yields an empty optional; anything else must pass the same checks as i32.
  if (absent(object)) return std::optional<std::int32_t>();
  LARKSPAN_TRY_ASSIGN(const std::int32_t value, i32(object));
  return std::optional<std::int32_t>(value);
}

PyResult<std::optional<std::string>> optional_str(PyObject* object) {
  // Like optional_i32, None or a missing argument gives an empty optional, and anything else must
  // extract as a str.
  if (absent(object)) return std::optional<std::string>();
  LARKSPAN_TRY_ASSIGN(std::string value, binding::extract_str(object));
  return std::optional<std::string>(std::move(value));
}

// make_query_result(id, score, values=None, sparse_values=None, metadata=None)
PyObject* make_query_result(PyObject*, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The list is nullptr-terminated for PyArg_ParseTupleAndKeywords; with "OO|OOO", id and score
    // are required and the three after the bar stay nullptr when omitted.
    static const char* kNames[] = {"id", "score", "values", "sparse_values", "metadata", nullptr};
    PyObject *id = nullptr, *score = nullptr, *values = nullptr, *sparse = nullptr,
             *metadata = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO", const_cast<char**>(kNames), &id,
                                     &score, &values, &sparse, &metadata)) {
      // The parser has already set the exception, and fetched passes it on.
      return binding::fetched();
    }
    QueryResult result;
    LARKSPAN_TRY_ASSIGN(result.id, binding::extract_str(id));
    LARKSPAN_TRY_ASSIGN(const double score_value, binding::extract_f64(score));
    // Score is read as a double and narrowed into the f32 field.
    result.score = binding::narrow_to_f32(score_value);
    if (!absent(values)) {
      LARKSPAN_TRY_ASSIGN(result.values, binding::extract_f32_list(values));
    }
    if (!absent(sparse)) {
      LARKSPAN_TRY_ASSIGN(result.sparse_values, py::SparseValues::extract(sparse));
    }
    if (!absent(metadata)) {
      // Metadata is checked as a Python map first, then encode_metadata converts it to the form
      // QueryResult stores.
      LARKSPAN_TRY_ASSIGN(const MetadataMap map, py::PyMetadataMap::extract(metadata));
      result.metadata = conversions::encode_metadata(map);
    }
    // The match is paired with an empty MetadataStrs.
    return py::QueryResult::into_py(py::QueryMatch{std::move(result), py::MetadataStrs()});
  });
}

// make_index_stats(namespaces: dict[str, int], dimension, index_fullness, total_vector_count)
PyObject* make_index_stats(PyObject*, PyObject* args) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    PyObject *namespaces = nullptr, *dimension = nullptr, *fullness = nullptr, *total = nullptr;
    // "O!" with PyDict_Type rejects a non-dict namespaces argument with TypeError before any field
    // is read.
    if (!PyArg_ParseTuple(args, "O!OOO", &PyDict_Type, &namespaces, &dimension, &fullness,
                          &total)) {
      return binding::fetched();
    }
    IndexStats stats;
    Py_ssize_t position = 0;
    PyObject *name = nullptr, *count = nullptr;
    // PyDict_Next yields borrowed keys and values; the first entry whose name or count does not
    // extract ends the call, and insert_or_assign keeps the last entry for any repeated name.
    while (PyDict_Next(namespaces, &position, &name, &count)) {
      LARKSPAN_TRY_ASSIGN(std::string text, binding::extract_str(name));
      LARKSPAN_TRY_ASSIGN(const std::uint32_t vectors, binding::extract_u32(count));
      stats.namespaces.insert_or_assign(std::move(text), NamespaceStats{vectors});
    }
    // The scalar fields are read only after every namespace entry, so a bad namespace entry is
    // reported before a bad dimension.
    LARKSPAN_TRY_ASSIGN(stats.dimension, binding::extract_u32(dimension));
    LARKSPAN_TRY_ASSIGN(const double fullness_value, binding::extract_f64(fullness));
    stats.index_fullness = binding::narrow_to_f32(fullness_value);
    LARKSPAN_TRY_ASSIGN(stats.total_vector_count, binding::extract_u32(total));
    return py::IndexStats::into_py(std::move(stats));
  });
}

// make_upsert_response(upserted_count)
PyObject* make_upsert_response(PyObject*, PyObject* count) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // The single argument is the count itself and must extract as u32.
    LARKSPAN_TRY_ASSIGN(const std::uint32_t value, binding::extract_u32(count));
    return py::UpsertResponse::into_py(UpsertResponse{value});
  });
}

// None gives an empty optional; otherwise a dict from str to a list-like of str is required, so
// {"indexed": ["genre", "year"]} becomes "indexed" mapped to those two strings, in list order.
PyResult<std::optional<std::map<std::string, std::vector<std::string>>>> metadata_config(
    PyObject* object) {
  using Config = std::map<std::string, std::vector<std::string>>;
  if (absent(object)) return std::optional<Config>();
  if (!PyDict_Check(object)) return binding::raise(PyExc_TypeError, "metadata_config: dict");
  Config config;
  Py_ssize_t position = 0;
  PyObject *key = nullptr, *names = nullptr;
  while (PyDict_Next(object, &position, &key, &names)) {
    LARKSPAN_TRY_ASSIGN(std::string text, binding::extract_str(key));
    std::vector<std::string> list;
    // Each value's shape is checked before its items are walked.
    LARKSPAN_TRY(binding::check_list_like(names));
    // The lambda runs once per item, and Ok{} lets the walk go on; the first item that is not a
    // str stops it, and the whole config fails.
    LARKSPAN_TRY(binding::for_each_item(names, [&](PyObject* item) -> PyResult<void> {
      LARKSPAN_TRY_ASSIGN(std::string name, binding::extract_str(item));
      list.push_back(std::move(name));
      return Ok{};
    }));
    config.insert_or_assign(std::move(text), std::move(list));
  }
  return std::optional<Config>(std::move(config));
}

// make_db(name, dimension, metric=None, replicas=None, shards=None, pods=None,
//         source_collection=None, metadata_config=None, pod_type=None, status=None)
PyObject* make_db(PyObject*, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* kNames[] = {
        "name", "dimension",         "metric",          "replicas", "shards",
        "pods", "source_collection", "metadata_config", "pod_type", "status",
        nullptr};
    // Zero-initialized, so the eight optional slots stay nullptr when omitted and absent treats
    // them as not given; slot i matches kNames[i].
    PyObject* given[10] = {};
    // Two required and eight optional objects, matching the ten names.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOOOOOOO", const_cast<char**>(kNames),
                                     &given[0], &given[1], &given[2], &given[3], &given[4],
                                     &given[5], &given[6], &given[7], &given[8], &given[9])) {
      return binding::fetched();
    }
    Db db;
    LARKSPAN_TRY_ASSIGN(db.name, binding::extract_str(given[0]));
    // Dimension is required and read through i32, so None and values outside the 32-bit range both
    // fail.
    LARKSPAN_TRY_ASSIGN(db.dimension, i32(given[1]));
    LARKSPAN_TRY_ASSIGN(db.metric, optional_str(given[2]));
    LARKSPAN_TRY_ASSIGN(db.replicas, optional_i32(given[3]));
    LARKSPAN_TRY_ASSIGN(db.shards, optional_i32(given[4]));
    LARKSPAN_TRY_ASSIGN(db.pods, optional_i32(given[5]));
    LARKSPAN_TRY_ASSIGN(db.source_collection, optional_str(given[6]));
    LARKSPAN_TRY_ASSIGN(db.metadata_config, metadata_config(given[7]));
    LARKSPAN_TRY_ASSIGN(db.pod_type, optional_str(given[8]));
    LARKSPAN_TRY_ASSIGN(db.status, optional_str(given[9]));
    return py::PyDb::into_py(std::move(db));
  });
}

// make_collection(name, source, vector_count=None, size=None, status=None)
PyObject* make_collection(PyObject*, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* kNames[] = {"name", "source", "vector_count", "size", "status", nullptr};
    PyObject *name = nullptr, *source = nullptr, *count = nullptr, *size = nullptr,
             *status = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OOO", const_cast<char**>(kNames), &name,
                                     &source, &count, &size, &status)) {
      return binding::fetched();
    }
    Collection collection;
    // Name and source are required strings; the other three fields may be None or omitted.
    LARKSPAN_TRY_ASSIGN(collection.name, binding::extract_str(name));
    LARKSPAN_TRY_ASSIGN(collection.source, binding::extract_str(source));
    LARKSPAN_TRY_ASSIGN(collection.vector_count, optional_i32(count));
    LARKSPAN_TRY_ASSIGN(collection.size, optional_i32(size));
    LARKSPAN_TRY_ASSIGN(collection.status, optional_str(status));
    return py::Collection::into_py(std::move(collection));
  });
}

// METH_KEYWORDS functions go into the table as PyCFunction, as the C API asks.
template <PyObject* (*Fn)(PyObject*, PyObject*, PyObject*)>
PyCFunction with_keywords() {
  // The function is cast through a plain function pointer type before PyCFunction; the
  // METH_KEYWORDS flag in the table makes Python call it with the three-argument signature it
  // really has.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Fn));
}

// Only make_upsert_response takes a single object; make_index_stats takes positional arguments,
// and the others also accept keywords.
const MethodRegistrar kRecordMethods{
    {"make_query_result", with_keywords<&make_query_result>(), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"make_index_stats", make_index_stats, METH_VARARGS, nullptr},
    {"make_upsert_response", make_upsert_response, METH_O, nullptr},
    {"make_db", with_keywords<&make_db>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"make_collection", with_keywords<&make_collection>(), METH_VARARGS | METH_KEYWORDS, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
