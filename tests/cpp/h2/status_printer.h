// Test support: statuses printed readably in failure messages.
#pragma once

#include <ostream>

#include "larkspan/h2/status.h"

namespace larkspan::h2 {

inline void PrintTo(const Status& status, std::ostream* out) {
  *out << to_string(status);
}

}  // namespace larkspan::h2
