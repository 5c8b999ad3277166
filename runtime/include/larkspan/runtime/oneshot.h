// A one-shot channel: any thread sends one value; a coroutine awaits it.
//
// The waiting coroutine parks its continuation in the channel, and the sender hands that
// continuation to the receiver's own executor: to the thread blocked in Handle::block_here that
// runs it (which never refuses it), or to the runtime's workers, whose Parking keeps the parked
// continuation meanwhile and drops it if the runtime shuts down first. A sender never runs the
// receiver's code inline, and never destroys a receiver that belongs to a runtime's context.
// A sender copied into a forked child does nothing there, sending or dropped.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/recycling_allocator.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <utility>

#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/fork.h"
#include "larkspan/runtime/parking.h"
#include "larkspan/runtime/recycled_memory.h"

namespace larkspan::runtime {
namespace detail {

// A parked continuation: `resume` hands it the value on its executor.
template <class T>
struct Continuation {
  virtual ~Continuation() = default;
  virtual void resume(std::optional<T>&& value) && = 0;
};

// Completes `handler` with `value` on the handler's executor, never inline. (Taken by reference
// down to the posted function: a sent value is moved once on its way there.)
template <class Handler, class T>
void post_completion(Handler&& handler, std::optional<T>&& value) {
  auto executor = asio::get_associated_executor(handler);
  asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
    std::move(handler)(std::move(value));
  });
}

template <class T, class Handler>
struct ContinuationOf final : Continuation<T> {
  explicit ContinuationOf(Handler h) : handler(std::move(h)) {}
  // Made and freed once per call: the freeing thread keeps the memory for the next one.
  static void* operator new(std::size_t size) { return recycled_new(size); }
  static void operator delete(void* pointer, std::size_t size) { recycled_delete(pointer, size); }
  void resume(std::optional<T>&& value) && override {
    post_completion(std::move(handler), std::move(value));
  }
  Handler handler;
};

template <class T>
struct OneshotSlot final : Parking::Entry {
  std::mutex mutex;
  std::optional<T> value;                   // sent before the receiver waited
  bool finished = false;                    // a value was sent, or the sender was dropped
  std::unique_ptr<Continuation<T>> parked;  // the waiting receiver's
  Parking* parking = nullptr;               // keeps `parked` when it is a runtime worker's
  const std::uint64_t generation = fork_generation();

  void drop() override {
    std::unique_ptr<Continuation<T>> dropped;
    std::lock_guard lock(mutex);
    dropped = std::move(parked);
  }
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      finish(std::nullopt);
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  // Dropping an unused sender tells the receiver that no value will come.
  ~OneshotSender() { finish(std::nullopt); }

  void send(T value) { finish(std::optional<T>(std::move(value))); }
  bool sent() const { return slot_ == nullptr; }

 private:
  void finish(std::optional<T>&& value) {
    if (!slot_) return;
    if (inherited(slot_->generation)) {
      // A forked child's copy: the receiver, its runtime and their locks are the parent's, left
      // as the fork found them. The child neither tells it nor frees it.
      abandon(std::move(slot_));
      return;
    }
    auto slot = std::move(slot_);
    std::unique_ptr<detail::Continuation<T>> blocked_caller;
    {
      std::lock_guard lock(slot->mutex);
      if (slot->finished) return;
      slot->finished = true;
      if (slot->parked == nullptr) {
        slot->value = std::move(value);
        return;
      }
      if (slot->parking == nullptr) {
        blocked_caller = std::move(slot->parked);
      } else {
        // A worker's: handed to its context unless that has closed, which then drops it.
        slot->parking->claim(
            *slot, [&] { std::move(*std::exchange(slot->parked, {})).resume(std::move(value)); });
      }
    }
    if (blocked_caller) std::move(*blocked_caller).resume(std::move(value));
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  // The sent value, or nullopt when the sender was dropped unused or the receiver's runtime
  // shut down. Must run on a runtime's worker or inside Handle::block_here or block_on; on any
  // other executor it yields nullopt at once.
  // (No coroutine of its own: the value completes the awaiting coroutine's operation.)
  asio::awaitable<std::optional<T>> receive() {
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
        [slot = slot_](auto handler) {
          const auto executor = asio::get_associated_executor(handler);
          detail::Parking* parking = nullptr;
          // (by type: this Asio's target<>() does not check it)
          if (executor.target_type() != typeid(detail::CallerExecutor)) {
            parking = detail::parking_of(asio::query(executor, asio::execution::context));
            if (parking == nullptr) {
              detail::post_completion(std::move(handler), std::optional<T>());
              return;
            }
          }
          std::unique_lock lock(slot->mutex);
          if (!slot->finished) {
            slot->parked =
                std::make_unique<detail::ContinuationOf<T, decltype(handler)>>(std::move(handler));
            slot->parking = parking;
            // A closed context runs no handler any more, so nothing parks on one that closed.
            if (parking != nullptr) parking->keep(slot);
            return;
          }
          std::optional<T> value = std::move(slot->value);
          lock.unlock();
          detail::post_completion(std::move(handler), std::move(value));
        },
        asio::use_awaitable);
  }

 private:
  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  // One per call: the memory comes back to the thread that lets go of it last (recycled_memory.h).
  auto slot = std::allocate_shared<detail::OneshotSlot<T>>(
      asio::recycling_allocator<detail::OneshotSlot<T>>());
  return {OneshotSender<T>(slot), OneshotReceiver<T>(slot)};
}

}  // namespace larkspan::runtime
