// Metadata whose values are all plain (str, bool, float, int), read from an exact dict with no
// code of the caller's run, and encoded at once without a tree built on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "larkspan/binding/py_ref.h"
#include "larkspan/proto/struct.h"

namespace larkspan::py {

class FlatMetadata {
 public:
  // Reads `object` when it is an exact dict of exact str keys and plain values, each as
  // PyMetadataMap::extract reads it, and encodes it; false, with nothing pending, for anything
  // else, which PyMetadataMap then reads.
  bool read(PyObject* object);
  // The fields of a Struct with the entries read, encoded in ascending key order as a
  // MetadataMap writes them.
  std::string_view encoded() const { return encoded_; }

 private:
  static bool read_value(PyObject* value, proto::PlainEntry& entry);

  // Room kept for the next dict. The entries borrow their texts from the dict's objects, and are
  // encoded before any code of the caller's runs.
  std::vector<proto::PlainEntry> entries_;
  std::string encoded_;
};

}  // namespace larkspan::py
