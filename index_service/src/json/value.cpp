// The generic JSON value: building it from the tree, sorting objects, writing it compactly.
#include "larkspan/index_service/json/value.h"

#include <algorithm>
#include <string>
#include <utility>

#include "json/assembly.h"
#include "larkspan/common/tree_walk.h"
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

namespace {

// How a JSON tree (Node or Value) is made, for tree_walk.
template <class Self>
struct TreeShape {
  using Value = Self;
  using Map = typename Self::Object;
  using List = typename Self::Array;

  static const Map* as_map(const Self& value) { return value.as_object(); }
  static const List* as_list(const Self& value) { return value.as_array(); }
  static const std::string& key(const Keyed<Self>& member) { return member.key; }
  static const Self& value(const Keyed<Self>& member) { return member.value; }
};

// Builds the generic value of a tree from the innermost level out: each object or array is
// made once its members are.
class ValueBuilder {
 public:
  Value result() && { return std::move(*tree_.outermost()); }

  void entry(const std::string& key) { tree_.innermost().key = key; }
  void end_entry() {}
  void item() {}
  void end_item() {}
  void leaf(const Node& node) { tree_.add(leaf_value(node)); }
  void begin_map(const Node::Object& members) { tree_.open(true).members.reserve(members.size()); }
  void end_map() { tree_.close(); }
  void begin_list(const Node::Array& items) { tree_.open(false).items.reserve(items.size()); }
  void end_list() { tree_.close(); }

 private:
  static Value leaf_value(const Node& node) {
    switch (node.kind()) {
      case Node::Kind::kBool:
        return Value::boolean(*node.as_bool());
      case Node::Kind::kUnsigned:
        return Value::unsigned_integer(*node.as_unsigned());
      case Node::Kind::kSigned:
        return Value::signed_integer(*node.as_signed());
      case Node::Kind::kFloat:
        return Value::floating(*node.as_float());
      case Node::Kind::kString:
        return Value::string(*node.as_string());
      case Node::Kind::kNull:
      case Node::Kind::kArray:  // opened by the walk, never a leaf
      case Node::Kind::kObject:
        break;
    }
    return Value();
  }

  Assembler<Value> tree_;
};

// Writes a value compactly as the walk meets its pieces.
struct CompactWriter {
  std::string& out;

  // A comma before every member but the first: only an opening bracket ends the text where
  // the first member of an object or array starts, as no value ends in one.
  void separate() {
    if (out.back() != '{' && out.back() != '[') out += ',';
  }
  void entry(const std::string& key) {
    separate();
    append_string(out, key);
    out += ':';
  }
  void end_entry() {}
  void item() { separate(); }
  void end_item() {}
  void leaf(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::kNull:
        out += "null";
        return;
      case Value::Kind::kArray:  // opened by the walk, never a leaf
      case Value::Kind::kObject:
        return;
      case Value::Kind::kBool:
        out += *value.as_bool() ? "true" : "false";
        return;
      case Value::Kind::kUnsigned:
        append_unsigned(out, *value.as_unsigned());
        return;
      case Value::Kind::kSigned:
        append_signed(out, *value.as_signed());
        return;
      case Value::Kind::kFloat:
        append_float(out, *value.as_float());
        return;
      case Value::Kind::kString:
        append_string(out, *value.as_string());
        return;
    }
  }
  void begin_map(const Value::Object& /*entries*/) { out += '{'; }
  void end_map() { out += '}'; }
  void begin_list(const Value::Array& /*items*/) { out += '['; }
  void end_list() { out += ']'; }
};

}  // namespace

Value Value::from_node(const Node& node) {
  ValueBuilder builder;
  tree_walk::walk_value<TreeShape<Node>>(node, builder);
  return std::move(builder).result();
}

void Value::write_compact(std::string& out) const {
  tree_walk::walk_value<TreeShape<Value>>(*this, CompactWriter{out});
}

std::string Value::to_compact_string() const {
  std::string out;
  write_compact(out);
  return out;
}

}  // namespace larkspan::index_service::json
