// MetadataValue's copies and moves, kept out of line (see the header).
#include "larkspan/client_sdk/data_types/metadata.h"

#include "larkspan/client_sdk/data_types/metadata_walk.h"
#include "larkspan/common/frame_stack.h"

namespace larkspan {
namespace {

bool has_members(const MetadataValue& value) {
  return value.is<MetadataValue::ListVal>() || value.is<MetadataValue::DictVal>();
}

// Copies a list or dict without recursion: each value is made where it stays, then given its
// contents.
class Copier {
 public:
  explicit Copier(MetadataValue& root) : slot_(&root) {}

  void entry(const std::string& key) {
    MetadataMap& map = *levels_.top().map;
    slot_ = &map.emplace_hint(map.end(), key, MetadataValue::BoolVal{})->second;
  }
  void end_entry() {}
  void item() { slot_ = &levels_.top().list->emplace_back(MetadataValue::BoolVal{}); }
  void end_item() {}
  void leaf(const MetadataValue& value) { slot_->variant() = value.variant(); }
  void begin_map(const MetadataMap& /*entries*/) {
    levels_.push(Level{&slot_->variant().emplace<MetadataValue::DictVal>().value, nullptr});
  }
  void end_map() { levels_.pop(); }
  void begin_list(const std::vector<MetadataValue>& items) {
    auto& list = slot_->variant().emplace<MetadataValue::ListVal>().value;
    // Reserved whole, so that the values made in it stay where they are.
    list.reserve(items.size());
    levels_.push(Level{nullptr, &list});
  }
  void end_list() { levels_.pop(); }

 private:
  struct Level {
    MetadataMap* map;
    std::vector<MetadataValue>* list;
  };

  FrameStack<Level, 8> levels_;
  MetadataValue* slot_;
};

}  // namespace

MetadataValue::MetadataValue(const MetadataValue& other)
    : variant_(has_members(other) ? Variant() : other.variant_) {
  // The walk opens the copy as the outermost list or dict.
  if (has_members(other)) walk_metadata(other, Copier(*this));
}

MetadataValue::MetadataValue(MetadataValue&& other) noexcept = default;

MetadataValue& MetadataValue::operator=(const MetadataValue& other) {
  if (this != &other) *this = MetadataValue(other);
  return *this;
}

MetadataValue& MetadataValue::operator=(MetadataValue&& other) noexcept = default;
MetadataValue::~MetadataValue() = default;

}  // namespace larkspan
