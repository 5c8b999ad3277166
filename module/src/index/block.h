// Driving one SDK operation to its end on a runtime from the calling thread, and the texts of
// the runtimes that can no longer serve an object.
#pragma once

#include <asio/awaitable.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::py {

inline constexpr char kClientFreedText[] =
    "The Client that opened this Index has been freed; keep a reference to the Client for as "
    "long as its Index objects are used";
inline constexpr char kForkedClientText[] =
    "This Client was made before the process forked and cannot be used in the child process; "
    "make a new Client after the fork";
inline constexpr char kForkedIndexText[] =
    "This Index was opened before the process forked and cannot be used in the child process; "
    "make a new Client after the fork and open the Index from it";

inline Err<PyErr> op_error(const char* text) {
  return Err<PyErr>{PyErr::new_err(LarkspanOpError::type_object(), text)};
}

// Why an object's runtime cannot run a call; a thread already running a runtime is an internal
// failure.
inline Err<PyErr> runtime_failure(const runtime::Error& failure) {
  switch (failure.kind) {
    case runtime::Error::Kind::kNestedBlock:
      throw std::logic_error(failure.message);
    case runtime::Error::Kind::kInherited:
      return op_error(kForkedIndexText);
    case runtime::Error::Kind::kShutDown:
      return op_error(kClientFreedText);
    case runtime::Error::Kind::kAbandoned:
    case runtime::Error::Kind::kStart:
      break;
  }
  // Any other failure reads as a channel that is not ready.
  return Err<PyErr>{errors::to_py_err(SdkError::not_ready(failure.message))};
}

// What an SDK operation gives: asio::awaitable<SdkResult<Value>>.
template <class Op>
struct SdkOperation;
template <class T>
struct SdkOperation<asio::awaitable<SdkResult<T>>> {
  using Value = T;
};

// A blocking operation's outcome as its result, its SdkError as the Python exception, or the
// runtime's failure.
template <class T>
PyResult<T> finish_blocking(Result<SdkResult<T>, runtime::Error> outcome) {
  if (!outcome.ok()) return runtime_failure(outcome.error());
  SdkResult<T> result = std::move(outcome).value();
  if (!result.ok()) return Err<PyErr>{errors::to_py_err(std::move(result).error())};
  if constexpr (std::is_void_v<T>) {
    return Ok{};
  } else {
    return std::move(result).value();
  }
}

// The result of the operation that `make` returns, its SdkError as the Python exception, or the
// runtime's failure. The operation is made where the thread's coroutine frames are recycled and
// runs on the calling thread (its I/O on the runtime's workers).
template <class Make, class T = typename SdkOperation<std::invoke_result_t<Make&>>::Value>
PyResult<T> block_on(const runtime::Handle& handle, Make&& make) {
  return finish_blocking<T>(handle.block_here_made(make));
}

}  // namespace larkspan::py
