// Fuzz target: the JSON reader, the generic value and its writer, every model and enum decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "larkspan/index_service/json/reader.h"
#include "larkspan/index_service/json/value.h"
#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"
#include "larkspan/index_service/models/operation_enums.h"
#include "larkspan/index_service/models/whoami_response.h"

namespace {

using namespace larkspan::index_service;

void check(bool condition) {
  if (!condition) std::abort();
}

// The error names a byte of the text, or the end of input.
void check_position(std::string_view text, const json::Error& error) {
  check(!error.message.empty());
  check(error.line >= 1 && error.column >= 1);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size() && line < error.line; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  check(line == error.line);
  check(line_start + error.column - 1 <= text.size());
}

// An enum decodes every tree, to a typed variant or to Unrecognized holding the whole body.
template <class Enum>
void check_enum(const json::Node& tree, const json::Value& value) {
  const Enum decoded = Enum::from_node(tree);
  if (const Unrecognized* unrecognized = decoded.template get_if<Unrecognized>()) {
    check(unrecognized->value == value);
  }
}

// The text entry point fails exactly when the reader does, with the reader's error.
template <class Enum>
void check_enum_text(std::string_view text, const larkspan::Result<json::Node, json::Error>& tree) {
  const auto decoded = Enum::deserialize(text);
  check(decoded.ok() == tree.ok());
  if (!tree.ok()) check(decoded.error() == tree.error());
}

// A nested model that decodes writes a body that decodes to the same model.
template <class Model>
void check_writer_round_trip(const json::Node& node) {
  const auto model = Model::deserialize(node);
  if (!model.has_value()) return;
  std::string out;
  model->serialize(out);
  const auto again = json::read(out);
  check(again.ok());
  check(Model::deserialize(again.value()) == model);
}

void check_models(const json::Node& node) {
  static_cast<void>(IndexMeta::deserialize(node));
  static_cast<void>(IndexMetaDatabase::deserialize(node));
  static_cast<void>(IndexMetaStatus::deserialize(node));
  static_cast<void>(CollectionMeta::deserialize(node));
  static_cast<void>(WhoamiResponse::from_node(node));
  check_writer_round_trip<IndexMetaDatabaseIndexConfig>(node);
  check_writer_round_trip<IndexMetaDatabaseMetadataConfig>(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = json::read(text);

  // The tree is read once here; decoding it again from the text for every enum would only
  // repeat the same reader (checked for two of them) and slow the search down.
  check_enum_text<DescribeIndexSuccess>(text, tree);
  check_enum_text<CreateIndexError>(text, tree);
  const auto whoami = WhoamiResponse::deserialize(text);
  if (!tree.ok()) {
    check_position(text, tree.error());
    check(!whoami.ok() && whoami.error() == tree.error());
    return 0;
  }

  // The compact text reads back as the same value and is written again unchanged.
  const json::Value value = json::Value::from_node(tree.value());
  const std::string compact = value.to_compact_string();
  const auto again = json::read(compact);
  check(again.ok());
  const json::Value value_again = json::Value::from_node(again.value());
  check(value_again == value);
  check(value_again.to_compact_string() == compact);

  const json::Node& root = tree.value();
  check_enum<CreateIndexSuccess>(root, value);
  check_enum<CreateIndexError>(root, value);
  check_enum<DeleteIndexSuccess>(root, value);
  check_enum<DeleteIndexError>(root, value);
  check_enum<ListIndexesSuccess>(root, value);
  check_enum<ListIndexesError>(root, value);
  check_enum<DescribeIndexSuccess>(root, value);
  check_enum<DescribeIndexError>(root, value);
  check_enum<ConfigureIndexSuccess>(root, value);
  check_enum<ConfigureIndexError>(root, value);
  check_enum<CreateCollectionSuccess>(root, value);
  check_enum<CreateCollectionError>(root, value);
  check_enum<DeleteCollectionSuccess>(root, value);
  check_enum<DeleteCollectionError>(root, value);
  check_enum<ListCollectionsSuccess>(root, value);
  check_enum<ListCollectionsError>(root, value);
  check_enum<DescribeCollectionSuccess>(root, value);
  check_enum<DescribeCollectionError>(root, value);

  // Every model against the root and its direct children, where nested models stand.
  check_models(tree.value());
  if (const auto* items = tree.value().as_array()) {
    for (const json::Node& item : *items) check_models(item);
  } else if (const auto* members = tree.value().as_object()) {
    for (const json::Member& member : *members) check_models(member.value);
  }
  return 0;
}
