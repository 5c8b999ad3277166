// The Python face of metadata: reading MetadataValue / MetadataMap from Python objects and
// writing them back; a match's EncodedMetadata as a dict.
#pragma once

#include "larkspan/binding/to_py.h"
#include "larkspan/client_sdk/data_types/encoded_metadata.h"
#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/module/data_types/metadata_strs.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct PyMetadataValue {
  // Tries StringVal, BoolVal, NumberVal, ListVal, DictVal in that order; when all fail, one
  // TypeError that shows every variant's failure. Nesting deeper than kMaxMetadataDepth lists
  // and dicts fails with a ValueError at once.
  static PyResult<larkspan::MetadataValue> extract(PyObject* object);
  // A new str, bool, float, list or dict. Cannot fail but for exhausted memory.
  static PyRef into_py(const larkspan::MetadataValue& value);
};

struct PyMetadataMap {
  // A dict (or subclass) with str keys; the first failing key or value's error, unchanged.
  static PyResult<larkspan::MetadataMap> extract(PyObject* object);
  // A new dict whose iteration order is ascending key order at every level.
  static PyRef to_py_dict(const larkspan::MetadataMap& map);
};

struct PyEncodedMetadata {
  // A new dict, nested lists and dicts new too, whose iteration order is ascending key order at
  // every level.
  static PyRef to_py_dict(const larkspan::EncodedMetadata& metadata);
  // The same, its keys and short texts from `strs`.
  static PyRef to_py_dict(const larkspan::EncodedMetadata& metadata, const MetadataStrs& strs);
};

// The text of the error for nesting beyond kMaxMetadataDepth.
extern const char kMetadataTooDeep[];

}  // namespace larkspan::py

// A metadata map in one walk, rather than a walk per value.
template <>
struct larkspan::binding::ToPy<larkspan::MetadataMap> {
  static PyRef convert(const larkspan::MetadataMap& map) {
    return py::PyMetadataMap::to_py_dict(map);
  }
};

template <>
struct larkspan::binding::ToPy<larkspan::EncodedMetadata> {
  static PyRef convert(const larkspan::EncodedMetadata& metadata) {
    return py::PyEncodedMetadata::to_py_dict(metadata);
  }
};

template <>
struct larkspan::binding::ToPy<larkspan::MetadataValue> {
  static PyRef convert(const larkspan::MetadataValue& value) {
    return py::PyMetadataValue::into_py(value);
  }
};
