// The Python class SparseValues.
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

// Its to_dict, {"indices": [...], "values": [...]}, is no method: it serves the dict forms of
// the records that hold one.
struct SparseValues : RecordFace<larkspan::SparseValues> {
  // The dict form {"indices": [...], "values": [...]}; refusals carry the vector number 0.
  static ReadResult<Payload> from_dict(PyObject* dict);
};

}  // namespace larkspan::py
