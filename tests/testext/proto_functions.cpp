// The message codec reached from Python: messages as dicts, encoded to or decoded from bytes.
//
// A message is a dict of every field: scalars as str/int/bool/float, repeated fields as lists,
// singular messages as a dict or None, maps as dicts. Struct is {"fields": {...}}, ListValue
// {"values": [...]}, and Value holds only its set member ({} when none). Missing keys read as
// the field's default.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/py_err.h"
#include "larkspan/proto/messages.h"
#include "registry.h"

namespace larkspan::testing {
namespace {

using binding::PyErr;
using binding::PyRef;
using binding::PyResult;
namespace proto = larkspan::proto;

// ---- The fields of each message, by name: its table, or for Struct and ListValue their one
// field

template <class V, class M>
void visit_fields(V& v, M& m) {
  // Calls v(name, member) once for each entry of M's field table; the comma fold keeps the table's
  // order.
  std::apply([&](const auto&... field) { (v(field.name, m.*field.member), ...); }, M::fields());
}
// Struct and ListValue have no table, so these overloads visit their one field; as more
// specialized templates they win over the general one.
template <class V>
void visit_fields(V& v, proto::Struct& m) {
  v("fields", m.fields);
}
template <class V>
void visit_fields(V& v, proto::ListValue& m) {
  v("values", m.values);
}

// ---- C++ to Python (null with the Python error set on failure)

PyRef to_py(const std::string& value) {
  // surrogateescape turns bytes that are not UTF-8 into lone surrogates instead of failing; such a
  // str cannot go back through from_py's UTF-8 conversion, so to round trip them pass bytes.
  return PyRef::steal(
      PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "surrogateescape"));
}
// Without this overload a non-const std::string would bind the message template to_py(M&) as the
// better match and be visited as a message.
PyRef to_py(std::string& value) {
  return to_py(static_cast<const std::string&>(value));
}
PyRef to_py(std::uint32_t value) {
  return PyRef::steal(PyLong_FromUnsignedLong(value));
}
PyRef to_py(bool value) {
  return PyRef::steal(PyBool_FromLong(value));
}
PyRef to_py(float value) {
  return PyRef::steal(PyFloat_FromDouble(value));
}
PyRef to_py(double value) {
  return PyRef::steal(PyFloat_FromDouble(value));
}
// NullValue goes to Python as its integer value.
PyRef to_py(proto::NullValue value) {
  return PyRef::steal(PyLong_FromLong(static_cast<long>(value)));
}
// Declared ahead so the container templates below can reach Value, EncodedStruct and messages
// nested inside them.
PyRef to_py(proto::Value& value);
PyRef to_py(proto::EncodedStruct& value);
template <class M>
PyRef to_py(M& message);

template <class T>
PyRef to_py(std::vector<T>& values) {
  // Elements keep their order; the first failing element returns null with its error set, and the
  // part-built list is dropped.
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return {};
  for (auto& value : values) {
    PyRef item = to_py(value);
    if (!item || PyList_Append(list.get(), item.get()) < 0) return {};
  }
  return list;
}

template <class T>
PyRef to_py(std::optional<T>& value) {
  // An absent optional becomes None, with its own reference taken through borrow.
  if (!value) return PyRef::borrow(Py_None);
  return to_py(*value);
}

template <class Map>
PyRef map_to_py(Map& map) {
  // Keys go through the std::string overload; a failure on either key or value returns null with
  // the error set.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return {};
  for (auto& [key, value] : map) {
    PyRef py_key = to_py(key);
    PyRef py_value = to_py(value);
    if (!py_key || !py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) {
      return {};
    }
  }
  return dict;
}
template <class T>
PyRef to_py(proto::StringHashMap<T>& map) {
  return map_to_py(map);
}
template <class T, class C>
PyRef to_py(std::map<std::string, T, C>& map) {
  return map_to_py(map);
}

// Visitor that stores each field under its name; after the first failure it skips the remaining
// fields, so the error first set is the one kept.
struct ToPy {
  PyObject* dict;
  bool failed = false;
  template <class T>
  void operator()(const char* name, T& field) {
    if (failed) return;
    PyRef value = to_py(field);
    failed = !value || PyDict_SetItemString(dict, name, value.get()) < 0;
  }
};

template <class M>
PyRef to_py(M& message) {
  // A message becomes a dict holding every field of its table, defaults included.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return {};
  ToPy visitor{dict.get()};
  visit_fields(visitor, message);
  if (visitor.failed) return {};
  return dict;
}

PyRef to_py(proto::Value& value) {
  // Indexed by the variant's alternative index, so this order must follow the alternatives of
  // Value::kind; entry 0 is the unset state.
  static const char* const kNames[] = {"",           "null_value",   "number_value", "string_value",
                                       "bool_value", "struct_value", "list_value"};
  PyRef dict = PyRef::steal(PyDict_New());
  // A Value with no member set gives an empty dict, as does a failed PyDict_New (a null dict).
  if (!dict || value.kind.index() == 0) return dict;
  PyRef member = std::visit(
      [](auto& kind) -> PyRef {
        // Never reached because index 0 already returned, but std::visit needs a branch for every
        // alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, std::monostate>) {
          return {};
        } else {
          return to_py(kind);
        }
      },
      value.kind);
  if (!member || PyDict_SetItemString(dict.get(), kNames[value.kind.index()], member.get()) < 0) {
    return {};
  }
  return dict;
}

// A match's metadata, kept encoded, as the Struct it holds.
PyRef to_py(proto::EncodedStruct& value) {
  // The stored bytes are decoded on each call; a decode failure sets ValueError with its text.
  auto decoded = value.decode();
  if (!decoded.ok()) {
    PyErr_SetString(PyExc_ValueError, decoded.error().to_string().c_str());
    return {};
  }
  return to_py(decoded.value());
}

// ---- Python to C++ (false with the Python error set on failure)

bool from_py(PyObject* object, std::string& value) {
  // bytes are copied as they are; anything else must be a str, and PyUnicode_AsUTF8AndSize raises
  // for other types.
  if (PyBytes_Check(object)) {
    value.assign(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    return true;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return false;
  value.assign(data, static_cast<std::size_t>(size));
  return true;
}
bool from_py(PyObject* object, std::uint32_t& value) {
  // Negative ints raise OverflowError; larger values are cut to 32 bits by the cast, so 4294967301
  // (2^32 + 5) becomes 5.
  unsigned long long number = PyLong_AsUnsignedLongLong(object);
  if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}
bool from_py(PyObject* object, bool& value) {
  // Any object is accepted through its truth value; PyObject_IsTrue returns -1 on error.
  int truth = PyObject_IsTrue(object);
  value = truth == 1;
  return truth >= 0;
}
bool from_py(PyObject* object, double& value) {
  // Accepts float, int and objects with __float__ or __index__; -1.0 alone is no error unless one
  // is set.
  value = PyFloat_AsDouble(object);
  return !(value == -1.0 && PyErr_Occurred());
}
bool from_py(PyObject* object, float& value) {
  double number = 0;
  if (!from_py(object, number)) return false;
  // The double is rounded to float, so 0.1 becomes the float closest to it.
  value = static_cast<float>(number);
  return true;
}
bool from_py(PyObject* object, proto::NullValue& value) {
  // Any int that fits in long is cast to NullValue with no check of its range.
  long number = PyLong_AsLong(object);
  if (number == -1 && PyErr_Occurred()) return false;
  value = static_cast<proto::NullValue>(number);
  return true;
}
bool from_py(PyObject* object, proto::Value& value);
bool from_py(PyObject* object, proto::EncodedStruct& value);
template <class M>
bool from_py(PyObject* object, M& message);

template <class T>
bool from_py(PyObject* object, std::vector<T>& values) {
  // PySequence_Fast accepts lists, tuples and other iterables and raises TypeError with the given
  // text otherwise.
  PyRef sequence = PyRef::steal(PySequence_Fast(object, "expected a sequence"));
  if (!sequence) return false;
  // Earlier contents are cleared first; on failure the vector keeps the elements converted so far
  // plus one default element at the end.
  values.clear();
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.get()); ++i) {
    values.emplace_back();
    if (!from_py(PySequence_Fast_GET_ITEM(sequence.get(), i), values.back())) return false;
  }
  return true;
}

template <class T>
bool from_py(PyObject* object, std::optional<T>& value) {
  if (object == Py_None) {
    value.reset();
    return true;
  }
  // A present value starts default and is then filled in place.
  value.emplace();
  return from_py(object, *value);
}

template <class Map>
bool map_from_py(PyObject* object, Map& map) {
  // Keys may be str or bytes, through the string from_py; a str key and a bytes key with the same
  // content land on one entry, and insert_or_assign keeps the later in dict order.
  if (!PyDict_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "expected a dict");
    return false;
  }
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(object, &position, &key, &item)) {
    std::string text;
    typename Map::mapped_type value{};
    if (!from_py(key, text) || !from_py(item, value)) return false;
    map.insert_or_assign(std::move(text), std::move(value));
  }
  return true;
}
template <class T>
bool from_py(PyObject* object, proto::StringHashMap<T>& map) {
  return map_from_py(object, map);
}
template <class T, class C>
bool from_py(PyObject* object, std::map<std::string, T, C>& map) {
  return map_from_py(object, map);
}

// Visitor that fills each field from the dict entry of its name; a missing entry leaves the field
// as it was, which is how missing keys read as defaults.
struct FromPy {
  PyObject* dict;
  bool failed = false;
  template <class T>
  void operator()(const char* name, T& field) {
    if (failed) return;
    // PyDict_GetItemString gives a borrowed reference, or null both when the key is missing and
    // when the lookup errs.
    PyObject* item = PyDict_GetItemString(dict, name);  // borrowed
    if (item != nullptr) failed = !from_py(item, field);
  }
};

template <class M>
bool from_py(PyObject* object, M& message) {
  if (!PyDict_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "expected a dict for a message");
    return false;
  }
  FromPy visitor{object};
  visit_fields(visitor, message);
  return !visitor.failed;
}

// The member is built apart and stored only on success, so a failed conversion leaves kind as it
// was.
template <class T>
bool kind_from_py(PyObject* item, proto::Value& value) {
  T member{};
  if (!from_py(item, member)) return false;
  value.kind = std::move(member);
  return true;
}

// Each key sets kind in turn, so with several keys the last in dict order wins; an empty dict
// leaves kind unchanged, which for a fresh Value is unset.
bool from_py(PyObject* object, proto::Value& value) {
  if (!PyDict_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "expected a dict for a Value");
    return false;
  }
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(object, &position, &key, &item)) {
    // Keys must be str; PyUnicode_AsUTF8 raises for anything else.
    const char* name = PyUnicode_AsUTF8(key);
    if (name == nullptr) return false;
    const std::string_view kind = name;
    bool ok = false;
    if (kind == "null_value") {
      ok = kind_from_py<proto::NullValue>(item, value);
    } else if (kind == "number_value") {
      ok = kind_from_py<double>(item, value);
    } else if (kind == "string_value") {
      ok = kind_from_py<std::string>(item, value);
    } else if (kind == "bool_value") {
      ok = kind_from_py<bool>(item, value);
    } else if (kind == "struct_value") {
      ok = kind_from_py<proto::Struct>(item, value);
    } else if (kind == "list_value") {
      ok = kind_from_py<proto::ListValue>(item, value);
    } else {
      // An unknown member name raises KeyError; ok stays false, so the loop returns.
      PyErr_Format(PyExc_KeyError, "no Value member %s", name);
    }
    if (!ok) return false;
  }
  return true;
}

bool from_py(PyObject* object, proto::EncodedStruct& value) {
  // The dict is read as a Struct first and then encoded into the EncodedStruct.
  proto::Struct fields;
  if (!from_py(object, fields)) return false;
  value = proto::EncodedStruct(fields);
  return true;
}

// ---- The message types by name

template <class M>
PyResult<PyRef> encode_as(PyObject* fields) {
  // The message starts value-initialized, so fields missing from the dict keep their defaults.
  M message{};
  if (!from_py(fields, message)) return binding::fetched();
  std::vector<std::uint8_t> bytes;
  message.encode(bytes);
  // encoded_len must predict the encoding's size exactly; a mismatch raises AssertionError instead
  // of returning bytes.
  if (bytes.size() != message.encoded_len()) {
    return binding::raise(PyExc_AssertionError, "encoded_len differs from the encoding");
  }
  return PyRef::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<Py_ssize_t>(bytes.size())));
}

template <class M>
PyResult<PyRef> decode_as(std::span<const std::uint8_t> bytes) {
  auto decoded = M::decode(bytes);
  // A decode failure raises ValueError with the decoder's text, which proto_decode's callers
  // compare.
  if (!decoded.ok()) return binding::raise(PyExc_ValueError, decoded.error().to_string());
  PyRef dict = to_py(decoded.value());
  if (!dict) return binding::fetched();
  return dict;
}

// One row per message type: its name, and the encode and decode instantiated for that type.
struct MessageType {
  std::string_view name;
  PyResult<PyRef> (*encode)(PyObject*);
  PyResult<PyRef> (*decode)(std::span<const std::uint8_t>);
};

template <class M>
constexpr MessageType type_of() {
  // The message's kName is the name type_named looks up.
  return {M::kName, &encode_as<M>, &decode_as<M>};
}

// Searched in order by type_named; a message type missing from this list cannot be reached from
// Python.
constexpr MessageType kTypes[] = {
    type_of<proto::Vector>(),
    type_of<proto::SparseValues>(),
    type_of<proto::UpsertRequest>(),
    type_of<proto::DeleteRequest>(),
    type_of<proto::FetchRequest>(),
    type_of<proto::QueryVector>(),
    type_of<proto::QueryRequest>(),
    type_of<proto::UpdateRequest>(),
    type_of<proto::DescribeIndexStatsRequest>(),
    type_of<proto::UpsertResponse>(),
    type_of<proto::FetchResponse>(),
    type_of<proto::ScoredVector>(),
    type_of<proto::SingleQueryResults>(),
    type_of<proto::QueryResponse>(),
    type_of<proto::NamespaceSummary>(),
    type_of<proto::DescribeIndexStatsResponse>(),
    type_of<proto::DeleteResponse>(),
    type_of<proto::UpdateResponse>(),
    type_of<proto::Struct>(),
    type_of<proto::Value>(),
    type_of<proto::ListValue>(),
};

// Names must match kName exactly; otherwise KeyError naming the text.
PyResult<const MessageType*> type_named(PyObject* name) {
  LARKSPAN_TRY_ASSIGN(std::string text, binding::utf8_of(name));
  for (const MessageType& type : kTypes) {
    if (type.name == text) return &type;
  }
  return binding::raise(PyExc_KeyError, "no message type " + text);
}

// proto_encode(type_name, fields) -> bytes
PyObject* proto_encode(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // METH_FASTCALL without METH_KEYWORDS, so only positional arguments arrive, nargs of them.
    if (nargs != 2) return binding::raise(PyExc_TypeError, "proto_encode(type_name, fields)");
    LARKSPAN_TRY_ASSIGN(const MessageType* type, type_named(args[0]));
    return type->encode(args[1]);
  });
}

// proto_decode(type_name, data) -> dict; a decode error raises ValueError with its text.
PyObject* proto_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // data must be bytes; bytearray and memoryview are refused with TypeError.
    if (nargs != 2 || !PyBytes_Check(args[1])) {
      return binding::raise(PyExc_TypeError, "proto_decode(type_name, data: bytes)");
    }
    LARKSPAN_TRY_ASSIGN(const MessageType* type, type_named(args[0]));
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(args[1]));
    // The span points into the bytes object, alive for the call; the dict returned is built from
    // new Python objects.
    return type->decode({data, static_cast<std::size_t>(PyBytes_GET_SIZE(args[1]))});
  });
}

// ---- The upsert written straight from plain Python data, as the conversions write it

// Writes one metadata value; the callers pass only str, bool, numbers, None, lists and dicts.
void write_py_value(proto::FieldSink& sink, PyObject* value);

// Writes each dict entry in dict order, between begin_struct_entry and end_struct_entry, with its
// key as UTF-8 text.
void write_py_entries(proto::FieldSink& sink, PyObject* dict) {
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(dict, &position, &key, &item)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    proto::begin_struct_entry(sink, std::string_view(text, static_cast<std::size_t>(size)));
    write_py_value(sink, item);
    proto::end_struct_entry(sink);
  }
}

void write_py_value(proto::FieldSink& sink, PyObject* value) {
  if (value == Py_None) {
    proto::write_null_value(sink);
  } else if (PyBool_Check(value)) {
    proto::write_bool_value(sink, value == Py_True);
  } else if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    proto::write_string_value(sink, std::string_view(text, static_cast<std::size_t>(size)));
  } else if (PyDict_Check(value)) {
    proto::begin_struct_value(sink);
    write_py_entries(sink, value);
    proto::end_struct_value(sink);
  } else if (PyList_Check(value)) {
    proto::begin_list_value(sink);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
      proto::begin_list_element(sink);
      write_py_value(sink, PyList_GET_ITEM(value, i));
      proto::end_list_element(sink);
    }
    proto::end_list_value(sink);
  } else {
    // Every other object is written as a number through PyFloat_AsDouble; a failure there only
    // sets the Python error, which the caller checks after encoding.
    proto::write_number_value(sink, PyFloat_AsDouble(value));
  }
}

// One record as read from its Python tuple.
struct PlainRecord {
  std::string id;
  std::vector<float> values;
  // The borrowed dict stays alive because the caller's list holds the tuple, which holds the dict,
  // for the whole call.
  PyObject* metadata = nullptr;  // a dict, borrowed from the caller's list, or null
  std::optional<proto::SparseValues> sparse;
};

// proto_encode_upsert_records([(id, values, metadata | None, (indices, values) | None)], ns)
PyObject* proto_encode_upsert_records(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    if (nargs != 2 || !PyList_Check(args[0])) {
      return binding::raise(PyExc_TypeError, "proto_encode_upsert_records(records, namespace)");
    }
    std::vector<PlainRecord> records;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args[0]); ++i) {
      PyObject* item = PyList_GET_ITEM(args[0], i);
      PlainRecord record;
      PyObject* id = nullptr;
      PyObject* values = nullptr;
      PyObject* metadata = nullptr;
      PyObject* sparse = nullptr;
      // Each record must be a 4-tuple; the id may be str or bytes, and values any sequence of
      // numbers.
      if (!PyArg_ParseTuple(item, "OOOO", &id, &values, &metadata, &sparse) ||
          !from_py(id, record.id) || !from_py(values, record.values)) {
        return binding::fetched();
      }
      if (metadata != Py_None) {
        if (!PyDict_Check(metadata)) return binding::raise(PyExc_TypeError, "metadata dict");
        record.metadata = metadata;
      }
      if (sparse != Py_None) {
        // A present sparse part must be an (indices, values) pair.
        record.sparse.emplace();
        PyObject* indices = nullptr;
        PyObject* sparse_values = nullptr;
        if (!PyArg_ParseTuple(sparse, "OO", &indices, &sparse_values) ||
            !from_py(indices, record.sparse->indices) ||
            !from_py(sparse_values, record.sparse->values)) {
          return binding::fetched();
        }
      }
      records.push_back(std::move(record));
    }
    std::string namespace_;
    // The namespace may be str or bytes, like every string here.
    if (!from_py(args[1], namespace_)) return binding::fetched();

    std::string bytes;
    // encode_upsert_request calls the lambda once per record index with the sink for that vector's
    // fields.
    proto::encode_upsert_request(
        bytes, records.size(),
        [&](std::size_t index, proto::FieldSink& sink) {
          const PlainRecord& record = records[index];
          // Captures the record by reference; it is called only inside this encode, while records
          // is alive.
          auto metadata = [&](proto::FieldSink& inner) {
            write_py_entries(inner, record.metadata);
          };
          std::optional<proto::SparseView> sparse;
          // The view refers to the record's own vectors, which outlive the write.
          if (record.sparse)
            sparse = proto::SparseView{record.sparse->indices, record.sparse->values};
          // A default FieldWriter is passed when the record has no metadata dict.
          proto::write_vector_fields(
              sink, record.id, record.values,
              record.metadata ? proto::FieldWriter(metadata) : proto::FieldWriter(),
              sparse ? &*sparse : nullptr);
        },
        namespace_);
    // The sink calls cannot report Python errors, so one set while writing (such as a failed
    // number conversion) is found only here, and the bytes are then dropped.
    if (PyErr_Occurred()) return binding::fetched();
    return PyRef::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  });
}

// The fastcall functions do not have the PyCFunction signature, so they are cast through void
// (*)(), the usual way to avoid a cast-function-type warning; METH_FASTCALL tells CPython the real
// signature.
const MethodRegistrar kProtoMethods{
    {"proto_encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(proto_encode)),
     METH_FASTCALL, nullptr},
    {"proto_decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(proto_decode)),
     METH_FASTCALL, nullptr},
    {"proto_encode_upsert_records",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(proto_encode_upsert_records)),
     METH_FASTCALL, nullptr},
};

}  // namespace
}  // namespace larkspan::testing
