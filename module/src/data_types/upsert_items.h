// UpsertItems: the `vectors` argument of an upsert read item by item, each item converted and
// encoded into the request at once, so that no converted copy of the whole list is ever held.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "data_types/flat_metadata.h"
#include "larkspan/module/data_types/upsert_record.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/proto/upsert_encoder.h"

namespace larkspan::py {

class UpsertItems {
 public:
  // Reads every item as UpsertRecord::extract does, in order; fails only as that reading of the
  // list fails (a str, not a sequence, an iteration error) or with an exception of the caller's
  // code that is no form mismatch, raised while an item is read or converted. Items after the
  // first one that does not convert are read but not converted.
  static PyResult<UpsertItems> read(PyObject* vectors);

  // The error of the first item that did not convert (naming its position, counted from 0), or
  // the request with `namespace_`.
  SdkResult<proto::EncodedUpsert> finish(std::string_view namespace_) &&;

 private:
  UpsertItems(std::size_t expected_vectors, std::size_t least_size)
      : encoder_(expected_vectors, least_size) {}

  PyResult<void> add(PyObject* item);
  // A tuple of two or three elements, read as UpsertRecord::extract reads it but without a
  // record: a float buffer goes straight into the request, other values through one reused
  // room. False (nothing read that has effects) when the id is not a str: the item is then read
  // as any other.
  PyResult<bool> add_tuple(PyObject* item, std::size_t position);
  // Reads a tuple's values and begins its vector with them and the id; the reading's failure,
  // with nothing begun, when they do not convert.
  PyResult<void> begin_vector(std::string_view id, PyObject* values);
  void fail_as_other(PyObject* item, std::size_t position);

  proto::UpsertRequestEncoder encoder_;
  std::size_t position_ = 0;
  // The first failure: an item of no known shape, whose error text is made only when it is
  // reported, or the error of a dict item.
  std::optional<UpsertRecord> unconverted_;
  std::size_t unconverted_position_ = 0;
  std::optional<SdkError> failure_;
  std::vector<float> values_room_;
  FlatMetadata flat_metadata_;
};

}  // namespace larkspan::py
