// The generic JSON value: building it from the tree, sorting objects, writing it compactly.
#include "larkspan/index_service/json/value.h"

#include <algorithm>

#include "json/object_writer.h"
#include "larkspan/index_service/json/writer.h"

namespace larkspan::index_service::json {

Value Value::object(Object entries) {
  // Stable, so that among equal keys the last one given is the last one of its run.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  Object unique;
  unique.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    unique.push_back(std::move(entries[i]));
  }
  return object_as_given(std::move(unique));
}

Value Value::from_node(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::kNull:
      return Value();
    case Node::Kind::kBool:
      return boolean(*node.as_bool());
    case Node::Kind::kUnsigned:
      return unsigned_integer(*node.as_unsigned());
    case Node::Kind::kSigned:
      return signed_integer(*node.as_signed());
    case Node::Kind::kFloat:
      return floating(*node.as_float());
    case Node::Kind::kString:
      return string(*node.as_string());
    case Node::Kind::kArray: {
      Array items;
      items.reserve(node.as_array()->size());
      for (const Node& item : *node.as_array()) items.push_back(from_node(item));
      return array(std::move(items));
    }
    case Node::Kind::kObject: {
      Object entries;
      entries.reserve(node.as_object()->size());
      for (const Member& member : *node.as_object()) {
        entries.push_back(Entry{member.key, from_node(member.value)});
      }
      return object(std::move(entries));
    }
  }
  return Value();
}

void Value::write_compact(std::string& out) const {
  switch (kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += *as_bool() ? "true" : "false";
      return;
    case Kind::kUnsigned:
      append_unsigned(out, *as_unsigned());
      return;
    case Kind::kSigned:
      append_signed(out, *as_signed());
      return;
    case Kind::kFloat:
      append_float(out, *as_float());
      return;
    case Kind::kString:
      append_string(out, *as_string());
      return;
    case Kind::kArray: {
      ArrayWriter array(out);
      for (const Value& item : *as_array()) item.write_compact(array.item());
      array.close();
      return;
    }
    case Kind::kObject: {
      ObjectWriter object(out);
      for (const Entry& entry : *as_object()) entry.value.write_compact(object.key(entry.key));
      object.close();
      return;
    }
  }
}

std::string Value::to_compact_string() const {
  std::string out;
  write_compact(out);
  return out;
}

}  // namespace larkspan::index_service::json
