// SeededHash: SipHash-1-3 with per-map keys.
#include "larkspan/proto/seeded_hash.h"

#include <bit>
#include <random>

namespace larkspan::proto {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // One SipRound, adding, rotating and xoring the four state words.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // Each 8-byte word gets one round, the "1" of SipHash-1-3.
  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Reads count bytes, up to eight, little-endian; fewer than eight leave the high bytes zero.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

struct ThreadKeys {
  std::uint64_t key0;
  std::uint64_t key1;

  ThreadKeys() {
    std::random_device device;
    // Two 32-bit draws make one 64-bit key word.
    auto word = [&device] { return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()}; };
    key0 = word();
    key1 = word();
  }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view data) {
  SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
             key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(bytes + i, 8));
  // The last word holds the 0 to 7 leftover bytes with the length's low byte on top. Thirteen
  // bytes give one full word, then a word of 5 bytes with 13 << 56.
  s.absorb((std::uint64_t{data.size()} << 56) | load_le(bytes + whole, data.size() - whole));
  // Finalization marks v2, then runs three rounds, the "3".
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SeededHash::SeededHash() {
  thread_local ThreadKeys keys;
  // key0 is advanced after each use, so hashers made one after another on a thread get different
  // keys.
  key0_ = keys.key0++;
  key1_ = keys.key1;
}

std::size_t SeededHash::operator()(std::string_view text) const noexcept {
  return static_cast<std::size_t>(siphash13(key0_, key1_, text));
}

}  // namespace larkspan::proto
