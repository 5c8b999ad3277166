// The production WaitClock.
#include "larkspan/client_sdk/client/wait_clock.h"

#include <thread>

namespace larkspan {
namespace {

class SteadyWaitClock final : public WaitClock {
 public:
  Clock::time_point now() override { return Clock::now(); }
  // The calling thread keeps the interpreter lock while it sleeps; a signal arriving meanwhile
  // is noticed at the wait's next check.
  void sleep_for(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

WaitClock& WaitClock::steady() {
  static SteadyWaitClock clock;
  return clock;
}

}  // namespace larkspan
