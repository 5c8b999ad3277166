// FrameStack: the open levels of a walk over nested data, kept off the C stack.
//
// A walk that recursed once per level would need C stack in proportion to the nesting, and the
// thread it runs on may have little (a Python thread can be given 64 KiB). The walks over nested
// data keep one frame per open level here instead: the first few inside the stack object, so
// that the shallow trees most callers pass allocate nothing, the rest in one vector on the heap
// that grows with the depth and is reused as levels close and open.
#pragma once

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace larkspan {

template <class Frame, std::size_t kInPlace = 4>
class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() {
    while (size_ > 0) pop();
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // The frame of level `depth`, 0 being the outermost. A push may move the frames beyond the
  // first kInPlace: take references again after one.
  Frame& at(std::size_t depth) {
    assert(depth < size_);
    return depth < kInPlace ? *in_place(depth) : heap_[depth - kInPlace];
  }
  Frame& top() {
    assert(size_ > 0);
    return *top_;
  }
  const Frame& top() const {
    assert(size_ > 0);
    return *top_;
  }

  // A new innermost frame, made from `arguments` where it stays.
  template <class... Arguments>
  Frame& push(Arguments&&... arguments) {
    if (size_ < kInPlace) {
      top_ =
          ::new (static_cast<void*>(in_place(size_))) Frame{std::forward<Arguments>(arguments)...};
    } else {
      heap_.push_back(Frame{std::forward<Arguments>(arguments)...});
      top_ = &heap_.back();
    }
    ++size_;
    return *top_;
  }

  void pop() {
    assert(size_ > 0);
    --size_;
    if (size_ < kInPlace) {
      top_->~Frame();
    } else {
      heap_.pop_back();
    }
    top_ = size_ > 0 ? &at(size_ - 1) : nullptr;
  }

 private:
  Frame* in_place(std::size_t depth) {
    return std::launder(reinterpret_cast<Frame*>(storage_ + depth * sizeof(Frame)));
  }

  alignas(Frame) unsigned char storage_[kInPlace * sizeof(Frame)];
  std::vector<Frame> heap_;
  std::size_t size_ = 0;
  Frame* top_ = nullptr;
};

}  // namespace larkspan
