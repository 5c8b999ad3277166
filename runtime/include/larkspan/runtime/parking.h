// What a runtime's io_context keeps while it waits with nothing of its own pending.
#pragma once

#include <asio/execution_context.hpp>
#include <memory>
#include <mutex>
#include <utility>

namespace larkspan::runtime::detail {

// A receiver parked until its value comes (oneshot.h), a connection between its reads: each
// waits here, kept alive, until it is claimed (its continuation then goes to the context) or
// the runtime shuts down, which drops what is left once its workers have ended and while its
// io_context still exists. So a parked coroutine is never destroyed by a foreign thread after
// its context has gone, and one that is claimed after the close is left for the close to drop.
class Parking final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  class Entry {
   public:
    virtual ~Entry() = default;
    // The context closes: let go of what is kept (the parked continuation). Runs without
    // Parking's lock, on the thread that closes.
    virtual void drop() = 0;

   private:
    friend Parking;
    std::shared_ptr<Entry> kept_;  // while linked: the entry keeps itself
    Entry* prev_ = nullptr;
    Entry* next_ = nullptr;
  };

  explicit Parking(asio::execution_context& context) : service(context) {}
  ~Parking() override;

  // Keeps `entry` until `claim` or the close; false once closed (nothing kept).
  bool keep(std::shared_ptr<Entry> entry);
  // Lets go of `entry` and runs `f()` (a post to the context) under the lock, so that the close
  // cannot come between them; false, running nothing and keeping the entry for the close, once
  // closed. Harmless for an entry not kept.
  template <class F>
  bool claim(Entry& entry, F&& f) {
    std::shared_ptr<Entry> released;
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    released = unlink(entry);
    std::forward<F>(f)();
    return true;
  }
  // Lets go of `entry`, if kept (the last reference may go with it, after the lock).
  void forget(Entry& entry);

  // Drops every entry and keeps none from now on. The runtime calls it after its workers end.
  void close();

 private:
  void shutdown() override { close(); }
  std::shared_ptr<Entry> unlink(Entry& entry);

  std::mutex mutex_;
  Entry* first_ = nullptr;
  bool closed_ = false;
};

// The Parking of the runtime whose context `context` is; null for any other execution context.
Parking* parking_of(asio::execution_context& context);

}  // namespace larkspan::runtime::detail
