// The Python class Db (not in the module; returned by Client.describe_index).
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

// Its to_dict keeps an order of its own, not the attribute order.
using PyDb = RecordFace<larkspan::Db>;

}  // namespace larkspan::py
