// A query's values read straight from the caller's float buffer into the request.
#pragma once

#include <cstdint>

#include "larkspan/binding/float_buffer.h"
#include "larkspan/proto/vector.h"

namespace larkspan::py::index_args {

// The `values` argument when it is a float buffer (binding/float_buffer.h), held from its turn
// among the arguments until the call ends and read only as the request is encoded, with no
// copy on the way; empty, with no error pending, for anything else, which is read as a list.
// Taken only when no filter is given: reading one may run the caller's code, which could
// change the buffer after the values' turn.
class InPlaceValues {
 public:
  InPlaceValues(PyObject* values, PyObject* filter);
  InPlaceValues(const InPlaceValues&) = delete;
  InPlaceValues& operator=(const InPlaceValues&) = delete;

  explicit operator bool() const { return static_cast<bool>(items_); }
  // What the request's values are written by; valid while this is.
  const proto::FloatsFiller& floats() const { return floats_; }

 private:
  struct Write {
    const binding::FloatBufferItems* items;
    void operator()(std::uint8_t* out) const { items->write_le(out); }
  };
  struct Correct {
    const binding::FloatBufferItems* items;
    void operator()(std::uint8_t* copy) const { items->correct_le(copy); }
  };

  binding::FloatBufferItems items_;
  Write write_{&items_};
  Correct correct_{&items_};
  proto::FloatsFiller floats_;
};

}  // namespace larkspan::py::index_args
