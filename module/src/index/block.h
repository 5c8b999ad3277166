// Driving one SDK operation to its end on a runtime from the calling thread.
#pragma once

#include <asio/awaitable.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "client_sdk/src/errors/sdk_error.h"
#include "h2/status.h"
#include "runtime/runtime.h"

namespace larkspan::py {

// A runtime that is gone (its Client was freed) reads as a channel that is not ready, as the
// stub words it; a thread already running a runtime is an internal failure.
inline SdkError runtime_gone(const runtime::Error& failure) {
  h2::Status status;
  status.code = h2::StatusCode::kUnknown;
  status.message = "Service was not ready: " + failure.message;
  return SdkError::from_status(std::move(status));
}

template <class T>
SdkResult<T> block_on(const runtime::Handle& handle, asio::awaitable<SdkResult<T>> op) {
  auto outcome = handle.block_on(std::move(op));
  if (!outcome.ok()) {
    const runtime::Error& failure = outcome.error();
    if (failure.message == runtime::kNestedBlockText) throw std::logic_error(failure.message);
    return err(runtime_gone(failure));
  }
  return std::move(outcome).value();
}

}  // namespace larkspan::py
