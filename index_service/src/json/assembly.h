// JSON objects and arrays assembled from their members as they come, innermost first: how the
// reader's tree builder and the generic value's builder make a tree without recursion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "larkspan/common/frame_stack.h"
#include "larkspan/index_service/json/tree.h"

namespace larkspan::index_service::json {

// One object or array being assembled.
template <class Self>
struct Assembly {
  bool is_object = false;
  typename Self::Array items{};
  typename Self::Object members{};
  std::string key{};  // the key of the member that comes next

  void add(Self value) {
    if (is_object) {
      members.push_back(Keyed<Self>{std::move(key), std::move(value)});
    } else {
      items.push_back(std::move(value));
    }
  }

  // The object (as Self::object makes one) or the array.
  Self made() && {
    return is_object ? Self::object(std::move(members)) : Self::array(std::move(items));
  }
};

// The objects and arrays open, innermost last, and the outermost value once made.
template <class Self>
class Assembler {
 public:
  std::size_t depth() const { return open_.size(); }
  Assembly<Self>& innermost() { return open_.top(); }
  const Assembly<Self>& innermost() const { return open_.top(); }
  std::optional<Self>& outermost() { return outermost_; }

  Assembly<Self>& open(bool is_object) { return open_.push(Assembly<Self>{is_object}); }
  // The innermost, made, joins the one around it.
  void close() {
    Self made = std::move(open_.top()).made();
    open_.pop();
    add(std::move(made));
  }
  void add(Self value) {
    if (open_.empty()) {
      outermost_ = std::move(value);
    } else {
      open_.top().add(std::move(value));
    }
  }

 private:
  FrameStack<Assembly<Self>> open_;
  std::optional<Self> outermost_;
};

}  // namespace larkspan::index_service::json
