// A place where handlers run (a runtime's pool), reachable from any thread for as long as it
// lives; and whether the calling thread runs handlers.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "larkspan/runtime/fork.h"

namespace larkspan::runtime::detail {

class Context {
 public:
  explicit Context(asio::io_context& io)
      : generation_(fork_generation()), io_(&io), executor_(io.get_executor()) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Queues `f` to run on the context's threads. Returns false, running nothing, once the
  // context is closed or when it was copied into a forked child (its lock may have been held by
  // a thread the child does not have); the caller then drops `f` itself.
  template <class F>
  bool post(F&& f) {
    return while_open([&](asio::io_context& io) { asio::post(io, std::forward<F>(f)); });
  }

  // Runs `f(io_context&)` on the calling thread while the context cannot close; false, not
  // running it, once closed or inherited. close() sleeps until `f` has returned, so `f` may take
  // its time (a connection's wake-up writes a request in it), but must not wait for anything
  // that waits for the context to close.
  template <class F>
  bool while_open(F&& f) {
    if (inherited()) return false;
    // Entering and closing each publish first and then look at the other's flag, so that a
    // close either sees this use or this use sees the close.
    users_.fetch_add(1, std::memory_order_seq_cst);
    // Left also when `f` throws, or the context could never close.
    struct Leave {
      Context& context;
      ~Leave() {
        // The last user out wakes a close that waits; as on entering, each side publishes and
        // then looks at the other's flag.
        if (context.users_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
            context.closed_.load(std::memory_order_seq_cst)) {
          context.users_.notify_all();
        }
      }
    } leave{*this};
    const bool open = !closed_.load(std::memory_order_seq_cst);
    if (open) std::forward<F>(f)(*io_);
    return open;
  }

  // After this returns no use succeeds and none is under way, so the io_context may be
  // destroyed.
  void close();
  bool is_open() const;
  // Made before this process was forked: the threads that ran it are not here.
  bool inherited() const { return runtime::inherited(generation_); }

  // Only for code that runs on the context's own threads (the io_context is alive there).
  asio::io_context::executor_type executor() const { return executor_; }

 private:
  const std::uint64_t generation_;
  asio::io_context* const io_;
  asio::io_context::executor_type executor_;
  std::atomic<bool> closed_{false};
  std::atomic<int> users_{0};
};

// Whether the calling thread runs a runtime's handlers: one of its workers, or a thread
// blocked in Handle::block_here or block_on. Blocking there again would wait on itself.
bool runs_handlers();

// Marks the calling thread as running handlers for its lifetime.
class RunningHandlers {
 public:
  RunningHandlers();
  ~RunningHandlers();
  RunningHandlers(const RunningHandlers&) = delete;
  RunningHandlers& operator=(const RunningHandlers&) = delete;

 private:
  bool previous_;
};

}  // namespace larkspan::runtime::detail
