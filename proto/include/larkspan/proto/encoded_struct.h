// EncodedStruct: a reply's metadata Struct kept as the bytes it came in, checked as they are read.
//
// The client turns a reply's metadata into its own records; read from these bytes, it needs no
// Struct (a map node and a Value per entry) built on the way only to be taken apart again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

// Immutable bytes that may share one allocation with others (the metadata of every match of a
// reply, say), kept alive by whoever still views them.
using SharedChars = std::shared_ptr<const char[]>;

class EncodedStruct {
 public:
  EncodedStruct() = default;
  // The encoding of `fields`: how the tests' servers fill a reply.
  EncodedStruct(const Struct& fields);  // NOLINT: implicit, as a Struct field was filled
  // Contents in the plain form, lying within what `owner` keeps alive.
  EncodedStruct(SharedChars owner, std::string_view plain_contents)
      : owner_(std::move(owner)), bytes_(plain_contents) {}

  // The Struct's contents: the contents of every record of the field, in wire order, which
  // decode as the records merged would.
  std::string_view bytes() const { return bytes_; }
  // The Struct itself; bytes checked when read always decode.
  DecodeResult<Struct> decode() const;
  // Whether every record came in the plain form (plain_struct.h), so that the bytes are in it
  // too, with keys in any order and perhaps repeated.
  bool is_plain() const { return plain_; }
  // What keeps bytes() alive, moved out; the Struct is left with no entries.
  SharedChars take_owner() && {
    bytes_ = {};
    return std::move(owner_);
  }

  void encode_raw(FieldSink& sink) const;
  // Equal when the Structs are.
  friend bool operator==(const EncodedStruct& a, const EncodedStruct& b);

 private:
  friend DecodeResult<void> merge_value(WireType wire_type, std::optional<EncodedStruct>& message,
                                        Reader& reader, DecodeContext context);
  // `contents` after the bytes so far, in a new allocation of their own.
  void append(std::string_view contents);

  SharedChars owner_;
  std::string_view bytes_;
  bool plain_ = true;
};

// A Struct field read as merge_message reads a Struct, with the same errors, and its contents
// appended to the message's bytes.
DecodeResult<void> merge_value(WireType wire_type, std::optional<EncodedStruct>& message,
                               Reader& reader, DecodeContext context);

}  // namespace larkspan::proto
