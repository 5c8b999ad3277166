// The key strs of query matches' metadata, made once and shared by every dict read from them. A
// str is immutable and keeps its hash, so a shared key is never seen as shared: a key that recurs
// in every match is made and hashed once, not once per read. An Index's matches share one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "larkspan/binding/py_ref.h"

namespace larkspan::py {

// A handle on a table; copies share it, the last one frees it. The table and its count of
// handles are touched, and handles copied and dropped, with the interpreter lock held only: they
// live in Python objects (an Index, its matches) and in the code that makes them.
class MetadataKeys {
 public:
  // No table: nothing is kept.
  MetadataKeys() = default;
  // An empty table.
  static MetadataKeys make();

  MetadataKeys(const MetadataKeys& other) : table_(other.table_) {
    if (table_ != nullptr) ++table_->handles;
  }
  MetadataKeys(MetadataKeys&& other) noexcept : table_(std::exchange(other.table_, nullptr)) {}
  MetadataKeys& operator=(MetadataKeys other) noexcept {
    std::swap(table_, other.table_);
    return *this;
  }
  ~MetadataKeys() {
    if (table_ != nullptr && --table_->handles == 0) free_table();
  }

  // The table's str of `utf8` (valid UTF-8), made and kept now when it is not there yet; null
  // when the table cannot keep it (long, not ASCII, the table full, or no table), and the caller
  // makes its own. `next`, 0 for a dict's first key, is the caller's place in the table: the
  // matches of a reply list the same few keys, often in one order, so the key kept after the
  // last one found is tried first, here; search() does the rest.
  PyObject* shared(std::string_view utf8, std::size_t& next) const {
    if (table_ == nullptr) return nullptr;
    if (next < table_->kept && table_->keys[next].has_text(utf8)) {
      PyObject* str = table_->keys[next].str;
      next = next + 1 == table_->kept ? 0 : next + 1;
      return str;
    }
    return search(utf8, next);
  }

 private:
  // Keys kept per table: metadata has a few keys that recur. Half the slots at most, so that
  // searches stay short.
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kMostKeys = kSlots / 2;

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

  struct Table {
    std::size_t handles = 1;
    std::size_t kept = 0;
    std::array<Key, kMostKeys> keys;           // the first `kept` set, each str owned
    std::array<std::uint8_t, kSlots> slots{};  // 1 + the index of a key in `keys`; 0: free
  };

  explicit MetadataKeys(Table* table) : table_(table) {}
  PyObject* search(std::string_view utf8, std::size_t& next) const;
  void free_table();

  Table* table_ = nullptr;
};

}  // namespace larkspan::py
