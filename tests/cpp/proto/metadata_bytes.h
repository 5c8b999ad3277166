// Metadata Structs written byte by byte, for cases that no encoder writes: duplicate keys,
// repeated kinds, entries without key or value, unknown fields, malformed records.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace larkspan::proto::testing {

// A length-delimited record: key byte, length, contents.
inline std::string record(std::uint8_t key, std::string_view contents) {
  std::string out(1, static_cast<char>(key));
  std::size_t length = contents.size();
  for (; length >= 0x80; length >>= 7) out += static_cast<char>(0x80 | (length & 0x7F));
  out += static_cast<char>(length);
  out += contents;
  return out;
}

// ---- The contents of a Value, one kind each
inline std::string null_kind(std::uint8_t number = 0) {
  return std::string{'\x08', static_cast<char>(number)};
}
inline std::string number_kind(double value) {
  std::string out(1, '\x11');
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out += static_cast<char>(bits >> (8 * i));
  return out;
}
inline std::string string_kind(std::string_view text) {
  return record(0x1a, text);
}
inline std::string bool_kind(bool value) {
  return std::string{'\x20', static_cast<char>(value ? 1 : 0)};
}
// `struct_contents`: entries (see entry below).
inline std::string struct_kind(std::string_view struct_contents) {
  return record(0x2a, struct_contents);
}
// `list_contents`: elements (see element below).
inline std::string list_kind(std::string_view list_contents) {
  return record(0x32, list_contents);
}

// ---- Struct and ListValue contents
inline std::string entry(std::string_view key, std::string_view value_contents) {
  return record(0x0a, record(0x0a, key) + record(0x12, value_contents));
}
inline std::string element(std::string_view value_contents) {
  return record(0x0a, value_contents);
}

// A Value's contents nested `depth` deep around the number 1.0: from the inside out, level by
// level, `kinds` (repeated) says whether it is a list ('l') or a Struct of the one key k ('d').
inline std::string nested_kind(int depth, std::string_view kinds) {
  std::string value = number_kind(1.0);
  for (int level = 0; level < depth; ++level) {
    value = kinds[static_cast<std::size_t>(level) % kinds.size()] == 'l'
                ? list_kind(element(value))
                : struct_kind(entry("k", value));
  }
  return value;
}

// The entry k: [true], with unknown fields in the Struct (a varint and a group), in the entry,
// in the Value and in the ListValue.
inline std::string k_true_among_unknown_fields() {
  return std::string("\x10\x01\x1b\x08\x01\x1c", 6) +
         record(0x0a, std::string("\x18\x05", 2) + record(0x0a, "k") +
                          record(0x12, std::string("\x38\x01", 2) +
                                           list_kind(std::string("\x15\x00\x00\x00\x00", 5) +
                                                     element(bool_kind(true)))));
}

// ---- Where metadata travels in replies; `tail` follows the metadata inside the same message.
inline std::string query_reply_metadata(std::string_view struct_contents,
                                        std::string_view tail = "") {
  return record(0x12, record(0x22, struct_contents) + std::string(tail));
}
inline std::string fetch_reply_metadata(std::string_view struct_contents,
                                        std::string_view tail = "") {
  return record(
      0x0a, record(0x0a, "v") + record(0x12, record(0x1a, struct_contents) + std::string(tail)));
}

}  // namespace larkspan::proto::testing
