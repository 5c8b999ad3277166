// The Python class Vector.
#pragma once

#include <optional>

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

struct PyVector : RecordFace<larkspan::Vector> {
  // The dict form of an upsert item; MissingKey / UnexpectedValueType carry the vector
  // number 0 for the caller to fill in.
  static ReadResult<Payload> from_dict(PyObject* dict);
  // The "metadata" entry of the dict form (null: absent).
  static ReadResult<std::optional<larkspan::MetadataMap>> metadata_from_py(PyObject* value);
  // The constructor's sparse_values: None or absent gives none, else a SparseValues object.
  static PyResult<std::optional<larkspan::SparseValues>> extract_sparse_values_arg(PyObject* value);
};

using VectorClass = binding::PyClass<PyVector>;

}  // namespace larkspan::py
