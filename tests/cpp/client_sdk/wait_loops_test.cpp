// The create wait and the delete verify loop, on a fake clock with fake interpreter hooks: the
// order of their steps, their limits and their failures.
#include "larkspan/client_sdk/client/wait_loops.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace larkspan::waits {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using Events = std::vector<std::string>;

// Time moves only when a step says so: each request takes `request_time`, each sleep its
// duration.
class FakeClock final : public WaitClock {
 public:
  explicit FakeClock(Events& events) : events_(events) {}
  // Logs each reading so the tests can check when a loop looks at the time. It reports only the
  // time that steps have added.
  Clock::time_point now() override {
    events_.push_back("now");
    return Clock::time_point{} + elapsed;
  }
  // Logged in whole seconds, truncated by duration_cast, while the full duration is added to
  // elapsed.
  void sleep_for(Clock::duration duration) override {
    events_.push_back("sleep " +
                      std::to_string(std::chrono::duration_cast<seconds>(duration).count()) + "s");
    elapsed += duration;
  }
  // Advanced by describe, list and print as well as by sleeps, so it is the only source of time in
  // these tests.
  Clock::duration elapsed{};
  // Defaults to one nanosecond so every request moves time a little. Tests set it to zero so
  // checks fall on exact multiples of the 5 s sleep, or to 20 s to pass a limit quickly.
  Clock::duration request_time = nanoseconds(1);

 private:
  Events& events_;
};

// Printing takes as long as a request.
class FakeHooks final : public WaitHooks {
 public:
  FakeHooks(Events& events, FakeClock& clock) : events_(events), clock_(clock) {}
  // Returning false stands for a failed print. The wait then ends with "Failed to print to
  // stdout".
  bool print_progress(std::string_view line) override {
    events_.push_back("print " + std::string(line));
    clock_.elapsed += clock_.request_time;
    return print_works;
  }
  bool signal_pending() override {
    events_.push_back("signals");
    // checks counts calls from 1. Only the call whose number equals signal_at_check reports a
    // signal, so the default of -1 never does.
    return ++checks == signal_at_check;
  }
  bool print_works = true;
  int checks = 0;
  int signal_at_check = -1;

 private:
  Events& events_;
  FakeClock& clock_;
};

// Only the status varies between descriptions; name and dimension are fixed.
Db described(std::optional<std::string> status) {
  Db db;
  db.name = "idx";
  db.dimension = 8;
  db.status = std::move(status);
  return db;
}

struct CreateWait {
  Events events;
  FakeClock clock{events};
  FakeHooks hooks{events, clock};
  // Scripted replies, used front first. Any of them may be an error.
  std::deque<SdkResult<Db>> descriptions;
  // After the scripted ones run out, every description reads "Initializing".
  SdkResult<void> run(std::optional<std::int32_t> timeout, bool through_python = true) {
    // Each description is logged and costs request_time, then pops the next scripted reply.
    auto describe = [this]() -> SdkResult<Db> {
      events.push_back("describe");
      clock.elapsed += clock.request_time;
      if (descriptions.empty()) return described("Initializing");
      SdkResult<Db> next = std::move(descriptions.front());
      descriptions.pop_front();
      return next;
    };
    // A null hooks pointer is the run without Python. The line then goes straight to stdout and no
    // signal is checked, as WithoutPythonTheLineGoesToStdoutAndNothingInterrupts shows.
    return wait_until_ready(describe, timeout, through_python ? &hooks : nullptr, clock);
  }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
};

TEST(CreateWaitTest, ReadyAtOnceStillPrintsOnceAndNeverSleeps) {
  CreateWait wait;
  wait.descriptions.push_back(described("Ready"));
  ASSERT_TRUE(wait.run(std::nullopt).ok());
  // Even a first description of Ready is followed by a clock read and the waiting line, printed
  // once. No signal check and no sleep follow.
  EXPECT_EQ(wait.events, (Events{"describe", "now", "print Waiting for index to be ready..."}));
}

TEST(CreateWaitTest, ReadyAtTheSecondDescription) {
  CreateWait wait;
  wait.descriptions.push_back(described(std::nullopt));
  wait.descriptions.push_back(described("Ready"));
  ASSERT_TRUE(wait.run(std::nullopt).ok());
  // A later pass runs signals, clock, describe, then a 5 s sleep. The Ready from the second
  // description ends the run after that sleep, with no further clock read or signal check.
  EXPECT_EQ(wait.events, (Events{"describe", "now", "print Waiting for index to be ready...",
                                 "signals", "now", "describe", "sleep 5s"}));
}

TEST(CreateWaitTest, OnlyTheExactStatusCountsAsReady) {
  // Only "Ready" exactly counts. Other cases, surrounding spaces and the empty string all mean not
  // ready, so each row needs the second description.
  for (const char* status : {"ready", "READY", "Ready ", " Ready", ""}) {
    SCOPED_TRACE(status);
    CreateWait wait;
    wait.descriptions.push_back(described(status));
    wait.descriptions.push_back(described("Ready"));
    ASSERT_TRUE(wait.run(std::nullopt).ok());
    EXPECT_EQ(wait.count("describe"), 2);
  }
}

TEST(CreateWaitTest, TimeoutZeroFailsAtTheFirstCheck) {
  CreateWait wait;
  // With 1 ns requests, the print between the two clock reads makes elapsed 1 ns, above the limit
  // of 0. The wait fails before a second description.
  const auto result = wait.run(0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "`Index creation timed out. Please call describe_index() to check status.`");
  EXPECT_EQ(wait.events, (Events{"describe", "now", "print Waiting for index to be ready...",
                                 "signals", "now"}));
}

TEST(CreateWaitTest, AnElapsedTimeEqualToTheLimitGoesOn) {
  CreateWait zero;
  // Zero-cost requests put every check exactly on a multiple of the 5 s sleep, so the comparison
  // of elapsed with the limit can meet equality.
  zero.clock.request_time = {};
  ASSERT_FALSE(zero.run(0).ok());
  EXPECT_EQ(zero.count("describe"), 2);  // elapsed exactly 0: one more pass
  EXPECT_EQ(zero.count("sleep 5s"), 1);

  CreateWait ten;
  ten.clock.request_time = {};
  ASSERT_FALSE(ten.run(10).ok());
  // Checks at 0 s, 5 s and 10 s go on; the one at 15 s ends the wait.
  EXPECT_EQ(ten.count("describe"), 4);
  EXPECT_EQ(ten.count("sleep 5s"), 3);
}

TEST(CreateWaitTest, DefaultLimitIs300Seconds) {
  CreateWait wait;
  wait.clock.request_time = {};
  ASSERT_FALSE(wait.run(std::nullopt).ok());
  // The check at 300 s goes on; the one at 305 s ends it.
  EXPECT_EQ(wait.count("sleep 5s"), 61);
  // 61 sleeps of 5 s make 305 s. With zero-cost requests, only sleeping moves the clock here.
  EXPECT_EQ(wait.clock.elapsed, seconds(305));
}

TEST(CreateWaitTest, ReadyWinsOverAPassedLimit) {
  CreateWait wait;
  // Print and description take 20 s each: the second description is looked at 45 s after the
  // start.
  wait.descriptions.push_back(described("Initializing"));
  wait.descriptions.push_back(described("Ready"));
  wait.clock.request_time = seconds(20);
  // Ready is accepted although elapsed has passed the 30 s limit by then. The limit stops a pass
  // at the clock read before a description, not a Ready found after it.
  ASSERT_TRUE(wait.run(30).ok());
  EXPECT_EQ(wait.count("describe"), 2);
}

TEST(CreateWaitTest, SignalEndsTheWaitWithTheInterruptionLine) {
  CreateWait wait;
  // A signal pending at the second check, after one full pass, ends the wait with
  // KeyboardInterrupt.
  wait.hooks.signal_at_check = 2;
  // Captured because the interruption line is written to stdout directly. No print event is logged
  // for it.
  testing::internal::CaptureStdout();
  const auto result = wait.run(std::nullopt);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(result.ok());
  ASSERT_TRUE(result.error().is<SdkError::KeyboardInterrupt>());
  EXPECT_EQ(result.error().to_string(),
            "`Interrupted. Index status unknown. Please call describe_index() to check status`");
  EXPECT_EQ(out,
            "Interrupted. Index status unknown. Please call describe_index() to check status\n");
  EXPECT_EQ(wait.events, (Events{"describe", "now", "print Waiting for index to be ready...",
                                 "signals", "now", "describe", "sleep 5s", "signals"}));
}

TEST(CreateWaitTest, FailingPrintEndsTheWaitAfterTheFirstDescription) {
  CreateWait wait;
  // A failed print ends the wait at once, before any signal check.
  wait.hooks.print_works = false;
  const auto result = wait.run(std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "`Failed to print to stdout`");
  EXPECT_EQ(wait.events, (Events{"describe", "now", "print Waiting for index to be ready..."}));
}

TEST(CreateWaitTest, DescriptionFailuresEndTheWaitUnchanged) {
  CreateWait first;
  // An error from the first description is returned as it is, before the clock is read or anything
  // is printed.
  first.descriptions.push_back(err(SdkError::OperationFailed{"404 Not Found", "gone"}));
  auto result = first.run(std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<SdkError::OperationFailed>());
  EXPECT_EQ(first.events, (Events{"describe"}));

  CreateWait later;
  later.descriptions.push_back(described("Initializing"));
  // A later error also comes back unchanged. That pass stops at the description, with no sleep.
  later.descriptions.push_back(err(SdkError::ResponseParseError{}));
  result = later.run(std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<SdkError::ResponseParseError>());
  EXPECT_EQ(later.events, (Events{"describe", "now", "print Waiting for index to be ready...",
                                  "signals", "now", "describe"}));
}

TEST(CreateWaitTest, WithoutPythonTheLineGoesToStdoutAndNothingInterrupts) {
  CreateWait wait;
  // Would signal at the first check, but without hooks no check is made, so the wait runs on to
  // Ready.
  wait.hooks.signal_at_check = 1;
  wait.descriptions.push_back(described("Initializing"));
  wait.descriptions.push_back(described("Ready"));
  testing::internal::CaptureStdout();
  const auto result = wait.run(std::nullopt, /*through_python=*/false);
  // Without hooks the waiting line is written to stdout with a newline, and no print event is
  // logged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Waiting for index to be ready...\n");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(wait.events, (Events{"describe", "now", "now", "describe", "sleep 5s"}));
}

TEST(CheckTimeoutTest, BelowMinusOneIsRefused) {
  for (const std::optional<std::int32_t> timeout :
       {std::optional<std::int32_t>(), std::optional<std::int32_t>(-1),
        std::optional<std::int32_t>(0), std::optional<std::int32_t>(2147483647)}) {
    EXPECT_TRUE(check_timeout(timeout).ok());
  }
  // The minimum is written as -2147483647 - 1 because 2147483648 is not an int literal, so
  // -2147483648 would take a wider type.
  for (const std::int32_t timeout : {-2, -300, -2147483647 - 1}) {
    SCOPED_TRACE(timeout);
    const auto result = check_timeout(timeout);
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error().is<SdkError::ValueError>());
    EXPECT_EQ(result.error().to_string(), "`Timeout must be -1 or a positive integer`");
  }
}

struct DeleteWait {
  Events events;
  FakeClock clock{events};
  // Scripted list replies, used front first. After them every list still names "idx".
  std::deque<SdkResult<std::vector<std::string>>> lists;
  // After the scripted ones run out, every list still names "idx".
  SdkResult<void> run(std::string_view name, std::optional<std::int32_t> timeout) {
    auto list = [this]() -> SdkResult<std::vector<std::string>> {
      events.push_back("list");
      clock.elapsed += clock.request_time;
      if (lists.empty()) return std::vector<std::string>{"other", "idx"};
      auto next = std::move(lists.front());
      lists.pop_front();
      return next;
    };
    // Captured around the whole call because the delete loop prints "Verifying delete..." itself;
    // it takes no hooks.
    testing::internal::CaptureStdout();
    auto result = wait_until_deleted(list, name, timeout, clock);
    out = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string out;
};

TEST(DeleteWaitTest, GoneAtTheFirstList) {
  DeleteWait wait;
  // Names are compared exactly. "IDX" and "idx " do not count as "idx", so the first list already
  // shows it gone.
  wait.lists.push_back(std::vector<std::string>{"IDX", "idx ", "other"});
  ASSERT_TRUE(wait.run("idx", std::nullopt).ok());
  EXPECT_EQ(wait.out, "Verifying delete...\n");
  // The delete loop reads the clock before its first list, whereas the create wait describes
  // first.
  EXPECT_EQ(wait.events, (Events{"now", "list"}));
}

TEST(DeleteWaitTest, GoneAtTheSecondList) {
  DeleteWait wait;
  wait.lists.push_back(std::vector<std::string>{"idx"});
  wait.lists.push_back(std::vector<std::string>{});
  ASSERT_TRUE(wait.run("idx", std::nullopt).ok());
  // A later pass is clock, sleep, then list: the sleep comes before the request, the reverse of
  // the create wait's order.
  EXPECT_EQ(wait.events, (Events{"now", "list", "now", "sleep 5s", "list"}));
}

TEST(DeleteWaitTest, Limits) {
  DeleteWait zero;
  auto result = zero.run("idx", 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "`Index deletion timed out. Please call describe_index to check status.`");
  // With a limit of 0, the 1 ns list puts the clock read after it over the limit, and the wait
  // fails without sleeping.
  EXPECT_EQ(zero.events, (Events{"now", "list", "now"}));

  DeleteWait ten;
  ten.clock.request_time = {};
  ASSERT_FALSE(ten.run("idx", 10).ok());
  EXPECT_EQ(std::count(ten.events.begin(), ten.events.end(), "list"), 4);  // at 0, 5, 10, 15 s

  DeleteWait standard;
  standard.clock.request_time = {};
  ASSERT_FALSE(standard.run("idx", std::nullopt).ok());
  // The default limit gives the same 305 s as the create wait: the check at 300 s goes on and the
  // one at 305 s stops.
  EXPECT_EQ(standard.clock.elapsed, seconds(305));
}

TEST(DeleteWaitTest, ListFailureEndsTheWait) {
  DeleteWait wait;
  wait.lists.push_back(std::vector<std::string>{"idx"});
  // The list error is returned unchanged. Its display text is the backticked RuntimeError text.
  wait.lists.push_back(err(SdkError::RuntimeError{"null"}));
  const auto result = wait.run("idx", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "`null`");
  EXPECT_EQ(wait.events, (Events{"now", "list", "now", "sleep 5s", "list"}));
}

}  // namespace
}  // namespace larkspan::waits
