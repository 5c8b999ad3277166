// StructReader: the loop over the records being read, and what each field of each does.
#include "struct_reader.h"

#include <utility>

namespace larkspan::proto {
namespace {

// The member of the oneof that `number` selects, kept when already set (so that a repeated
// member merges), else a fresh default that replaces the kind only once read in full.
template <class T, class Merge>
DecodeResult<void> merge_kind(Value::Kind& kind, Merge&& merge) {
  if (T* current = std::get_if<T>(&kind)) return merge(*current);
  T fresh{};
  LARKSPAN_TRY(merge(fresh));
  kind = std::move(fresh);
  return Ok{};
}

DecodeResult<void> merge_leaf_kind(Value::Kind& kind, std::uint32_t number, WireType wire_type,
                                   Reader& reader) {
  switch (number) {
    case Value::kNullValue:
      return merge_kind<NullValue>(kind, [&](NullValue& value) -> DecodeResult<void> {
        auto raw = static_cast<std::int32_t>(value);
        LARKSPAN_TRY(merge_int32(wire_type, raw, reader));
        value = static_cast<NullValue>(raw);
        return Ok{};
      });
    case Value::kNumberValue:
      return merge_kind<double>(
          kind, [&](double& value) { return merge_double(wire_type, value, reader); });
    case Value::kStringValue:
      return merge_kind<std::string>(
          kind, [&](std::string& value) { return merge_string(wire_type, value, reader); });
    default:
      return merge_kind<bool>(kind,
                              [&](bool& value) { return merge_bool(wire_type, value, reader); });
  }
}

// The kind a nested record is read into: the one already set when it is of that type (so that
// a repeated member merges), else a fresh one.
template <class T>
T* nested_kind(Value::Kind& kind) {
  if (T* current = std::get_if<T>(&kind)) return current;
  return &kind.emplace<T>();
}

}  // namespace

DecodeResult<std::size_t> StructReader::begin(WireType wire_type, DecodeContext context) {
  LARKSPAN_TRY(check_wire_type(WireType::kLengthDelimited, wire_type));
  LARKSPAN_TRY(context.check_budget());
  LARKSPAN_TRY_ASSIGN(const std::uint64_t length, reader_.varint());
  const std::size_t remaining = reader_.remaining();
  if (length > remaining) return err(decode_errors::buffer_underflow());
  return remaining - static_cast<std::size_t>(length);
}

DecodeResult<void> StructReader::read_field(Frame& frame, std::uint32_t number,
                                            WireType wire_type) {
  frame.field = number;
  switch (frame.kind) {
    case Kind::kStruct:
      if (number != Struct::kFields) break;
      // An entry's key and value start empty and join the Struct once read, replacing the
      // value of a key already there.
      return open(Kind::kEntry, wire_type, frame.inner, [&frame](Frame& entry) {
        Fields scratch;
        entry.entry = scratch.extract(scratch.emplace().first);
        return frame.target;
      });
    case Kind::kEntry:
      if (number == 1) return merge_string(wire_type, frame.entry.key(), reader_);
      if (number != 2) break;
      return open(Kind::kValue, wire_type, frame.inner,
                  [&frame](Frame&) -> void* { return &frame.entry.mapped(); });
    case Kind::kValue: {
      Value::Kind& kind = static_cast<Value*>(frame.target)->kind;
      if (number == Value::kStructValue) {
        return open(Kind::kStruct, wire_type, frame.inner,
                    [&kind](Frame&) -> void* { return nested_kind<Struct>(kind); });
      }
      if (number == Value::kListValue) {
        return open(Kind::kList, wire_type, frame.inner,
                    [&kind](Frame&) -> void* { return nested_kind<ListValue>(kind); });
      }
      if (number < Value::kNullValue || number > Value::kListValue) break;
      return merge_leaf_kind(kind, number, wire_type, reader_);
    }
    case Kind::kList:
      if (number != ListValue::kValues) break;
      return open(Kind::kValue, wire_type, frame.inner, [&frame](Frame&) -> void* {
        return &static_cast<ListValue*>(frame.target)->values.emplace_back();
      });
  }
  return skip_field(wire_type, number, reader_, frame.inner);
}

DecodeResult<void> StructReader::run(std::size_t floor) {
  while (frames_.size() > floor) {
    Frame& frame = frames_.top();
    if (reader_.remaining() > frame.limit) {
      // A key that does not read fails the record, outside any of its fields.
      auto key = decode_key(reader_);
      if (!key.ok()) return fail(std::move(key).error(), frames_.size() - 1);
      auto read = read_field(frame, key.value().number, key.value().wire_type);
      if (!read.ok()) return fail(std::move(read).error(), frames_.size());
      continue;
    }
    // Contents that ran past the record fail the field that holds it.
    if (reader_.remaining() != frame.limit) {
      return fail(decode_errors::delimited_length_exceeded(), frames_.size() - 1);
    }
    close();
  }
  return Ok{};
}

void StructReader::close() {
  Frame& frame = frames_.top();
  if (frame.kind == Kind::kEntry) {
    Fields& fields = static_cast<Struct*>(frame.target)->fields;
    auto inserted = fields.insert(std::move(frame.entry));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
  }
  frames_.pop();
}

Err<DecodeError> StructReader::fail(DecodeError error, std::size_t frames) {
  for (std::size_t depth = frames; depth-- > 0;) {
    const Frame& frame = frames_.at(depth);
    switch (frame.kind) {
      case Kind::kStruct:
        if (frame.field == Struct::kFields) error.push(Struct::kName, "fields");
        break;
      case Kind::kValue:
        if (frame.field >= Value::kNullValue && frame.field <= Value::kListValue) {
          error.push(Value::kName, "kind");
        }
        break;
      case Kind::kList:
        if (frame.field == ListValue::kValues) error.push(ListValue::kName, "values");
        break;
      case Kind::kEntry:
        break;
    }
  }
  return err(std::move(error));
}

}  // namespace larkspan::proto
