// The bounded request queue between callers and the connection.
#include "larkspan/h2/request_queue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "larkspan/h2/channel.h"

namespace larkspan::h2::detail {

// The first delivery goes into `first_`, later ones into `rest_`, so deliver() sends them in the
// order added.
void Deliveries::emplace_back(runtime::OneshotSender<CallEnd>&& done, CallEnd&& end) {
  if (!first_) {
    first_.emplace(std::move(done), std::move(end));
  } else {
    rest_.emplace_back(std::move(done), std::move(end));
  }
}

// Nothing in `deliveries` is sent twice: it is consumed, and an empty one sends nothing.
void deliver(Deliveries&& deliveries) {
  if (!deliveries.first_) return;
  deliveries.first_->first.send(std::move(deliveries.first_->second));
  for (auto& [done, end] : deliveries.rest_) done.send(std::move(end));
}

void append(Deliveries& into, Deliveries&& ends) {
  if (!ends.first_) return;
  into.emplace_back(std::move(ends.first_->first), std::move(ends.first_->second));
  for (auto& [done, end] : ends.rest_) into.emplace_back(std::move(done), std::move(end));
}

// The request goes back with the failure, so the caller can send it again elsewhere.
void hand_back(std::unique_ptr<PendingCall> call, CallFailure failure) {
  call->done.send(CallEnd{err(std::move(failure)), std::move(call->request)});
}

CallFailure call_cancelled() {
  return CallFailure{CallFailure::Kind::kCancelled, kCallCancelledText, 0};
}

namespace {

void end_cancelled(std::unique_ptr<PendingCall> call) {
  call->done.send(CallEnd{err(call_cancelled()), std::nullopt});
}

}  // namespace

// The Wake is wrapped before locking; the lock only swaps the pointer, and an empty Wake clears
// it.
void RequestQueue::set_wake(Wake wake) {
  auto shared = wake ? std::make_shared<const Wake>(std::move(wake)) : nullptr;
  std::lock_guard lock(mutex_);
  wake_ = std::move(shared);
}

// Checks in order: cancelled, closed, room in `queued_`, else `parked_`. Only a queued call wakes
// the session: a parked one moves up when pop() or withdraw() frees a place.
void RequestQueue::submit(std::unique_ptr<PendingCall> call, runtime::BlockedCaller* here) {
  std::shared_ptr<const Wake> wake;
  {
    std::unique_lock lock(mutex_);
    // Read under the lock: a cancel that finds nothing here has set it before it looked.
    if (call->cancel && call->cancel->cancelled()) {
      lock.unlock();
      end_cancelled(std::move(call));
      return;
    }
    if (closed_) {
      const std::string reason = *closed_;
      lock.unlock();
      hand_back(std::move(call), not_ready(reason));
      return;
    }
    if (queued_.size() < kCapacity) {
      queued_.push_back(std::move(call));
      wake = wake_;
    } else {
      parked_.push_back(std::move(call));
    }
  }
  // Called after the lock is released, so the wake may call pop() or other members that take
  // `mutex_`.
  if (wake) (*wake)(WakeBy::submitter(here));
}

// Each pop promotes one parked call, keeping `queued_` full: with kCapacity queued and 2 parked, a
// pop leaves kCapacity queued and 1 parked. `more` says whether a call remains after this one.
RequestQueue::Taken RequestQueue::pop() {
  std::lock_guard lock(mutex_);
  Taken taken;
  // An empty queue tells the session whether more calls can still come.
  if (queued_.empty()) {
    taken.released_or_closed = released_ || closed_.has_value();
    return taken;
  }
  taken.call = std::move(queued_.front());
  queued_.pop_front();
  if (!parked_.empty()) {
    queued_.push_back(std::move(parked_.front()));
    parked_.pop_front();
  }
  taken.more = !queued_.empty();
  return taken;
}

bool RequestQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return !queued_.empty();
}

// A call still in `queued_` or `parked_` ends here as cancelled; otherwise it is already on the
// connection, so the flag asks the session to reset its stream and the wake makes it look.
void RequestQueue::withdraw(const CallCancel& cancel) {
  std::unique_ptr<PendingCall> call;
  std::shared_ptr<const Wake> wake;
  {
    std::lock_guard lock(mutex_);
    call = take_out(queued_, cancel);
    if (call && !parked_.empty()) {
      queued_.push_back(std::move(parked_.front()));
      parked_.pop_front();
    }
    if (!call) call = take_out(parked_, cancel);
    if (!call) {
      resets_wanted_.store(true, std::memory_order_release);
      wake = wake_;
    }
  }
  if (call) {
    end_cancelled(std::move(call));
  } else if (wake) {
    (*wake)(WakeBy::other());
  }
}

std::unique_ptr<PendingCall> RequestQueue::take_out(std::deque<std::unique_ptr<PendingCall>>& calls,
                                                    const CallCancel& cancel) {
  const auto it = std::find_if(calls.begin(), calls.end(), [&cancel](const auto& call) {
    return call->cancel.get() == &cancel;
  });
  if (it == calls.end()) return nullptr;
  auto call = std::move(*it);
  calls.erase(it);
  return call;
}

Deliveries RequestQueue::close_later(const std::string& reason) {
  return end(reason, true);
}

Deliveries RequestQueue::fail_later(const std::string& reason) {
  return end(reason, false);
}

// The first reason is kept: a later close or fail reports the same text. Queued calls end as
// connection lost, parked ones as not ready; the ends are returned so the caller sends them once
// its own lock is left.
Deliveries RequestQueue::end(const std::string& reason, bool give_back) {
  std::deque<std::unique_ptr<PendingCall>> queued;
  std::deque<std::unique_ptr<PendingCall>> parked;
  std::string first_reason;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      closed_ = reason;
      // The atomic lets closed() answer without taking `mutex_`.
      closed_flag_.store(true, std::memory_order_release);
    }
    first_reason = *closed_;
    queued.swap(queued_);
    parked.swap(parked_);
    // A closed queue's connection may still serve its streams; a failed one has none.
    if (!give_back) wake_ = nullptr;
  }
  Deliveries ends;
  ends.reserve(queued.size() + parked.size());
  auto finish = [&](std::unique_ptr<PendingCall>& call, CallFailure failure) {
    std::optional<Request> unprocessed;
    if (give_back) unprocessed = std::move(call->request);
    ends.emplace_back(std::move(call->done),
                      CallEnd{err(std::move(failure)), std::move(unprocessed)});
  };
  for (auto& call : queued) {
    finish(call, CallFailure{CallFailure::Kind::kConnectionLost, first_reason, 0});
  }
  for (auto& call : parked) finish(call, not_ready(first_reason));
  return ends;
}

bool RequestQueue::closed() const {
  return closed_flag_.load(std::memory_order_acquire);
}

// A closed queue needs no wake: its session is ending already.
void RequestQueue::release() {
  std::shared_ptr<const Wake> wake;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    if (!closed_) wake = wake_;
  }
  if (wake) (*wake)(WakeBy::other());
}

bool RequestQueue::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool RequestQueue::released_or_closed() const {
  std::lock_guard lock(mutex_);
  return released_ || closed_.has_value();
}

}  // namespace larkspan::h2::detail
