// UpsertResponse: the result of an upsert.
#pragma once

#include <cstdint>

namespace larkspan {

struct UpsertResponse {
  std::uint32_t upserted_count = 0;

  bool operator==(const UpsertResponse&) const = default;
};

}  // namespace larkspan
