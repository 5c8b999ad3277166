// UpsertRecord: one item of an upsert as read from Python, and its conversion into a Vector.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan {

class UpsertRecord {
 public:
  // A deep copy of a Vector object's record.
  struct VectorObject {
    larkspan::Vector vector;
  };
  struct TwoTuple {
    std::string id;
    std::vector<float> values;
  };
  struct ThreeTuple {
    std::string id;
    std::vector<float> values;
    MetadataMap metadata;
  };
  // The caller's objects, held (not borrowed) so that code run while converting earlier items
  // cannot free them; a record lives only within the call that read it, under the GIL.
  struct Dict {
    PyRef dict;
  };
  struct Other {
    PyRef object;
  };

  // In the order in which reading tries them.
  using Variant = std::variant<VectorObject, TwoTuple, ThreeTuple, Dict, Other>;

  // Tries VectorObject, TwoTuple, ThreeTuple, Dict, then Other, which takes anything. A shape's
  // form mismatch only moves on to the next shape; any other exception (an interrupt in the
  // caller's __float__ or __len__) fails the reading unchanged. `item` is borrowed and must stay
  // alive during the call.
  static PyResult<UpsertRecord> extract(PyObject* item);
  // The record of an item of no known shape.
  static UpsertRecord other(PyObject* item);
  // The `vectors` argument: a sequence (not a str) of items, each read with extract.
  static PyResult<std::vector<UpsertRecord>> extract_all(PyObject* vectors);

  // The item as a Vector; refusals name `position` (counted from 0).
  ReadResult<larkspan::Vector> to_vector(std::size_t position) &&;
  // Every record in order; the first error ends the conversion.
  static ReadResult<std::vector<larkspan::Vector>> to_vectors(std::vector<UpsertRecord> records);

  const Variant& variant() const { return variant_; }

 private:
  explicit UpsertRecord(Variant variant) : variant_(std::move(variant)) {}

  Variant variant_;
};

}  // namespace larkspan
