// The bounded request queue of one connection: callers on any thread put requests in, the
// connection takes them out on its runtime. Requests that find it full wait, in order, for a
// place. A request that its connection never sent goes back to its caller, who may send it over
// the channel's next connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "larkspan/common/result.h"
#include "larkspan/h2/body_reader.h"
#include "larkspan/h2/call_cancel.h"
#include "larkspan/h2/call_failure.h"
#include "larkspan/h2/raw_reply.h"
#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/recycled_memory.h"

namespace larkspan::h2 {
struct ChannelProbe;
}  // namespace larkspan::h2

namespace larkspan::h2::detail {

// A failure here ended the call before any reply could come.
using CallOutcome = Result<RawReply, CallFailure>;

struct Request {
  std::string path;
  Metadata metadata;  // the call's header fields, after the channel's
  std::string body;   // from body_start on; room for frames before
  std::size_t body_start = 0;
  std::shared_ptr<BodyReader> reader;  // may be null: the body is dropped
  // Fields of the channel clone that made the call, before `metadata`; may be null.
  std::shared_ptr<const Metadata> clone_fields;
};

// How a call left its connection. `unprocessed` holds the request when the server never
// processed it: the connection ended before sending it, or the server refused it once sent
// (`refused`). `outcome` is then what the call ends with if no other connection takes it.
struct CallEnd {
  CallOutcome outcome;
  std::optional<Request> unprocessed;
  bool refused = false;
};

struct PendingCall {
  Request request;
  runtime::OneshotSender<CallEnd> done;
  std::shared_ptr<CallCancel> cancel;  // null for a call that nobody cancels

  // Made and freed once per call: the freeing thread keeps the memory for the next one.
  static void* operator new(std::size_t size) { return runtime::recycled_new(size); }
  static void operator delete(void* pointer, std::size_t size) {
    runtime::recycled_delete(pointer, size);
  }
};

// A call's end, sent only once no lock of its connection is held: the woken caller may come
// straight back for the lock.
using Delivery = std::pair<runtime::OneshotSender<CallEnd>, CallEnd>;

// The call ends of one round, in order. A round mostly ends one call, kept in place: only more
// than one takes memory of their own.
class Deliveries {
 public:
  void emplace_back(runtime::OneshotSender<CallEnd>&& done, CallEnd&& end);
  void reserve(std::size_t count) {
    if (count > 1) rest_.reserve(count - 1);
  }
  bool empty() const { return !first_; }

 private:
  friend void deliver(Deliveries&& deliveries);
  friend void append(Deliveries& into, Deliveries&& ends);

  std::optional<Delivery> first_;
  std::vector<Delivery> rest_;  // after the first
};
void deliver(Deliveries&& deliveries);
void append(Deliveries& into, Deliveries&& ends);

// Ends a call that was never sent: its request goes back with `failure` as the fallback.
void hand_back(std::unique_ptr<PendingCall> call, CallFailure failure);

// kCancelled "the call was cancelled".
CallFailure call_cancelled();

class RequestQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // Who asks the connection to take requests and reset the streams of cancelled calls. A caller
  // that submits serves them on its own thread (`here`: its BlockedCaller when it is blocked in
  // Handle::block_here, and may then read its reply itself; else null). A cancel or a release
  // only hands the serving to the connection's runtime: no socket I/O runs on the thread that
  // gives a call up (an event loop's, holding the interpreter lock) or drops the channel.
  struct WakeBy {
    static WakeBy submitter(runtime::BlockedCaller* here) { return {true, here}; }
    static WakeBy other() { return {false, nullptr}; }
    bool submitting;
    runtime::BlockedCaller* here;
  };
  using Wake = std::function<void(WakeBy)>;

  // It is kept once the queue is closed, as the connection may still serve its streams then.
  void set_wake(Wake wake);

  // A full queue parks the call until a place frees; a closed one hands it back at once with
  // not_ready(reason). A call cancelled already ends at once. `here`:
  // the submitting thread, when it is blocked in Handle::block_here.
  void submit(std::unique_ptr<PendingCall> call, runtime::BlockedCaller* here);

  // The call of `cancel` was cancelled: taken out here and ended when it waits (queued or
  // parked); else it may have been taken by the connection, which is woken to reset its stream.
  // Either the connection takes a call or this does, under the queue's lock, never both.
  void withdraw(const CallCancel& cancel);

  // For the connection: whether a cancelled call may have a stream to reset, cleared by asking.
  bool take_resets() {
    return resets_wanted_.load(std::memory_order_relaxed) &&
           resets_wanted_.exchange(false, std::memory_order_acquire);
  }

  // The next queued call, letting the first parked one in (null when none); whether another
  // waits after it; and, when none came, whether the queue was released or closed then. One
  // look under the lock for what the connection asks each round.
  struct Taken {
    std::unique_ptr<PendingCall> call;
    bool more = false;
    bool released_or_closed = false;
  };
  Taken pop();
  // Whether a call waits for the connection to take it.
  bool waiting() const;

  // The connection ended (or takes no new streams) after serving: nothing is admitted from now
  // on, and queued calls go back with kConnectionLost {reason}, parked ones (and later ones) with
  // "Service was not ready: {reason}". The first reason stays. Called under the connection's
  // lock: the ends are the caller's to send once it has let go of that lock.
  [[nodiscard]] Deliveries close_later(const std::string& reason);

  // As `close_later`, but the calls end with those failures: the connection never came up, or
  // its runtime is gone. `fail` sends the ends at once, for a caller that holds no lock of the
  // connection.
  void fail(const std::string& reason) { deliver(fail_later(reason)); }
  [[nodiscard]] Deliveries fail_later(const std::string& reason);

  bool closed() const;

  // The channel's last user is gone: the connection may end once its streams are done.
  void release();
  bool released() const;
  // Either of the two, under one lock.
  bool released_or_closed() const;

 private:
  friend struct h2::ChannelProbe;  // the tests' look into the queue

  Deliveries end(const std::string& reason, bool give_back);
  std::unique_ptr<PendingCall> take_out(std::deque<std::unique_ptr<PendingCall>>& calls,
                                        const CallCancel& cancel);

  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<PendingCall>> queued_;
  std::deque<std::unique_ptr<PendingCall>> parked_;
  std::optional<std::string> closed_;
  // Whether `closed_` holds a reason: set under the lock, read without it by closed().
  std::atomic<bool> closed_flag_{false};
  bool released_ = false;
  // Shared, so that a submit takes it out of the lock without copying the function.
  std::shared_ptr<const Wake> wake_;
  std::atomic<bool> resets_wanted_{false};
};

}  // namespace larkspan::h2::detail
