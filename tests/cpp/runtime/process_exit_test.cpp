// The workers' stop before the process's exit handlers run (stop_all_workers_for_exit). The stop
// is for good and process-wide, so each case runs in a forked child.
#include "larkspan/runtime/process_exit.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "larkspan/runtime/runtime.h"

namespace larkspan::runtime {
namespace {

using namespace std::chrono_literals;

// Ends a forked child at once: a sanitizer's checks at exit would count the parent's threads,
// which the child does not have, as threads it leaked.
[[noreturn]] void end_child(int code) {
  syscall(SYS_exit_group, code);
  _exit(code);
}

// Runs `body` in a forked child with a time limit; its exit code, or -signal.
template <class Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    end_child(body());
  }
  int status = 0;
  if (pid == -1 || waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

Runtime* new_runtime(std::size_t workers) {
  auto made = Runtime::create(workers);
  return made.ok() ? new Runtime(std::move(made).value()) : nullptr;
}

bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return flag;
}

// The stop returns only after the handler that a worker runs has ended, without waiting for a
// worker in an unbounded wait (one that waits for the interpreter lock at exit); afterwards no
// handler posted runs, on that runtime or on one made after the stop.
TEST(ProcessExitTest, TheStopWaitsForRunningHandlersButNotForUnboundedWaits) {
  const int code = in_child([] {
    // Left to the exit, as the process's runtimes are: a shutdown would wait for the stopped
    // workers for ever.
    auto* runtime = new_runtime(3);
    if (runtime == nullptr) return 1;
    const Handle handle = runtime->handle();

    // A wait that never ends; its condition variable is never destroyed, as that would wait
    // for its waiter.
    auto* never_mutex = new std::mutex;
    auto* never = new std::condition_variable;
    std::atomic<bool> waiting{false};
    handle.post([&] {
      const UnboundedWait may_never_come;
      waiting = true;
      std::unique_lock lock(*never_mutex);
      never->wait(lock, [] { return false; });
    });
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    handle.post([&] {
      running = true;
      std::this_thread::sleep_for(200ms);
      finished = true;
    });
    if (!wait_for(waiting, 5s) || !wait_for(running, 5s)) return 2;

    stop_all_workers_for_exit();
    if (!finished) return 3;

    std::atomic<bool> ran_later{false};
    handle.post([&] { ran_later = true; });
    auto* after = new_runtime(1);
    if (after == nullptr) return 4;
    after->handle().post([&] { ran_later = true; });
    std::this_thread::sleep_for(100ms);
    if (ran_later) return 5;
    stop_all_workers_for_exit();  // idempotent
    return 0;
  });
  EXPECT_EQ(code, 0) << "2: the handlers did not start; 3: the stop returned before a running "
                        "handler ended; 4: no runtime after the stop; 5: a handler ran after it";
}

// A worker whose unbounded wait ends after the stop never goes back to work.
TEST(ProcessExitTest, AWaitThatEndsAfterTheStopDoesNotResumeWork) {
  const int code = in_child([] {
    auto* runtime = new_runtime(1);
    if (runtime == nullptr) return 1;
    std::atomic<bool> waiting{false};
    std::atomic<bool> release{false};
    std::atomic<bool> resumed{false};
    runtime->handle().post([&] {
      {
        const UnboundedWait wait;
        waiting = true;
        while (!release) std::this_thread::sleep_for(1ms);
      }
      resumed = true;
    });
    if (!wait_for(waiting, 5s)) return 2;
    stop_all_workers_for_exit();
    release = true;
    std::this_thread::sleep_for(100ms);
    if (resumed) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0) << "2: the handler did not start; 3: the worker resumed after the stop";
}

}  // namespace
}  // namespace larkspan::runtime
