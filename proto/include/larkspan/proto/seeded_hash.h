// SeededHash: a string hash keyed afresh for every map, so untrusted keys cannot be chosen to
// collide and no two maps iterate alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace larkspan::proto {

class SeededHash {
 public:
  // New keys: random per thread at first use, then stepped for each new hasher.
  SeededHash();
  SeededHash(std::uint64_t key0, std::uint64_t key1) : key0_(key0), key1_(key1) {}

  std::size_t operator()(std::string_view text) const noexcept;

 private:
  std::uint64_t key0_;
  std::uint64_t key1_;
};

// SipHash-1-3 of `data` under the 128-bit key (key0, key1).
std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view data);

// The hash map of decoded map fields: a default-constructed map has a hasher of its own.
template <class V>
using StringHashMap = std::unordered_map<std::string, V, SeededHash>;

}  // namespace larkspan::proto
