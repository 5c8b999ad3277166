// The stand-in runtime: parked workers, joined on shutdown.
#include "module/src/client/client_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace larkspan::py {

// Only stopping is guarded by mutex; workers is touched only by create and stop.
struct ClientRuntime::Impl {
  std::mutex mutex;
  std::condition_variable stop_requested;
  bool stopping = false;
  std::vector<std::thread> workers;

  void park() {
    std::unique_lock lock(mutex);
    // The predicate covers a stop that came before this worker began waiting, and spurious
    // wakeups.
    stop_requested.wait(lock, [this] { return stopping; });
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    stop_requested.notify_all();
    for (std::thread& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    // Emptying the list makes a later stop join nothing, so shutdown can be repeated.
    workers.clear();
  }
};

ClientRuntime::ClientRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClientRuntime::ClientRuntime(ClientRuntime&&) noexcept = default;
// This object's workers are stopped and joined before other's are adopted.
ClientRuntime& ClientRuntime::operator=(ClientRuntime&& other) noexcept {
  if (this != &other) {
    shutdown();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
ClientRuntime::~ClientRuntime() {
  shutdown();
}

SdkResult<ClientRuntime> ClientRuntime::create() {
  auto impl = std::make_unique<Impl>();
  // hardware_concurrency may report 0, so at least one worker starts; eight processors give eight.
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  try {
    for (unsigned i = 0; i < count; ++i)
      impl->workers.emplace_back([raw = impl.get()] { raw->park(); });
  } catch (const std::system_error& failure) {
    // Wakes and joins the workers already started before the failure is returned.
    impl->stop();
    return err(SdkError::from_io_error(failure.code()));
  }
  return ClientRuntime(std::move(impl));
}

void ClientRuntime::shutdown() {
  if (impl_) impl_->stop();
}

}  // namespace larkspan::py
