// Shared metadata keys: a small open-addressing table, so that a key found or missed costs a hash
// of a few bytes and a compare or two, however many keys the matches have.
#include "larkspan/module/data_types/metadata_keys.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "larkspan/binding/new_objects.h"
#include "larkspan/binding/py_ref.h"

namespace larkspan::py {
namespace {

// Keys kept per table: metadata has a few keys that recur. Half the slots at most, so that
// searches stay short.
constexpr std::size_t kSlots = 64;
constexpr std::size_t kMostKeys = kSlots / 2;
// Up to this many kept keys are searched one by one, cheaper than hashing.
constexpr std::size_t kFewKeys = 8;
// Longer keys are rare, and hashing them would cost more than it saves.
constexpr std::size_t kLongestKey = 32;

// FNV-1a over the bytes; whether they are all ASCII comes out of the same pass.
std::size_t first_slot(std::string_view text, bool& ascii) {
  std::uint32_t hash = 2166136261u;
  unsigned char high = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    high |= byte;
    hash = (hash ^ byte) * 16777619u;
  }
  ascii = high < 0x80;
  return (hash ^ (hash >> 15)) & (kSlots - 1);
}

// A kept str and its characters, which are its UTF-8.
struct Key {
  const char* data;
  std::size_t size;
  PyObject* str;

  // Byte by byte: keys are short, and a call to memcmp would cost more.
  bool has_text(std::string_view text) const {
    if (size != text.size()) return false;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != text[i]) return false;
    }
    return true;
  }
};

}  // namespace

struct MetadataKeys::Table {
  std::size_t handles = 1;
  std::size_t kept = 0;
  std::array<Key, kMostKeys> keys;           // the first `kept` set, each str owned
  std::array<std::uint8_t, kSlots> slots{};  // 1 + the index of a key in `keys`; 0: free
};

MetadataKeys MetadataKeys::make() {
  return MetadataKeys(new Table);
}

MetadataKeys::MetadataKeys(const MetadataKeys& other) : table_(other.table_) {
  if (table_ != nullptr) ++table_->handles;
}

MetadataKeys::MetadataKeys(MetadataKeys&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)) {}

MetadataKeys& MetadataKeys::operator=(MetadataKeys other) noexcept {
  std::swap(table_, other.table_);
  return *this;
}

MetadataKeys::~MetadataKeys() {
  if (table_ == nullptr || --table_->handles > 0) return;
  for (std::size_t i = 0; i < table_->kept; ++i) binding::release_reference(table_->keys[i].str);
  delete table_;
}

PyObject* MetadataKeys::shared(std::string_view utf8, std::size_t& next) const {
  if (table_ == nullptr) return nullptr;
  // The matches of a reply list the same few keys, often in one order: the key kept after the
  // last one found is tried first.
  if (next < table_->kept && table_->keys[next].has_text(utf8)) {
    PyObject* str = table_->keys[next].str;
    next = next + 1 == table_->kept ? 0 : next + 1;
    return str;
  }
  return search(utf8, next);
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
  std::size_t slot = first_slot(utf8, ascii);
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
