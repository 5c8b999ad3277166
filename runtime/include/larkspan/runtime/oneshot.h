// A one-shot channel: any thread sends one value, a coroutine on a runtime context awaits it.
// The receiver parks on a timer of its own context, so nothing of that context is ever held
// (or destroyed) by the sender's side: a context that shuts down drops its parked receivers
// itself, and a sender that outlives the receiver's context only finds a closed door. The sender
// wakes the receiver by cancelling that timer while the context is kept open.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <utility>

#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/context.h"

namespace larkspan::runtime {
namespace detail {

// The continuation of a receiver that runs on a blocking thread (caller.h): the sender hands it
// straight to that thread, which waits for it in any case.
struct DirectWake {
  virtual ~DirectWake() = default;
  virtual void post() && = 0;
};

template <class Handler>
struct DirectWakeOf final : DirectWake {
  explicit DirectWakeOf(Handler h) : handler(std::move(h)) {}
  void post() && override {
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, std::move(handler));
  }
  Handler handler;
};

template <class T>
struct OneshotSlot {
  std::mutex mutex;
  std::unique_ptr<DirectWake> direct;  // the parked receiver of a blocking thread
  std::optional<T> value;
  bool finished = false;                // a value was sent, or the sender was dropped
  asio::steady_timer* timer = nullptr;  // the parked receiver's timer; touched under `mutex`
  std::shared_ptr<Context> receiver;    // where the receiver's wake-up runs

  static void wake(const std::shared_ptr<OneshotSlot>& slot) {
    std::lock_guard lock(slot->mutex);
    if (slot->timer != nullptr) slot->timer->cancel();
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

  void send(T value) { finish(std::move(value)); }
  bool sent() const { return slot_ == nullptr; }

 private:
  void finish(std::optional<T> value) {
    if (!slot_) return;
    auto slot = std::move(slot_);
    std::shared_ptr<detail::Context> receiver;
    std::unique_ptr<detail::DirectWake> direct;
    {
      std::lock_guard lock(slot->mutex);
      if (slot->finished) return;
      slot->value = std::move(value);
      slot->finished = true;
      receiver = slot->receiver;
      direct = std::move(slot->direct);
    }
    if (direct) {
      std::move(*direct).post();
      return;
    }
    // The wake-up is the timer's cancellation, done here while the receiver's context cannot
    // close; it queues the receiver's continuation there (on this very thread when it is one of
    // that context's workers).
    if (receiver)
      receiver->while_open([&slot](asio::io_context&) { detail::OneshotSlot<T>::wake(slot); });
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  // The sent value, or nullopt when the sender was dropped unused. Must run on a runtime
  // context (a runtime's worker, or inside block_on or block_here); elsewhere it yields nullopt
  // at once. On the thread of a block_here call the sender hands the continuation straight to
  // that thread (no timer).
  asio::awaitable<std::optional<T>> receive() {
    auto slot = slot_;
    const auto executor = co_await asio::this_coro::executor;
    // (by type: this Asio's target<>() does not check it)
    if (executor.target_type() == typeid(detail::CallerExecutor)) {
      co_return co_await receive_on_caller();
    }
    auto context = detail::current().context;
    if (!context) co_return std::nullopt;
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
    Unpark unpark{slot};
    // The wake-up arrives as the timer's cancellation, which is not an error here.
    asio::error_code cancelled;
    auto token = asio::redirect_error(asio::use_awaitable, cancelled);
    auto wait = asio::async_initiate<decltype(token), void(asio::error_code)>(
        [&slot, &timer, &context](auto handler) {
          std::lock_guard lock(slot->mutex);
          timer.async_wait(std::move(handler));
          if (slot->finished) {
            timer.cancel();
          } else {
            slot->timer = &timer;
            slot->receiver = context;
          }
        },
        token);
    co_await std::move(wait);
    std::optional<T> value;
    {
      std::lock_guard lock(slot->mutex);
      slot->timer = nullptr;
      value = std::move(slot->value);
    }
    co_return value;
  }

 private:
  // On a blocking thread, which sleeps until its continuation comes: no timer, no hop.
  asio::awaitable<std::optional<T>> receive_on_caller() {
    auto slot = slot_;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&slot](auto handler) {
          std::unique_lock lock(slot->mutex);
          if (slot->finished) {
            lock.unlock();
            asio::post(asio::get_associated_executor(handler), std::move(handler));
            return;
          }
          slot->direct =
              std::make_unique<detail::DirectWakeOf<decltype(handler)>>(std::move(handler));
        },
        asio::use_awaitable);
    std::lock_guard lock(slot->mutex);
    co_return std::move(slot->value);
  }

  // Forgets the timer when the waiting frame goes, also when it is destroyed while parked.
  struct Unpark {
    std::shared_ptr<detail::OneshotSlot<T>> slot;
    ~Unpark() {
      std::lock_guard lock(slot->mutex);
      slot->timer = nullptr;
    }
  };

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto slot = std::make_shared<detail::OneshotSlot<T>>();
  return {OneshotSender<T>(slot), OneshotReceiver<T>(slot)};
}

}  // namespace larkspan::runtime
