// The key strs of query matches' metadata, and their short text values, made once and shared by
// every dict read from them. A str is immutable and keeps its hash, so a shared one is never seen
// as shared: a key or a value like "drama" that recurs in every match is made (and a key hashed)
// once, not once per read. An Index's matches share one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "larkspan/binding/py_ref.h"

namespace larkspan::py {

// A handle on a table; copies share it, the last one frees it. The table and its count of
// handles are touched, and handles copied and dropped, with the interpreter lock held only: they
// live in Python objects (an Index, its matches) and in the code that makes them.
class MetadataStrs {
 public:
  // No table: nothing is kept.
  MetadataStrs() = default;
  // An empty table.
  static MetadataStrs make();

  MetadataStrs(const MetadataStrs& other) : table_(other.table_) {
    if (table_ != nullptr) ++table_->handles;
  }
  MetadataStrs(MetadataStrs&& other) noexcept : table_(std::exchange(other.table_, nullptr)) {}
  MetadataStrs& operator=(MetadataStrs other) noexcept {
    std::swap(table_, other.table_);
    return *this;
  }
  ~MetadataStrs() {
    if (table_ != nullptr && --table_->handles == 0) free_table();
  }

  // The table's str of the key `utf8` (valid UTF-8), made and kept now when it is not there yet;
  // null when the table cannot keep it (long, not ASCII, the table full, or no table), and the
  // caller makes its own. `next`, 0 for a dict's first key, is the caller's place among the keys:
  // the matches of a reply list the same few keys, often in one order, so the key kept after the
  // last one found is tried first.
  PyObject* key(std::string_view utf8, std::size_t& next) const {
    return table_ == nullptr ? nullptr : table_->keys.shared(utf8, next, kLongestKey);
  }
  // The same for a text value, kept apart so that values never crowd keys out. Values are more
  // often distinct than keys: only short ones are kept, and a full table that keeps missing stops
  // being searched.
  PyObject* text(std::string_view utf8, std::size_t& next) const {
    if (table_ == nullptr || utf8.size() > kLongestText) return nullptr;
    return table_->texts.shared(utf8, next, kLongestText);
  }

 private:
  // Longer keys are rare, and hashing them would cost more than it saves; texts are kept when
  // they look like a category rather than a sentence.
  static constexpr std::size_t kLongestKey = 32;
  static constexpr std::size_t kLongestText = 16;

  // Strs kept per part: half the slots at most, so that searches stay short.
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kMostKept = kSlots / 2;

  // A kept str and its characters, which are its UTF-8.
  struct Kept {
    const char* data;
    std::size_t size;
    PyObject* str;

    // Up to 16 bytes as two overlapping words, each within both texts: these are short, and a
    // call to memcmp would cost more than the compare.
    bool has_text(std::string_view text) const {
      if (size != text.size()) return false;
      if (size >= 8) {
        if (size > 16) return std::memcmp(data, text.data(), size) == 0;
        return same_word<std::uint64_t>(data, text.data()) &&
               same_word<std::uint64_t>(data + size - 8, text.data() + size - 8);
      }
      if (size >= 4) {
        return same_word<std::uint32_t>(data, text.data()) &&
               same_word<std::uint32_t>(data + size - 4, text.data() + size - 4);
      }
      for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != text[i]) return false;
      }
      return true;
    }
    template <class Word>
    static bool same_word(const char* a, const char* b) {
      Word first = 0;
      Word second = 0;
      std::memcpy(&first, a, sizeof first);
      std::memcpy(&second, b, sizeof second);
      return first == second;
    }
  };

  // A small open-addressing table of strs.
  struct Part {
    std::size_t kept = 0;
    // Misses since the part filled up, less its hits; past a bound, the part is not searched.
    std::size_t misses_when_full = 0;
    std::array<Kept, kMostKept> strs;          // the first `kept` set, each str owned
    std::array<std::uint8_t, kSlots> slots{};  // 1 + the index of a str in `strs`; 0: free

    PyObject* shared(std::string_view utf8, std::size_t& next, std::size_t longest) {
      if (next < kept && strs[next].has_text(utf8)) {
        PyObject* str = strs[next].str;
        next = next + 1 == kept ? 0 : next + 1;
        return str;
      }
      return search(utf8, next, longest);
    }
    PyObject* search(std::string_view utf8, std::size_t& next, std::size_t longest);
    void release();
  };

  struct Table {
    std::size_t handles = 1;
    Part keys;
    Part texts;
  };

  explicit MetadataStrs(Table* table) : table_(table) {}
  void free_table();

  Table* table_ = nullptr;
};

}  // namespace larkspan::py
