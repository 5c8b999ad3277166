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
#include <vector>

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

// Threads that take and leave holds without pause (the TLS records' hot path, which takes no
// lock) while this thread forks again and again: every fork passes only while no thread is
// inside a hold, so each child finds none inside (the count it copied is 0), and its gate is
// free: it takes a hold and exits at once.
TEST(DeferForksTest, ForksAmongThreadsThatTakeAndLeaveHoldsWithoutPause) {
  static std::atomic<int> inside{0};
  std::atomic<bool> stop{false};
  std::atomic<long> holds{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 6; ++n) {
    threads.emplace_back([&, n] {
      while (!stop.load(std::memory_order_relaxed)) {
        const DeferForks hold;
        inside.fetch_add(1);
        if (n % 2 == 0) {
          const DeferForks nested;
        }
        holds.fetch_add(1, std::memory_order_relaxed);
        inside.fetch_sub(1);
      }
    });
  }
  while (holds.load() < 1000) std::this_thread::yield();

  int forks = 0;
  int failed = 0;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (forks < 300 && std::chrono::steady_clock::now() < deadline) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(10);
      if (inside.load() != 0) end_child(1);
      { const DeferForks in_child; }
      end_child(0);
    }
    if (pid == -1) break;
    ++forks;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_GE(forks, 20);
  EXPECT_EQ(failed, 0) << "of " << forks << " children (a hold inside, or a gate left held)";
}

}  // namespace
}  // namespace larkspan::runtime
