// Per-object borrow flags: many shared borrows or one exclusive borrow at a time.
#pragma once

#include <utility>

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// Only touched with the interpreter lock held, so a plain counter suffices.
class BorrowFlag {
 public:
  bool try_shared() {
    if (state_ < 0) return false;
    ++state_;
    return true;
  }
  void release_shared() { --state_; }
  bool try_exclusive() {
    if (state_ != 0) return false;
    state_ = -1;
    return true;
  }
  void release_exclusive() { state_ = 0; }

 private:
  int state_ = 0;  // -1: exclusive; n > 0: n shared borrows
};

template <class T, bool kExclusive>
class BorrowGuard {
 public:
  BorrowGuard(BorrowFlag* flag, T* payload) : flag_(flag), payload_(payload) {}
  BorrowGuard(BorrowGuard&& other) noexcept
      : flag_(std::exchange(other.flag_, nullptr)), payload_(other.payload_) {}
  BorrowGuard& operator=(BorrowGuard&&) = delete;
  ~BorrowGuard() {
    if (flag_ == nullptr) return;
    if constexpr (kExclusive) {
      flag_->release_exclusive();
    } else {
      flag_->release_shared();
    }
  }
  // Ends the borrow before the guard goes; the payload must not be used after it.
  void release() { BorrowGuard ended(std::move(*this)); }
  T& operator*() const { return *payload_; }
  T* operator->() const { return payload_; }

 private:
  BorrowFlag* flag_;
  T* payload_;
};

template <class T>
using SharedBorrow = BorrowGuard<const T, false>;
template <class T>
using ExclusiveBorrow = BorrowGuard<T, true>;

inline Err<PyErr> already_borrowed() {
  return raise(PyExc_RuntimeError, "Already borrowed");
}
inline Err<PyErr> already_mutably_borrowed() {
  return raise(PyExc_RuntimeError, "Already mutably borrowed");
}

}  // namespace larkspan::binding
