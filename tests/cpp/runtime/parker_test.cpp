// The parker's wait on a descriptor: which of its two wake-ups ended it, and none lost.
#include "larkspan/runtime/parker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace larkspan::runtime::detail {
namespace {

using namespace std::chrono_literals;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int read_end() const { return fds_[0]; }
  void put() const { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ParkerTest, AWaitOnADescriptorEndsByInputOrByUnpark) {
  const struct {
    const char* name;
    bool by_input;  // else by unpark
    bool before;    // the wake-up comes before the wait begins
    bool expected;  // park_polling's result: input may be there
  } cases[] = {
      {"input later", true, false, true},
      {"input already there", true, true, true},
      {"unpark later", false, false, false},
      {"unpark already done", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parker parker;
    Pipe pipe;
    std::promise<void> returned;
    std::atomic<bool> rescued{false};
    auto wake = [&] { c.by_input ? pipe.put() : parker.unpark(); };
    if (c.before) wake();
    std::thread waker([&, done = returned.get_future()] {
      if (!c.before) {
        std::this_thread::sleep_for(20ms);
        wake();
      }
      // Input frees a wait that missed its unpark, so that the test fails instead of hanging.
      if (done.wait_for(10s) != std::future_status::ready) {
        rescued = true;
        pipe.put();
      }
    });
    EXPECT_EQ(parker.park_polling(pipe.read_end()), c.expected);
    returned.set_value();
    waker.join();
    EXPECT_FALSE(rescued) << "the wait missed its wake-up";
  }
}

TEST(ParkerTest, WakeUpsAlternatingBetweenFutexAndDescriptorAreNeverLost) {
  // A waker that saw the thread polling may write its wake-up after the thread has moved on: a
  // later wait then returns once early. Either way the thread must never wait for ever.
  Parker parker;
  Pipe idle;  // has input only to free a thread that lost a wake-up
  constexpr int kRounds = 2000;
  std::atomic<int> round{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> rescue{false};
  std::thread waker([&] {
    for (int n = 1; n <= kRounds && !rescue.load(); ++n) {
      while (round.load(std::memory_order_acquire) < n && !rescue.load()) {
        std::this_thread::yield();
      }
      parker.unpark();
    }
    // Frees a thread that lost a wake-up, so that the test fails instead of hanging.
    if (rescue.load()) idle.put();
    while (rescue.load() && !finished.load()) {
      parker.unpark();
      std::this_thread::sleep_for(1ms);
    }
  });
  auto waits = std::async(std::launch::async, [&] {
    for (int n = 1; n <= kRounds; ++n) {
      round.store(n, std::memory_order_release);
      n % 2 == 0 ? parker.park() : static_cast<void>(parker.park_polling(idle.read_end()));
    }
    finished.store(true);
  });
  const bool in_time = waits.wait_for(20s) == std::future_status::ready;
  if (!in_time) rescue.store(true);
  waits.wait();
  waker.join();
  EXPECT_TRUE(in_time) << "a wake-up was lost";
}

TEST(ParkerTest, AParkerMayGoAsSoonAsItsThreadSeesTheWakeUp) {
  // The waiting thread frees its parker the moment its wait ends, as a thread that ends frees
  // its thread-local one; the waker may still be inside unpark() then (the sanitizer builds see
  // a use after free should it touch the parker).
  constexpr int kRounds = 2000;
  for (int n = 0; n < kRounds; ++n) {
    auto parker = std::make_unique<Parker>();
    ASSERT_TRUE(parker->can_poll());
    std::atomic<bool> waiting{false};
    std::thread waker([&, raw = parker.get()] {
      while (!waiting.load(std::memory_order_acquire)) std::this_thread::yield();
      raw->unpark();
    });
    waiting.store(true, std::memory_order_release);
    n % 2 == 0 ? parker->park() : static_cast<void>(parker->park_polling(-1));
    parker.reset();
    waker.join();
  }
}

}  // namespace
}  // namespace larkspan::runtime::detail
