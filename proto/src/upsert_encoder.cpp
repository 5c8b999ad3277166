// The incremental UpsertRequest encoder and the sizing of its buffer.
#include "larkspan/proto/upsert_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "larkspan/proto/request_buffer.h"
#include "larkspan/proto/requests.h"
#include "larkspan/proto/wire.h"

namespace larkspan::proto {
namespace {

// Room left after the vectors for the namespace field, so that a usual namespace needs no
// second allocation.
constexpr std::size_t kTailRoom = 128;

constexpr std::size_t kMaxVarintSize = 10;

void append_varint(std::string& out, std::uint64_t value) {
  std::uint8_t bytes[kMaxVarintSize];
  out.append(reinterpret_cast<const char*>(bytes), put_varint(bytes, value));
}

}  // namespace

UpsertRequestEncoder::UpsertRequestEncoder(std::size_t expected_vectors, std::size_t least_size)
    : encoded_{new_request_buffer(0), 0},
      expected_vectors_(expected_vectors),
      least_size_(least_size) {}

std::size_t UpsertRequestEncoder::room_ahead(std::size_t needed, std::size_t typical,
                                             bool& whole) const {
  const std::size_t count = vector_count();
  const std::size_t later = expected_vectors_ > count + 1 ? expected_vectors_ - count - 1 : 0;
  whole = count < expected_vectors_ && (later == 0 || typical > 0);
  if (later == 0 || typical == 0) return kTailRoom;
  // As if every vector still expected were as large as `typical`, and a quarter more: later ids
  // and metadata are often a little longer, and room never written costs no memory in a buffer
  // this large (its pages are never touched). But never beyond twice what the vectors surely
  // take: the room is then cut there, and growth past it is by half again.
  const std::size_t ceiling = kRequestHeadroom + 2 * least_size_;
  const std::size_t allowed = ceiling > needed ? ceiling - needed : 0;
  if (typical > allowed / later) {
    whole = false;
    return allowed + kTailRoom;
  }
  const std::size_t rest = typical * later;
  return std::min(rest + rest / 4, allowed) + kTailRoom;
}

void UpsertRequestEncoder::make_room(std::size_t size, std::size_t typical, bool plan) {
  const std::string& buffer = encoded_.buffer;
  const std::size_t needed = buffer.size() + size;
  bool whole = false;
  const std::size_t ahead = room_ahead(needed, typical, whole);
  if (needed + (plan ? ahead : 0) <= buffer.capacity()) return;
  std::size_t room = needed + ahead;
  // Growth beyond the estimate is by half again at least, so many vectors stay linear.
  if (!whole) room = std::max(room, buffer.capacity() + buffer.capacity() / 2);
  grow_to(room);
}

void UpsertRequestEncoder::grow_to(std::size_t room) {
  // A string's own growth at least doubles; a fresh one reserves exactly.
  std::string grown;
  grown.reserve(room);
  grown.append(encoded_.buffer);
  encoded_.buffer.swap(grown);
}

void UpsertRequestEncoder::add_vector(FieldWriter write_fields) {
  begin_vector(write_fields);
  end_vector(FieldWriter());
}

void UpsertRequestEncoder::begin_vector(FieldWriter first_fields) {
  sink_.restart();
  first_fields(sink_);
  const std::size_t length = sink_.measured_size();
  const std::size_t size = key_size(UpsertRequest::kVectors) + varint_size(length) + length;
  make_room(size, typical_, false);
  std::string& buffer = encoded_.buffer;
  append_varint(buffer, make_key(UpsertRequest::kVectors, WireType::kLengthDelimited));
  open_length_at_ = buffer.size();
  open_length_ = length;
  append_varint(buffer, length);
  sink_.start_writing(buffer);
  first_fields(sink_);
}

void UpsertRequestEncoder::end_vector(FieldWriter more_fields) {
  std::size_t more = 0;
  if (more_fields) {
    sink_.restart();
    more_fields(sink_);
    more = sink_.measured_size();
  }
  const std::size_t length = open_length_ + more;
  const std::size_t written_prefix = varint_size(open_length_);
  const std::size_t prefix = varint_size(length);
  typical_ = key_size(UpsertRequest::kVectors) + prefix + length;
  // The first vector sets the size of the buffer, once the whole of it is known: until then the
  // buffer holds just what it needs.
  make_room(prefix - written_prefix + more, typical_, vector_count() == 0);
  std::string& buffer = encoded_.buffer;
  // A longer length moves the fields already written up (rarely: only across a power of 128).
  if (prefix > written_prefix) {
    buffer.insert(open_length_at_ + written_prefix, prefix - written_prefix, '\0');
  }
  std::uint8_t bytes[kMaxVarintSize];
  put_varint(bytes, length);
  std::memcpy(buffer.data() + open_length_at_, bytes, prefix);
  if (more_fields) {
    sink_.start_writing(buffer);
    more_fields(sink_);
  }
  ++encoded_.vector_count;
}

EncodedUpsert UpsertRequestEncoder::finish(std::string_view namespace_) && {
  const auto write = [&](FieldSink& sink) {
    sink.string_field(UpsertRequest::kNamespace, namespace_);
  };
  FieldSink sink;
  write(sink);
  // The last bytes: exactly what is missing, if anything.
  const std::size_t needed = encoded_.buffer.size() + sink.measured_size();
  if (needed > encoded_.buffer.capacity()) grow_to(needed);
  sink.start_writing(encoded_.buffer);
  write(sink);
  return std::move(encoded_);
}

}  // namespace larkspan::proto
