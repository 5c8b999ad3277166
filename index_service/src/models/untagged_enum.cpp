// The payload readers of the untagged response enums.
#include "larkspan/index_service/models/untagged_enum.h"

#include "models/model_decoding.h"

namespace larkspan::index_service {

// Returns nullopt for any node that is not a string.
std::optional<Payload<std::string>> VariantReader<Payload<std::string>>::read(
    const json::Node& tree) {
  const std::string* text = tree.as_string();
  if (text == nullptr) return std::nullopt;
  return Payload<std::string>{*text};
}

// Reuses the string-list decoder, so a non-array or any non-string element gives nullopt; on
// success `texts` has been set, so dereferencing it is valid.
std::optional<Payload<std::vector<std::string>>>
VariantReader<Payload<std::vector<std::string>>>::read(const json::Node& tree) {
  std::optional<std::vector<std::string>> texts;
  if (!model_decoding::decode_value(tree, texts)) return std::nullopt;
  return Payload<std::vector<std::string>>{std::move(*texts)};
}

// IndexMeta::deserialize accepts either the object or the array form, and any failure becomes
// nullopt.
std::optional<Payload<IndexMeta>> VariantReader<Payload<IndexMeta>>::read(const json::Node& tree) {
  std::optional<IndexMeta> meta = IndexMeta::deserialize(tree);
  if (!meta.has_value()) return std::nullopt;
  return Payload<IndexMeta>{std::move(*meta)};
}

// Same as above for CollectionMeta: either form is accepted, and any failure becomes nullopt.
std::optional<Payload<CollectionMeta>> VariantReader<Payload<CollectionMeta>>::read(
    const json::Node& tree) {
  std::optional<CollectionMeta> meta = CollectionMeta::deserialize(tree);
  if (!meta.has_value()) return std::nullopt;
  return Payload<CollectionMeta>{std::move(*meta)};
}

}  // namespace larkspan::index_service
