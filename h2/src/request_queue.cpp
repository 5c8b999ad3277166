// The bounded request queue between callers and the connection.
#include "larkspan/h2/request_queue.h"

#include <utility>
#include <vector>

#include "larkspan/h2/channel.h"

namespace larkspan::h2::detail {

void hand_back(std::unique_ptr<PendingCall> call, Status status) {
  call->done.send(CallEnd{err(std::move(status)), std::move(call->request)});
}

void RequestQueue::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void RequestQueue::submit(std::unique_ptr<PendingCall> call) {
  std::function<void()> wake;
  {
    std::unique_lock lock(mutex_);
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
  if (wake) wake();
}

std::unique_ptr<PendingCall> RequestQueue::pop() {
  std::lock_guard lock(mutex_);
  if (queued_.empty()) return nullptr;
  auto call = std::move(queued_.front());
  queued_.pop_front();
  if (!parked_.empty()) {
    queued_.push_back(std::move(parked_.front()));
    parked_.pop_front();
  }
  return call;
}

void RequestQueue::close(const std::string& reason) {
  end(reason, true);
}

void RequestQueue::fail(const std::string& reason) {
  end(reason, false);
}

void RequestQueue::end(const std::string& reason, bool give_back) {
  std::deque<std::unique_ptr<PendingCall>> queued;
  std::deque<std::unique_ptr<PendingCall>> parked;
  std::string first_reason;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) closed_ = reason;
    first_reason = *closed_;
    queued.swap(queued_);
    parked.swap(parked_);
    wake_ = nullptr;
  }
  auto finish = [give_back](std::unique_ptr<PendingCall>& call, Status status) {
    if (give_back) {
      hand_back(std::move(call), std::move(status));
    } else {
      call->done.send(CallEnd{err(std::move(status)), std::nullopt});
    }
  };
  for (auto& call : queued) finish(call, Status::unavailable(first_reason));
  for (auto& call : parked) finish(call, not_ready(first_reason));
}

bool RequestQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_.has_value();
}

void RequestQueue::release() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    wake = wake_;
  }
  if (wake) wake();
}

bool RequestQueue::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

std::size_t RequestQueue::queued() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

std::size_t RequestQueue::parked() const {
  std::lock_guard lock(mutex_);
  return parked_.size();
}

}  // namespace larkspan::h2::detail
