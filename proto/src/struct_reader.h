// StructReader: Struct, Value and ListValue records read without recursion.
//
// These messages hold one another, so a reply can nest them as deep as the budget allows. Read
// the way every other message is (merge_message calling merge_field calling merge_message),
// each level would take its share of the C stack; here the records being read are frames in a
// FrameStack, read by one loop, with the errors and their contexts of that recursive reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "larkspan/common/frame_stack.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

class StructReader {
 public:
  explicit StructReader(Reader& reader) : reader_(reader) {}

  // A whole record of `message`, as merge_message reads one.
  template <class M>
  DecodeResult<void> record(M& message, WireType wire_type, DecodeContext context) {
    LARKSPAN_TRY_ASSIGN(const std::size_t limit, begin(wire_type, context));
    frames_.push(Frame{kind_of(message), &message, limit, context.enter_recursion()});
    return run(0);
  }

  // One field of `message`, whose record's fields are read with `context`, as its merge_field
  // reads one.
  template <class M>
  DecodeResult<void> field(M& message, std::uint32_t number, WireType wire_type,
                           DecodeContext context) {
    Frame& outermost = frames_.push(Frame{kind_of(message), &message, 0, context});
    if (auto read = read_field(outermost, number, wire_type); !read.ok()) {
      return fail(std::move(read).error(), 1);
    }
    return run(1);
  }

 private:
  enum class Kind : std::uint8_t { kStruct, kEntry, kValue, kList };
  using Fields = decltype(Struct::fields);

  // One record being read.
  struct Frame {
    Kind kind;
    // The message read into: a Struct, Value or ListValue; for an entry, the Struct it joins.
    void* target;
    // reader_.remaining() where the record ends.
    std::size_t limit;
    // The budget of the record's fields.
    DecodeContext inner;
    // The field being read, which names the context of an error passing through.
    std::uint32_t field = 0;
    // An entry's key and value, built where the Struct will keep them.
    Fields::node_type entry{};
  };

  static Kind kind_of(const Struct&) { return Kind::kStruct; }
  static Kind kind_of(const Value&) { return Kind::kValue; }
  static Kind kind_of(const ListValue&) { return Kind::kList; }

  // A nested record's framing checked and its length read, as merge_message does for a record
  // read with `context`: reader_.remaining() where it ends.
  DecodeResult<std::size_t> begin(WireType wire_type, DecodeContext context);
  // Reads one field of `frame`'s record, or begins the nested record it holds as a new frame.
  DecodeResult<void> read_field(Frame& frame, std::uint32_t number, WireType wire_type);
  // Begins a nested record of `kind` into `target`, within a record whose fields read with
  // `context`; `make_target` runs once the framing passed, and gives the target.
  template <class MakeTarget>
  DecodeResult<void> open(Kind kind, WireType wire_type, DecodeContext context,
                          MakeTarget&& make_target) {
    LARKSPAN_TRY_ASSIGN(const std::size_t limit, begin(wire_type, context));
    Frame frame{kind, nullptr, limit, context.enter_recursion()};
    frame.target = make_target(frame);
    frames_.push(std::move(frame));
    return Ok{};
  }
  // Reads until only `floor` frames are left.
  DecodeResult<void> run(std::size_t floor);
  // The record of frames_.top() is read: an entry joins its Struct.
  void close();
  // `error` leaves the innermost of the outermost `frames` frames, then each around it, each
  // adding the context of the field it was reading.
  Err<DecodeError> fail(DecodeError error, std::size_t frames);

  Reader& reader_;
  FrameStack<Frame, 8> frames_;
};

}  // namespace larkspan::proto
