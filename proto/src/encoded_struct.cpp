// EncodedStruct: checked on reading, decoded on demand.
#include "larkspan/proto/encoded_struct.h"

#include <cstring>

#include "larkspan/proto/message_codec.h"
#include "larkspan/proto/plain_struct.h"

namespace larkspan::proto {
namespace {

// The record's contents when they are in the plain form, read past; otherwise nothing read.
std::optional<std::string_view> plain_record(WireType wire_type, Reader& reader,
                                             DecodeContext context) {
  if (wire_type != WireType::kLengthDelimited) return std::nullopt;
  Reader probe = reader;
  auto length = probe.varint();
  if (!length.ok()) return std::nullopt;
  auto start = probe.take(length.value());
  if (!start.ok()) return std::nullopt;
  const std::string_view contents(reinterpret_cast<const char*>(start.value()),
                                  static_cast<std::size_t>(length.value()));
  if (!is_plain_struct(contents, context)) return std::nullopt;
  reader = probe;
  return contents;
}

}  // namespace

// Not known to be plain: a Struct may hold nulls.
EncodedStruct::EncodedStruct(const Struct& fields) : plain_(false) {
  std::string encoded;
  encode_fields(encoded, [&](FieldSink& sink) { fields.encode_raw(sink); });
  append(encoded);
}

void EncodedStruct::append(std::string_view contents) {
  if (contents.empty()) return;
  const std::size_t size = bytes_.size() + contents.size();
  std::shared_ptr<char[]> joined = std::make_shared_for_overwrite<char[]>(size);
  if (!bytes_.empty()) std::memcpy(joined.get(), bytes_.data(), bytes_.size());
  std::memcpy(joined.get() + bytes_.size(), contents.data(), contents.size());
  bytes_ = std::string_view(joined.get(), size);
  owner_ = std::move(joined);
}

DecodeResult<Struct> EncodedStruct::decode() const {
  return Struct::decode(as_bytes(bytes_));
}

void EncodedStruct::encode_raw(FieldSink& sink) const {
  sink.raw_bytes(bytes_);
}

bool operator==(const EncodedStruct& a, const EncodedStruct& b) {
  if (a.bytes_ == b.bytes_) return true;
  auto first = a.decode();
  auto second = b.decode();
  return first.ok() && second.ok() && first.value() == second.value();
}

DecodeResult<void> merge_value(WireType wire_type, std::optional<EncodedStruct>& message,
                               Reader& reader, DecodeContext context) {
  std::optional<std::string_view> contents = plain_record(wire_type, reader, context);
  const bool plain = contents.has_value();
  if (!contents) {
    // Any other form, read into a Struct that is dropped: the Struct reader gives every error.
    const std::uint8_t* record = reader.position();
    Struct read;
    LARKSPAN_TRY(merge_message(wire_type, read, reader, context));
    // Past the length prefix, which the check read already.
    Reader rest(std::span<const std::uint8_t>(record, reader.position()));
    LARKSPAN_TRY(rest.varint());
    contents.emplace(reinterpret_cast<const char*>(rest.position()), rest.remaining());
  }
  if (!message) message.emplace();
  message->append(*contents);
  message->plain_ = message->plain_ && plain;
  return Ok{};
}

}  // namespace larkspan::proto
