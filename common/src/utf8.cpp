// Strict UTF-8 decoding; validation with a fast path for ASCII runs.
#include "larkspan/common/utf8.h"

#include <cstring>

namespace larkspan {
namespace {

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

}  // namespace

Utf8Sequence decode_utf8_sequence(const std::uint8_t* data, std::size_t size) {
  // data[0] is read unconditionally, so callers must pass a size of at least one.
  const std::uint8_t lead = data[0];
  if (lead < 0x80) return {1, char32_t{lead}};
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t code_point = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 1;
    code_point = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    need = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    need = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // Leads C0, C1 and F5..FF, and stray continuation bytes 80..BF, fail here with length 1.
    return {1, std::nullopt};
  }
  // Only the first continuation byte uses the narrowed bounds; they reset to 80..BF after it. For
  // E2 82 AC the code point goes 2, then 0x82, then 0x20AC.
  for (std::size_t k = 1; k <= need; ++k) {
    // On short input or a bad continuation byte, the returned length is k: the bytes consumed so
    // far, not counting the bad byte.
    if (k >= size || !in_range(data[k], low, high)) return {k, std::nullopt};
    code_point = (code_point << 6) | (data[k] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {need + 1, code_point};
}

bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // Eight bytes are skipped at a time while none has its top bit set. memcpy avoids an unaligned
    // read, and the mask test does not depend on byte order.
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // After a word that held a non-ASCII byte, bytes go one at a time, and the eight-byte check is
    // retried at each position.
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8_sequence(data + i, size - i);
    if (!sequence.code_point) return false;
    i += sequence.length;
  }
  return true;
}

// The branch is chosen by how many bits cp needs. For example, U+20AC gives E2 82 AC, and
// everything from 0x10000 on takes four bytes.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace larkspan
