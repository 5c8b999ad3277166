// UpsertRequestEncoder: an UpsertRequest built one vector at a time, straight into the buffer
// that the transport sends, so that no other copy of the vectors needs to exist meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "larkspan/proto/field_sink.h"

namespace larkspan::proto {

// An encoded UpsertRequest: the message from kRequestHeadroom on (see request_buffer.h).
struct EncodedUpsert {
  std::string buffer;
  std::size_t vector_count = 0;
};

class UpsertRequestEncoder {
 public:
  // `expected_vectors`: how many vectors will probably come (0 when unknown). `least_size`: a
  // size that their encoding surely reaches (0 when unknown). The buffer is sized once, as if
  // every vector expected were as large as the first, but never beyond twice `least_size`: a
  // first vector far larger than the others cannot make it absurdly large.
  UpsertRequestEncoder(std::size_t expected_vectors, std::size_t least_size);

  // Appends one element of `vectors`: `write_fields` writes the fields of one proto::Vector
  // (see write_vector_fields) and runs twice, once to measure and once to write.
  void add_vector(FieldWriter write_fields);
  // The same in two steps, for a vector whose first fields must be written before the rest are
  // known: `first_fields` at once, then `more_fields` (may be empty), which follow them in the
  // vector. Nothing else is added in between; a vector begun and never ended leaves the
  // encoder fit only to be dropped.
  void begin_vector(FieldWriter first_fields);
  void end_vector(FieldWriter more_fields);
  std::size_t vector_count() const { return encoded_.vector_count; }

  // Appends the namespace and hands the request over.
  EncodedUpsert finish(std::string_view namespace_) &&;

 private:
  // Room for `size` more bytes now. When the buffer grows, or when `plan`, also room for the
  // vectors still expected after the current one, each taken as `typical` bytes (0: unknown).
  void make_room(std::size_t size, std::size_t typical, bool plan);
  // The room to keep after the first `needed` bytes for what is still to come; `whole` tells
  // whether that is the whole estimate, neither cut nor missing.
  std::size_t room_ahead(std::size_t needed, std::size_t typical, bool& whole) const;
  void grow_to(std::size_t room);

  EncodedUpsert encoded_;
  std::size_t expected_vectors_;
  std::size_t least_size_;
  FieldSink sink_;  // reused for every vector
  // The vector begun and not yet ended: where its length is, and the length written there.
  std::size_t open_length_at_ = 0;
  std::size_t open_length_ = 0;
  std::size_t typical_ = 0;  // the size of the last vector ended
};

}  // namespace larkspan::proto
