// nghttp2 is C: no exception may cross its frames. Its callbacks run through a guard that stops
// what they throw and fails the callback instead, which fails the nghttp2 call that ran it.
#pragma once

#include <nghttp2/nghttp2.h>

#include <exception>
#include <new>
#include <string>
#include <tuple>

#include "larkspan/common/thread_exit.h"

namespace larkspan::h2::detail {

// `callback`, which hands what it throws to `keep` with its last argument (nghttp2's user data).
// The thread's own end (forced unwinding) passes.
template <auto callback, auto keep>
struct CallbackGuard;

template <class R, class... Args, R (*callback)(Args...), auto keep>
struct CallbackGuard<callback, keep> {
  static R call(Args... args) {
    try {
      return callback(args...);
    } catch (...) {
      if (catching_thread_exit()) throw;
      keep(std::get<sizeof...(Args) - 1>(std::forward_as_tuple(args...)), std::current_exception());
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
  }
};

// What a callback met, for the calls that the connection's end fails.
inline std::string describe_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    if (catching_thread_exit()) throw;
    return "an unknown exception";
  }
}

}  // namespace larkspan::h2::detail
