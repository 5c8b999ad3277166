// The key strs of the metadata of one reply's matches, made once and shared by every dict read
// from them. A str is immutable and keeps its hash, so a shared key is never seen as shared: a
// key that recurs in every match is made and hashed once per reply instead of once per read.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "larkspan/binding/py_ref.h"

namespace larkspan::py {

// Copies share one table. The table is a Python list, so the last holder frees it, and like
// every Python object it is touched and released with the interpreter lock held only.
class MetadataKeys {
 public:
  // No table: every key is made anew.
  MetadataKeys() = default;
  // An empty table.
  static MetadataKeys make();

  // The str of `utf8` (valid UTF-8): the table's own, or a new one, which the table keeps when
  // it is short ASCII and the table has room. `hint` is where the search starts, moved past
  // each key found, so that keys met in the order they were kept are found at once.
  binding::PyRef str(std::string_view utf8, std::size_t& hint) const;

 private:
  explicit MetadataKeys(binding::PyRef list) : list_(std::move(list)) {}

  binding::PyRef list_;
};

}  // namespace larkspan::py
