// Test support: statuses printed readably in failure messages.
#pragma once

#include <ostream>

#include "larkspan/grpc/status.h"

namespace larkspan::grpc {

inline void PrintTo(const Status& status, std::ostream* out) {
  *out << to_string(status);
}

}  // namespace larkspan::grpc
