// Test helper: a one-line account of what a body decoded to, for tables of enum cases.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "larkspan/index_service/json/value.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace larkspan::index_service::testing {

// Trait that is true for StatusVariant of any code and false for every other alternative type.
template <class T>
struct IsStatus : std::false_type {};
template <int Code>
struct IsStatus<StatusVariant<Code>> : std::true_type {};

// "Status404", "Payload" (a model payload), "Payload:<compact JSON of the text or list>",
// "Unrecognized:<compact JSON>", or "error: <reader's error text>".
template <class Enum>
std::string outcome(std::string_view body) {
  // A decode error short-circuits, with the reader's text after "error: ".
  const auto result = Enum::deserialize(body);
  if (!result.ok()) return "error: " + result.error().to_string();
  // `if constexpr` picks one branch per alternative type at compile time, so each lambda instance
  // only uses members its type has.
  return std::visit(
      [](const auto& variant) -> std::string {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (IsStatus<V>::value) {
          // StatusVariant<404> becomes "Status404".
          return "Status" + std::to_string(V::kCode);
        } else if constexpr (std::is_same_v<V, Unrecognized>) {
          return "Unrecognized:" + variant.value.to_compact_string();
        } else if constexpr (std::is_same_v<V, Payload<std::string>>) {
          // A text payload is re-encoded as a JSON string, so quotes and escapes appear: a payload
          // of x prints as Payload:"x".
          return "Payload:" + json::Value::string(variant.value).to_compact_string();
        } else if constexpr (std::is_same_v<V, Payload<std::vector<std::string>>>) {
          // A list of texts prints as a compact JSON array of strings.
          json::Value::Array items;
          for (const auto& text : variant.value) items.push_back(json::Value::string(text));
          return "Payload:" + json::Value::array(std::move(items)).to_compact_string();
        } else {
          // Any other payload, such as a model, prints as just "Payload", without its contents.
          return "Payload";
        }
      },
      result.value().variant());
}

// Every enum by name, so one table can cover all eighteen.
inline const std::map<std::string, std::function<std::string(std::string_view)>>& all_enums() {
  // Built once on first use; each entry is one instantiation of `outcome`, looked up by the enum's
  // name.
  static const std::map<std::string, std::function<std::string(std::string_view)>> enums = {
      {"CreateIndexSuccess", outcome<CreateIndexSuccess>},
      {"CreateIndexError", outcome<CreateIndexError>},
      {"DeleteIndexSuccess", outcome<DeleteIndexSuccess>},
      {"DeleteIndexError", outcome<DeleteIndexError>},
      {"ListIndexesSuccess", outcome<ListIndexesSuccess>},
      {"ListIndexesError", outcome<ListIndexesError>},
      {"DescribeIndexSuccess", outcome<DescribeIndexSuccess>},
      {"DescribeIndexError", outcome<DescribeIndexError>},
      {"ConfigureIndexSuccess", outcome<ConfigureIndexSuccess>},
      {"ConfigureIndexError", outcome<ConfigureIndexError>},
      {"CreateCollectionSuccess", outcome<CreateCollectionSuccess>},
      {"CreateCollectionError", outcome<CreateCollectionError>},
      {"DeleteCollectionSuccess", outcome<DeleteCollectionSuccess>},
      {"DeleteCollectionError", outcome<DeleteCollectionError>},
      {"ListCollectionsSuccess", outcome<ListCollectionsSuccess>},
      {"ListCollectionsError", outcome<ListCollectionsError>},
      {"DescribeCollectionSuccess", outcome<DescribeCollectionSuccess>},
      {"DescribeCollectionError", outcome<DescribeCollectionError>},
  };
  return enums;
}

}  // namespace larkspan::index_service::testing
