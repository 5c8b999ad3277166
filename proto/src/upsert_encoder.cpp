// The incremental UpsertRequest encoder and the sizing of its buffer.
#include "larkspan/proto/upsert_encoder.h"

#include <algorithm>

#include "larkspan/proto/request_buffer.h"
#include "larkspan/proto/requests.h"

namespace larkspan::proto {
namespace {

// Room left after the vectors for the namespace field, so that a usual namespace needs no
// second allocation.
constexpr std::size_t kTailRoom = 128;

}  // namespace

UpsertRequestEncoder::UpsertRequestEncoder(std::size_t expected_vectors)
    : encoded_{new_request_buffer(0), 0}, expected_vectors_(expected_vectors) {}

void UpsertRequestEncoder::make_room(std::size_t size, std::size_t later, bool foreseen) {
  std::string& buffer = encoded_.buffer;
  const std::size_t needed = buffer.size() + size;
  if (needed <= buffer.capacity()) return;
  std::size_t room = needed + later;
  // Growth beyond what was foreseen is by half again at least, so many vectors stay linear.
  if (!foreseen) room = std::max(room, buffer.capacity() + buffer.capacity() / 2);
  // A string's own growth at least doubles; a fresh one reserves exactly.
  std::string grown;
  grown.reserve(room);
  grown.append(buffer);
  buffer.swap(grown);
}

void UpsertRequestEncoder::add_vector(FieldWriter write_fields) {
  const auto write = [&](FieldSink& sink) {
    sink.begin_message(UpsertRequest::kVectors);
    write_fields(sink);
    sink.end_message();
  };
  sink_.restart();
  write(sink_);
  const std::size_t size = sink_.measured_size();
  const std::size_t count = vector_count();
  if (count < expected_vectors_) {
    // As if every vector still expected were as large as this one, and a quarter more: later
    // ids and metadata are often a little longer, and room never written costs no memory in a
    // buffer this large (its pages are never touched).
    const std::size_t rest = size * (expected_vectors_ - count - 1);
    make_room(size, rest + rest / 4 + kTailRoom, true);
  } else {
    make_room(size, kTailRoom, count == 0);
  }
  sink_.start_writing(encoded_.buffer);
  write(sink_);
  ++encoded_.vector_count;
}

EncodedUpsert UpsertRequestEncoder::finish(std::string_view namespace_) && {
  const auto write = [&](FieldSink& sink) {
    sink.string_field(UpsertRequest::kNamespace, namespace_);
  };
  FieldSink sink;
  write(sink);
  // The last bytes: exactly what is missing, if anything.
  make_room(sink.measured_size(), 0, true);
  sink.start_writing(encoded_.buffer);
  write(sink);
  return std::move(encoded_);
}

}  // namespace larkspan::proto
