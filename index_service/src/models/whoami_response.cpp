// WhoamiResponse: decoder with required fields.
#include "larkspan/index_service/models/whoami_response.h"

#include <array>
#include <cstddef>

#include "larkspan/index_service/json/reader.h"

namespace larkspan::index_service {
namespace {

// The position of each name is its field index, shared by the key lookup, the array form's element
// order and field_slot.
constexpr std::array<std::string_view, 3> kFieldNames = {"project_name", "user_label", "user_name"};

json::Error data_error(std::string message) {
  return json::Error{std::move(message), 0, 0};
}

// Puts a field name in double quotes for error messages, so user_name becomes "user_name".
std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// Index 0 and 1 pick project_name and user_label, and any other index gives user_name; callers
// pass only 0 to 2.
std::string& field_slot(WhoamiResponse& response, std::size_t index) {
  switch (index) {
    case 0:
      return response.project_name;
    case 1:
      return response.user_label;
    default:
      return response.user_name;
  }
}

}  // namespace

// Text that fails to parse returns json::read's error; a parsed tree is decoded by from_node.
Result<WhoamiResponse, json::Error> WhoamiResponse::deserialize(std::string_view body) {
  LARKSPAN_TRY_ASSIGN(const json::Node tree, json::read(body));
  return from_node(tree);
}

// Unlike the table-driven models, all three fields are required and a null is a type error; both
// the object form and the 3-element array form are accepted.
Result<WhoamiResponse, json::Error> WhoamiResponse::from_node(const json::Node& node) {
  WhoamiResponse response;
  if (const json::Node::Object* members = node.as_object()) {
    std::array<bool, kFieldNames.size()> seen{};
    for (const json::Member& member : *members) {
      // A linear search over the three names; an index equal to the count means the key is
      // unknown, and such keys are skipped.
      std::size_t index = 0;
      while (index < kFieldNames.size() && kFieldNames[index] != member.key) ++index;
      if (index == kFieldNames.size()) continue;
      // A repeated key is refused even with the same value, so {"user_name":"a","user_name":"a"}
      // fails with duplicate field "user_name".
      if (seen[index]) return err(data_error("duplicate field " + quoted(kFieldNames[index])));
      seen[index] = true;
      // A null value is not a string, so it is refused here rather than left absent.
      const std::string* text = member.value.as_string();
      if (text == nullptr) {
        return err(data_error("invalid type for field " + quoted(kFieldNames[index]) +
                              ": expected a string"));
      }
      field_slot(response, index) = *text;
    }
    // Reports the first missing field in table order, so an object with only user_label fails with
    // missing field "project_name".
    for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
      if (!seen[index]) return err(data_error("missing field " + quoted(kFieldNames[index])));
    }
    return response;
  }
  if (const json::Node::Array* items = node.as_array()) {
    // A wrong length is reported with its count, so a 2-element array gives invalid length 2.
    if (items->size() != kFieldNames.size()) {
      return err(data_error("invalid length " + std::to_string(items->size()) +
                            ": expected an array of 3 strings"));
    }
    for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
      // The element number in the message is zero-based, in the same order as kFieldNames.
      const std::string* text = (*items)[index].as_string();
      if (text == nullptr) {
        return err(data_error("invalid type for element " + std::to_string(index) +
                              ": expected a string"));
      }
      field_slot(response, index) = *text;
    }
    return response;
  }
  // Any other kind of node, such as a string or a number, is refused.
  return err(data_error("invalid type: expected an object or an array of 3 strings"));
}

}  // namespace larkspan::index_service
