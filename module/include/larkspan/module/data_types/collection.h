// The Python class Collection (not in the module; returned by Client.describe_collection).
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

struct Collection : RecordFace<larkspan::Collection> {
  // A new Collection object; failing to make it is an internal failure that names the class.
  static PyRef into_py(Payload collection);
};

}  // namespace larkspan::py
