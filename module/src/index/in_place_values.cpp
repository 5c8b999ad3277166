// A query's values read straight from the caller's float buffer into the request.
#include "index/in_place_values.h"

#include "larkspan/binding/args.h"

namespace larkspan::py::index_args {
namespace {

PyObject* buffer_to_hold(PyObject* values, PyObject* filter) {
  if (binding::is_none_or_missing(values) || !binding::is_none_or_missing(filter)) return nullptr;
  // The common lists first, with no look at their type's name.
  if (PyList_CheckExact(values) || PyTuple_CheckExact(values)) return nullptr;
  return values;
}

}  // namespace

InPlaceValues::InPlaceValues(PyObject* values, PyObject* filter)
    : items_(buffer_to_hold(values, filter)) {
  if (!items_) return;
  // Float32 items go in as they lie, then corrected in place; others are converted on the way.
  const std::uint8_t* as_is = items_.le_bytes();
  floats_ = as_is != nullptr ? proto::FloatsFiller{items_.count(), correct_, as_is}
                             : proto::FloatsFiller{items_.count(), write_};
}

}  // namespace larkspan::py::index_args
