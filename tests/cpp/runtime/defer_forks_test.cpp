// The gate between fork() and the work that a fork waits for (DeferForks).
#include "larkspan/runtime/defer_forks.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace larkspan::runtime {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_fork_began{false};

// Registered after the gate's handlers, so it runs before the gate's: the fork has begun.
void note_fork_began() {
  g_fork_began = true;
}

// Ends a forked child at once: a sanitizer's checks at exit would count the parent's threads,
// which the child does not have, as threads it leaked.
[[noreturn]] void end_child(int code) {
  syscall(SYS_exit_group, code);
  _exit(code);
}

// Waits up to `limit` for `flag`; whether it was set.
bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return flag;
}

// A fork that begins while another thread holds a DeferForks returns only after the hold ends;
// the holder may nest another meanwhile. The child, made after the hold ended, can hold one
// itself and fork again: it inherits the gate free, not held by threads that it does not have.
TEST(DeferForksTest, AForkWaitsForTheHoldsAndItsChildStartsWithAFreeGate) {
  { const DeferForks first; }  // builds the gate and registers its handlers
  static const bool registered = pthread_atfork(&note_fork_began, nullptr, nullptr) == 0;
  ASSERT_TRUE(registered);
  g_fork_began = false;

  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  std::atomic<bool> fork_returned{false};
  std::promise<bool> returned_during_hold;
  std::thread holder([&] {
    const DeferForks hold;
    holding = true;
    bool early = false;
    if (wait_for(g_fork_began, 20s)) {
      { const DeferForks nested; }  // must not wait for the fork that waits for this thread
      early = wait_for(fork_returned, 200ms);
    }
    returned_during_hold.set_value(early);
    released = true;
  });
  ASSERT_TRUE(wait_for(holding, 20s));

  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    if (!released) end_child(1);
    { const DeferForks in_child; }
    const pid_t grandchild = fork();
    if (grandchild == 0) end_child(0);
    int status = 0;
    end_child(waitpid(grandchild, &status, 0) == grandchild && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0
                  ? 0
                  : 2);
  }
  fork_returned = true;
  holder.join();
  ASSERT_NE(pid, -1);
  EXPECT_FALSE(returned_during_hold.get_future().get());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: made during the hold; 2: could not fork again";
  { const DeferForks after; }  // the parent's gate is free again
}

}  // namespace
}  // namespace larkspan::runtime
