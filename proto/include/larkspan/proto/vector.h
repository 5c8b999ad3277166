// proto::Vector and proto::SparseValues, used in requests and replies alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

struct SparseValues {
  static constexpr std::string_view kName = "SparseValues";
  static constexpr std::uint32_t kIndices = 1;
  static constexpr std::uint32_t kValues = 2;

  std::vector<std::uint32_t> indices;
  std::vector<float> values;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<SparseValues> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const SparseValues&) const = default;
};

struct Vector {
  static constexpr std::string_view kName = "Vector";
  static constexpr std::uint32_t kId = 1;
  static constexpr std::uint32_t kValues = 2;
  static constexpr std::uint32_t kMetadata = 3;
  static constexpr std::uint32_t kSparseValues = 4;

  std::string id;
  std::vector<float> values;
  std::optional<Struct> metadata;
  std::optional<SparseValues> sparse_values;

  void encode_raw(FieldSink& sink) const;
  std::size_t encoded_len() const;
  void encode(std::vector<std::uint8_t>& out) const;
  DecodeResult<void> merge_field(std::uint32_t number, WireType wire_type, Reader& reader,
                                 DecodeContext context);
  static DecodeResult<Vector> decode(std::span<const std::uint8_t> bytes);
  bool operator==(const Vector&) const = default;
};

// The parts of a SparseValues, borrowed from wherever they live.
struct SparseView {
  std::span<const std::uint32_t> indices;
  std::span<const float> values;
};

// The fields of a SparseValues from its parts.
void write_sparse_values_fields(FieldSink& sink, SparseView sparse);

// Packed floats that are written straight into the output (see FieldSink::packed_floats).
struct FloatsFiller {
  std::size_t count = 0;
  FunctionRef<void(std::uint8_t* out)> fill;
};

// The fields of a proto::Vector from its parts, in field order. `write_metadata`, when not
// empty, writes the contents of the metadata Struct (begin_struct_entry ... end_struct_entry per
// entry); a metadata Struct is written, possibly empty, exactly when it is given. `sparse` is
// written when given, possibly with empty lists.
void write_vector_fields(FieldSink& sink, std::string_view id, std::span<const float> values,
                         FieldWriter write_metadata, const SparseView* sparse);
// The same with the values written by a filler.
void write_vector_fields(FieldSink& sink, std::string_view id, FloatsFiller values,
                         FieldWriter write_metadata, const SparseView* sparse);

}  // namespace larkspan::proto
