// index::CallCancel: what gives up an upsert in flight (Index::upsert_encoded's `cancel`).
#pragma once

#include "larkspan/h2/call_cancel.h"

namespace larkspan::index {

// The transport's own: the SDK hands it down to the channel call unchanged.
using h2::CallCancel;

}  // namespace larkspan::index
