// The Python class SparseValues.
#pragma once

#include "larkspan/binding/py_class.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py {

struct SparseValues {
  using Payload = larkspan::SparseValues;

  static binding::TypeCell& type_cell();
  static PyTypeObject* type_object() { return type_cell().get(); }
  static PyResult<PyTypeObject*> create_type_object();

  // A new object of `type` owning the record; on failure the record is dropped.
  static PyResult<PyRef> create_cell(Payload sparse, PyTypeObject* type);
  // A new SparseValues object; failing to make it is an internal failure.
  static PyRef into_py(Payload sparse);
  // A copy of the record of a SparseValues object (or subclass instance); anything else is
  // refused with "'{type}' object cannot be converted to 'SparseValues'".
  static PyResult<Payload> extract(PyObject* object);
  // The dict form {"indices": [...], "values": [...]}; errors carry the vector number 0.
  static SdkResult<Payload> from_dict(PyObject* dict);
  // A new dict with "indices" then "values".
  static PyRef to_dict(const Payload& sparse);
};

using SparseValuesClass = binding::PyClass<SparseValues>;

}  // namespace larkspan::py

template <>
struct larkspan::binding::ToPy<larkspan::SparseValues> {
  static PyRef convert(const larkspan::SparseValues& sparse) {
    return py::SparseValues::into_py(sparse);
  }
};
