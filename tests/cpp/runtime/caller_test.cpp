// A thread blocked on an operation may serve a wait source meanwhile. What throws on that
// thread leaves the source and the round, and reaches the caller only once the operation has
// ended, never while it can still complete into the caller's frame.
#include "larkspan/runtime/caller.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::runtime {
namespace {

using namespace std::chrono_literals;

// A source whose descriptor always has input, and whose input handler may throw.
class Source final : public detail::WaitSource {
 public:
  explicit Source(bool throws) : throws_(throws) {}

  std::shared_ptr<const Descriptor> wait_descriptor() override { return readable_; }
  void on_input() override {
    ++inputs;
    if (throws_) throw std::runtime_error("the source failed");
  }
  void on_leave() noexcept override { ++leaves; }

  int inputs = 0;  // the blocked thread's only
  int leaves = 0;

 private:
  bool throws_;
  std::shared_ptr<const Descriptor> readable_ =
      Descriptor::open([] { return eventfd(1, EFD_CLOEXEC); });
};

// Serves `source` from the blocked thread, then waits for `later`: 1 once it came, 0 when the
// thread would not serve.
asio::awaitable<int> serve_until(std::shared_ptr<Source> source, OneshotReceiver<int> later,
                                 bool* ended) {
  BlockedCaller* here = blocked_caller(co_await asio::this_coro::executor);
  if (here == nullptr || !here->serve(source)) co_return 0;
  const auto value = co_await later.receive();
  *ended = value.has_value();
  co_return 1;
}

TEST(CallerTest, ASourceThatThrowsIsLeftAndTheCallerHearsOfItOnceTheOperationEnded) {
  auto created = Runtime::create(1);
  ASSERT_TRUE(created.ok());
  const Runtime runtime = std::move(created).value();
  const Handle handle = runtime.handle();
  auto failing = std::make_shared<Source>(true);
  auto [sender, receiver] = make_oneshot<int>();
  std::thread later([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(50ms);
    sender.send(7);
  });
  bool ended = false;
  EXPECT_THROW((void)handle.block_here(serve_until(failing, std::move(receiver), &ended)),
               std::runtime_error);
  later.join();
  EXPECT_TRUE(ended);             // thrown only after the operation's end
  EXPECT_EQ(failing->inputs, 1);  // left as it threw: served no more
  EXPECT_EQ(failing->leaves, 1);

  // The round was left: the thread serves a source again in its next call.
  auto quiet = std::make_shared<Source>(false);
  auto [next_sender, next_receiver] = make_oneshot<int>();
  next_sender.send(8);
  bool next_ended = false;
  const auto served = handle.block_here(serve_until(quiet, std::move(next_receiver), &next_ended));
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(*served, 1);
  EXPECT_TRUE(next_ended);
  EXPECT_EQ(quiet->leaves, 1);
}

}  // namespace
}  // namespace larkspan::runtime
