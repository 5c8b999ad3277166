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
  // `expected_vectors`: how many vectors will probably come, to size the buffer once from the
  // first one (0 when unknown).
  explicit UpsertRequestEncoder(std::size_t expected_vectors);

  // Appends one element of `vectors`: `write_fields` writes the fields of one proto::Vector
  // (see write_vector_fields) and runs twice, once to measure and once to write.
  void add_vector(FieldWriter write_fields);
  std::size_t vector_count() const { return encoded_.vector_count; }

  // Appends the namespace and hands the request over.
  EncodedUpsert finish(std::string_view namespace_) &&;

 private:
  // Room for `size` more bytes now and about `later` bytes after them. Unless `foreseen` (the
  // bytes are within an estimate), growth is by half again at least.
  void make_room(std::size_t size, std::size_t later, bool foreseen);

  EncodedUpsert encoded_;
  std::size_t expected_vectors_;
  FieldSink sink_;  // reused for every vector
};

}  // namespace larkspan::proto
