// FrameStack: frames in place, then on the heap, each made and destroyed once.
#include "larkspan/common/frame_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace larkspan {
namespace {

// A frame that counts how many of its kind are alive.
struct Counted {
  std::string name;
  std::shared_ptr<int> alive;

  Counted(std::string given, std::shared_ptr<int> count)
      : name(std::move(given)), alive(std::move(count)) {
    ++*alive;
  }
  Counted(Counted&& other) noexcept : name(std::move(other.name)), alive(other.alive) { ++*alive; }
  Counted& operator=(Counted&&) = delete;
  ~Counted() { --*alive; }
};

TEST(FrameStackTest, FramesPastThoseInPlaceGoOnTheHeapAndEachIsDestroyedOnce) {
  auto alive = std::make_shared<int>(0);
  {
    FrameStack<Counted, 2> frames;
    EXPECT_TRUE(frames.empty());
    for (int i = 0; i < 5; ++i) {
      Counted& pushed = frames.push("f" + std::to_string(i), alive);
      EXPECT_EQ(&pushed, &frames.top());
    }
    EXPECT_EQ(frames.size(), 5u);
    EXPECT_EQ(*alive, 5);
    for (std::size_t depth = 0; depth < 5; ++depth) {
      EXPECT_EQ(frames.at(depth).name, "f" + std::to_string(depth));
    }
    // Popped across the boundary and pushed again: the frames in place are made anew.
    for (int i = 0; i < 4; ++i) frames.pop();
    EXPECT_EQ(*alive, 1);
    frames.push("again", alive);
    EXPECT_EQ(frames.top().name, "again");
    EXPECT_EQ(frames.at(0).name, "f0");
    EXPECT_EQ(*alive, 2);
    frames.push("deeper", alive);
    frames.push("on the heap", alive);
    EXPECT_EQ(frames.top().name, "on the heap");
    EXPECT_EQ(*alive, 4);
  }
  EXPECT_EQ(*alive, 0);
}

}  // namespace
}  // namespace larkspan
