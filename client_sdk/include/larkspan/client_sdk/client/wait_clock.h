// WaitClock: the steady clock and the sleep of the wait loops, replaceable in tests.
#pragma once

#include <chrono>

namespace larkspan {

class WaitClock {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~WaitClock() = default;
  virtual Clock::time_point now() = 0;
  virtual void sleep_for(Clock::duration duration) = 0;

  // std::chrono::steady_clock, and sleeping on the calling thread.
  static WaitClock& steady();
};

}  // namespace larkspan
