// Shared metadata keys: a small open-addressing table, so that a key found or missed costs a hash
// of a few bytes and a compare or two, however many keys the matches have.
#include "larkspan/module/data_types/metadata_keys.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "larkspan/binding/new_objects.h"
#include "larkspan/binding/py_ref.h"

namespace larkspan::py {
namespace {

// Up to this many kept keys are searched one by one, cheaper than hashing.
constexpr std::size_t kFewKeys = 8;
// Longer keys are rare, and hashing them would cost more than it saves.
constexpr std::size_t kLongestKey = 32;

// FNV-1a over the bytes, into `slots` slots; whether they are all ASCII comes out of the same
// pass.
std::size_t first_slot(std::string_view text, std::size_t slots, bool& ascii) {
  std::uint32_t hash = 2166136261u;
  unsigned char high = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    high |= byte;
    hash = (hash ^ byte) * 16777619u;
  }
  ascii = high < 0x80;
  return (hash ^ (hash >> 15)) & (slots - 1);
}

}  // namespace

MetadataKeys MetadataKeys::make() {
  return MetadataKeys(new Table);
}

void MetadataKeys::free_table() {
  for (std::size_t i = 0; i < table_->kept; ++i) binding::release_reference(table_->keys[i].str);
  delete table_;
}

PyObject* MetadataKeys::search(std::string_view utf8, std::size_t& next) const {
  const std::size_t kept = table_->kept;
  if (kept <= kFewKeys) {
    for (std::size_t at = 0; at < kept; ++at) {
      if (table_->keys[at].has_text(utf8)) {
        next = at + 1 == kept ? 0 : at + 1;
        return table_->keys[at].str;
      }
    }
  }
  if (utf8.size() > kLongestKey) return nullptr;
  bool ascii = false;
  std::size_t slot = first_slot(utf8, kSlots, ascii);
  if (!ascii) return nullptr;
  // Nothing here runs Python code, so no other thread comes between the search and the keeping.
  while (const std::size_t index = table_->slots[slot]) {
    if (kept > kFewKeys && table_->keys[index - 1].has_text(utf8)) {
      next = index == kept ? 0 : index;
      return table_->keys[index - 1].str;
    }
    slot = (slot + 1) & (kSlots - 1);
  }
  if (kept == kMostKeys) return nullptr;
  PyObject* str = binding::new_str(utf8).release();
  // A str made from ASCII is compact ASCII: its characters are its UTF-8.
  table_->keys[kept] = {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(str)), utf8.size(), str};
  table_->slots[slot] = static_cast<std::uint8_t>(kept + 1);
  table_->kept = kept + 1;
  next = 0;
  return str;
}

}  // namespace larkspan::py
