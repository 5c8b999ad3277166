// proto::Vector and proto::SparseValues, used in requests and replies alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkspan/proto/field_sink.h"
#include "larkspan/proto/field_table.h"
#include "larkspan/proto/reader.h"
#include "larkspan/proto/struct.h"

namespace larkspan::proto {

struct SparseValues {
  static constexpr std::string_view kName = "SparseValues";
  static constexpr std::uint32_t kIndices = 1;
  static constexpr std::uint32_t kValues = 2;

  std::vector<std::uint32_t> indices;
  std::vector<float> values;

  static constexpr auto fields() {
    return std::tuple{Field{kIndices, "indices", &SparseValues::indices},
                      Field{kValues, "values", &SparseValues::values}};
  }
  // Written as the upsert from records writes sparse values (write_vector_fields).
  void encode_raw(FieldSink& sink) const;
  LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(SparseValues)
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

  static constexpr auto fields() {
    return std::tuple{Field{kId, "id", &Vector::id}, Field{kValues, "values", &Vector::values},
                      Field{kMetadata, "metadata", &Vector::metadata},
                      Field{kSparseValues, "sparse_values", &Vector::sparse_values}};
  }
  // Through write_vector_fields, which the upsert written from records shares.
  void encode_raw(FieldSink& sink) const;
  LARKSPAN_PROTO_TABLE_DECODED_MESSAGE(Vector)
};

// The parts of a SparseValues, borrowed from wherever they live.
struct SparseView {
  std::span<const std::uint32_t> indices;
  std::span<const float> values;
};

// Packed floats that are written straight into the output (see FieldSink::packed_floats).
struct FloatsFiller {
  std::size_t count = 0;
  FunctionRef<void(std::uint8_t* out)> fill;
  // When set: bytes that the output takes as they lie first, for `fill` to correct in place.
  const std::uint8_t* as_is = nullptr;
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
// Of those, the fields that follow the values, for a vector written in two steps (see
// UpsertRequestEncoder::begin_vector): write_vector_fields with no metadata and no sparse values,
// then these.
void write_vector_fields_after_values(FieldSink& sink, FieldWriter write_metadata,
                                      const SparseView* sparse);
// The same with the metadata Struct's contents already encoded, and no sparse values.
void write_vector_fields_after_values(FieldSink& sink, std::string_view encoded_metadata);

}  // namespace larkspan::proto
