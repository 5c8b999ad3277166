// EncodedStruct: a reply's metadata Struct kept as the bytes it came in, checked as they are read.
//
// The client turns a reply's metadata into its own records; read from these bytes, it needs no
// Struct (a map node and a Value per entry) built on the way only to be taken apart again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

class EncodedStruct {
 public:
  EncodedStruct() = default;
  // The encoding of `fields`: how the tests' servers fill a reply.
  EncodedStruct(const Struct& fields);  // NOLINT: implicit, as a Struct field was filled

  // The Struct's contents: the contents of every record of the field, in wire order, which
  // decode as the records merged would.
  std::string_view bytes() const { return bytes_; }
  // The Struct itself; bytes checked when read always decode.
  DecodeResult<Struct> decode() const;
  // Whether every record came in the plain form (plain_struct.h), so that the bytes are in it
  // too, with keys in any order and perhaps repeated.
  bool is_plain() const { return plain_; }
  // The bytes, moved out; the Struct is left with no entries.
  std::string take_bytes() && { return std::move(bytes_); }

  void encode_raw(FieldSink& sink) const;
  // Equal when the Structs are.
  friend bool operator==(const EncodedStruct& a, const EncodedStruct& b);

 private:
  friend DecodeResult<void> merge_value(WireType wire_type, std::optional<EncodedStruct>& message,
                                        Reader& reader, DecodeContext context);
  std::string bytes_;
  bool plain_ = true;
};

// A Struct field read as merge_message reads a Struct, with the same errors, and its contents
// appended to the message's bytes.
DecodeResult<void> merge_value(WireType wire_type, std::optional<EncodedStruct>& message,
                               Reader& reader, DecodeContext context);

}  // namespace larkspan::proto
