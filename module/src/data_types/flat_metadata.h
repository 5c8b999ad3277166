// Metadata whose values are all plain (str, bool, float, int), read from an exact dict with no
// code of the caller's run, and written into a request without a tree built on the way.
#pragma once

#include <string_view>
#include <vector>

#include "larkspan/binding/py_ref.h"
#include "larkspan/proto/field_sink.h"

namespace larkspan::py {

class FlatMetadata {
 public:
  // Reads `object` when it is an exact dict of exact str keys and plain values, each as
  // PyMetadataMap::extract reads it; false, with nothing pending, for anything else, which
  // PyMetadataMap then reads. The entries borrow their texts from the dict's objects: they are
  // written before any code of the caller's runs.
  bool read(PyObject* object);
  // The fields of a Struct with the entries read, in ascending key order as a MetadataMap
  // writes them.
  void write_fields(proto::FieldSink& sink) const;

 private:
  struct Entry {
    enum class Kind { kString, kBool, kNumber };
    std::string_view key;
    Kind kind = Kind::kString;
    std::string_view text;
    double number = 0;
  };
  static bool read_value(PyObject* value, Entry& entry);

  std::vector<Entry> entries_;  // room kept for the next dict
};

}  // namespace larkspan::py
