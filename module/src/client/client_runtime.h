// ClientRuntime: the Client's own runtime. A stand-in until the async runtime library joins the
// build: it owns one parked worker thread per processor and joins them when shut down, so the
// Client's ownership and shutdown are already in place. Replace with runtime::Runtime.
#pragma once

#include <memory>

#include "client_sdk/src/errors/sdk_error.h"

namespace larkspan::py {

class ClientRuntime {
 public:
  // A thread that cannot be started is SdkError::IoError with the system's error.
  static SdkResult<ClientRuntime> create();

  ClientRuntime(ClientRuntime&&) noexcept;
  ClientRuntime& operator=(ClientRuntime&&) noexcept;
  ~ClientRuntime();

  // Stops the workers and waits until they have ended. Idempotent; the destructor calls it.
  void shutdown();

 private:
  struct Impl;
  explicit ClientRuntime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkspan::py
