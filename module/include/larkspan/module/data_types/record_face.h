// RecordFace<P>: the Python class of a plain record P, made in P's own source from its table.
#pragma once

#include <type_traits>

#include "larkspan/binding/py_class.h"
#include "larkspan/binding/to_py.h"
#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/client_sdk/data_types/index_stats.h"
#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/client_sdk/data_types/upsert_response.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/module/data_types/query_match.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

template <class P>
struct RecordFace {
  using Payload = P;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new object of `type` owning the record; on failure the record is dropped.
  static PyResult<PyRef> create_cell(Payload value, PyTypeObject* type);
  // A new object of the class; failing to make it is an internal failure.
  static PyRef into_py(Payload value);
  // A copy of the record of an instance (or subclass instance); anything else is refused with
  // "'{type}' object cannot be converted to '{class}'".
  static PyResult<Payload> extract(PyObject* object);
  // A new dict of every field, in the record's dict order.
  static PyRef to_dict(const Payload& value);
};

// The records with a Python class. Each class is made only in its record's own source.
template <class P, class... Records>
inline constexpr bool kIsOneOf = (std::is_same_v<P, Records> || ...);
template <class P>
inline constexpr bool kHasPythonClass =
    kIsOneOf<P, larkspan::Vector, larkspan::SparseValues, QueryMatch, larkspan::NamespaceStats,
             larkspan::IndexStats, larkspan::UpsertResponse, larkspan::Db, larkspan::Collection>;
extern template struct RecordFace<larkspan::Vector>;
extern template struct RecordFace<larkspan::SparseValues>;
extern template struct RecordFace<QueryMatch>;
extern template struct RecordFace<larkspan::NamespaceStats>;
extern template struct RecordFace<larkspan::IndexStats>;
extern template struct RecordFace<larkspan::UpsertResponse>;
extern template struct RecordFace<larkspan::Db>;
extern template struct RecordFace<larkspan::Collection>;

}  // namespace larkspan::py

// A record held by another is an object of its own class there.
namespace larkspan::binding {

template <class P>
requires py::kHasPythonClass<P>
struct ToPy<P> {
  static PyRef convert(const P& value) { return py::RecordFace<P>::into_py(value); }
};

}  // namespace larkspan::binding
