// The key strs of query matches' metadata, made once and shared by every dict read from them. A
// str is immutable and keeps its hash, so a shared key is never seen as shared: a key that recurs
// in every match is made and hashed once, not once per read. An Index's matches share one table.
#pragma once

#include <cstddef>
#include <string_view>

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

  MetadataKeys(const MetadataKeys& other);
  MetadataKeys(MetadataKeys&& other) noexcept;
  MetadataKeys& operator=(MetadataKeys other) noexcept;
  ~MetadataKeys();

  // The table's str of `utf8` (valid UTF-8), made and kept now when it is not there yet; null
  // when the table cannot keep it (long, not ASCII, the table full, or no table), and the caller
  // makes its own. `next`, 0 for a dict's first key, is the caller's place in the table: the key
  // kept after the last one found is tried first.
  PyObject* shared(std::string_view utf8, std::size_t& next) const;

 private:
  struct Table;
  explicit MetadataKeys(Table* table) : table_(table) {}
  // shared() past the first try.
  PyObject* search(std::string_view utf8, std::size_t& next) const;

  Table* table_ = nullptr;
};

}  // namespace larkspan::py
