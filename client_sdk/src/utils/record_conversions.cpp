// Records to messages and back; metadata trees are rebuilt entry by entry.
#include "larkspan/client_sdk/utils/record_conversions.h"

#include <utility>

#include "plain_metadata.h"

namespace larkspan::conversions {
namespace {

SdkError::UnsupportedMetadataValue* as_unsupported(SdkError& error) {
  return error.get_if<SdkError::UnsupportedMetadataValue>();
}

// The refusal of an inner value, named from the innermost outwards.
SdkError within(SdkError error, const char* container) {
  if (auto* unsupported = as_unsupported(error)) unsupported->description += container;
  return error;
}

proto::Value::Kind metadata_value_to_proto(MetadataValue value);

struct ValueToProto {
  proto::Value::Kind operator()(MetadataValue::StringVal& v) const { return std::move(v.value); }
  proto::Value::Kind operator()(MetadataValue::BoolVal& v) const { return v.value; }
  proto::Value::Kind operator()(MetadataValue::NumberVal& v) const { return v.value; }
  proto::Value::Kind operator()(MetadataValue::ListVal& v) const {
    proto::ListValue list;
    list.values.reserve(v.value.size());
    for (auto& element : v.value) {
      list.values.push_back(proto::Value{metadata_value_to_proto(std::move(element))});
    }
    return list;
  }
  proto::Value::Kind operator()(MetadataValue::DictVal& v) const {
    return metadata_to_struct(std::move(v.value));
  }
};

proto::Value::Kind metadata_value_to_proto(MetadataValue value) {
  return std::visit(ValueToProto{}, value.variant());
}

}  // namespace

proto::Struct metadata_to_struct(MetadataMap map) {
  proto::Struct out;
  for (auto it = map.begin(); it != map.end();) {
    auto node = map.extract(it++);
    out.fields.emplace_hint(out.fields.end(), std::move(node.key()),
                            proto::Value{metadata_value_to_proto(std::move(node.mapped()))});
  }
  return out;
}

proto::SparseValues sparse_values_to_proto(SparseValues sparse) {
  proto::SparseValues out;
  out.indices = std::move(sparse.indices);
  out.values = std::move(sparse.values);
  return out;
}

namespace {

using ProtoFields = decltype(proto::Struct::fields);

SdkResult<MetadataValue> take_metadata_value(proto::Value& value);

// Each entry is taken out of `fields` (its key moved, its node freed) before its converted twin
// is made, so that the allocator hands the freed node straight back; `on_error(key, error)` gives
// the error for an entry that has no metadata form.
template <class OnError>
SdkResult<MetadataMap> take_metadata_map(ProtoFields& fields, OnError&& on_error) {
  MetadataMap out;
  while (!fields.empty()) {
    auto node = fields.extract(fields.begin());
    std::string key = std::move(node.key());
    auto converted = take_metadata_value(node.mapped());
    node = {};
    if (!converted.ok()) return err(on_error(key, std::move(converted).error()));
    out.emplace_hint(out.end(), std::move(key), std::move(converted).value());
  }
  return out;
}

SdkResult<MetadataValue> take_metadata_value(proto::Value& value) {
  auto& kind = value.kind;
  if (std::holds_alternative<std::monostate>(kind)) {
    return err(SdkError::UnsupportedMetadataValue{"empty"});
  }
  if (std::holds_alternative<proto::NullValue>(kind)) {
    return err(SdkError::UnsupportedMetadataValue{"None"});
  }
  if (auto* number = std::get_if<double>(&kind))
    return MetadataValue(MetadataValue::NumberVal{*number});
  if (auto* text = std::get_if<std::string>(&kind)) {
    return MetadataValue(MetadataValue::StringVal{std::move(*text)});
  }
  if (auto* flag = std::get_if<bool>(&kind)) return MetadataValue(MetadataValue::BoolVal{*flag});
  if (auto* list = std::get_if<proto::ListValue>(&kind)) {
    MetadataValue::ListVal out;
    out.value.reserve(list->values.size());
    for (auto& element : list->values) {
      auto converted = take_metadata_value(element);
      if (!converted.ok()) return err(within(std::move(converted).error(), " value in a list"));
      out.value.push_back(std::move(converted).value());
    }
    return MetadataValue(std::move(out));
  }
  LARKSPAN_TRY_ASSIGN(
      MetadataMap map,
      take_metadata_map(std::get<proto::Struct>(kind).fields, [](const std::string&, SdkError e) {
        return within(std::move(e), " value in a dict");
      }));
  return MetadataValue(MetadataValue::DictVal{std::move(map)});
}

SdkResult<MetadataMap> take_metadata(proto::Struct& fields) {
  return take_metadata_map(fields.fields, [](std::string& key, SdkError error) -> SdkError {
    if (auto* unsupported = as_unsupported(error)) {
      return SdkError::UnsupportedMetadataValueForKey{std::move(key),
                                                      std::move(unsupported->description)};
    }
    return error;
  });
}

// Straight from the bytes in the common form; any other form through the Struct that the
// decoder makes of them, so that merged forms and refusals come out as for every Struct.
SdkResult<MetadataMap> take_metadata(const proto::EncodedStruct& metadata) {
  if (auto plain = read_plain_metadata(metadata.bytes())) return std::move(*plain);
  auto decoded = metadata.decode();
  // Not met: the bytes were checked as the reply was decoded.
  if (!decoded.ok()) return err(SdkError(grpc::Status::internal(decoded.error().to_string())));
  return take_metadata(decoded.value());
}

SparseValues sparse_values_from_proto(proto::SparseValues sparse) {
  return SparseValues{std::move(sparse.indices), std::move(sparse.values)};
}

}  // namespace

SdkResult<Vector> proto_vector_to_vector(proto::Vector vector) {
  Vector out;
  if (vector.metadata) {
    LARKSPAN_TRY_ASSIGN(out.metadata, take_metadata(*vector.metadata));
  }
  out.id = std::move(vector.id);
  out.values = std::move(vector.values);
  if (vector.sparse_values)
    out.sparse_values = sparse_values_from_proto(std::move(*vector.sparse_values));
  return out;
}

SdkResult<void> take_query_result(proto::ScoredVector& match, QueryResult& out) {
  if (match.metadata) {
    LARKSPAN_TRY_ASSIGN(out.metadata, take_metadata(*match.metadata));
  }
  out.id = std::move(match.id);
  out.score = match.score;
  if (!match.values.empty()) out.values = std::move(match.values);
  if (match.sparse_values)
    out.sparse_values = sparse_values_from_proto(std::move(*match.sparse_values));
  return Ok{};
}

}  // namespace larkspan::conversions
