// The create-index readiness wait and the delete-index verify loop.
#include "larkspan/client_sdk/client/wait_loops.h"

#include <algorithm>

#include "client/process_output.h"

namespace larkspan::waits {
namespace {

// The limit is a whole number of seconds, and kDefaultTimeoutSeconds is used when no timeout is
// given; a timeout of 30 gives a limit of 30 s.
WaitClock::Clock::duration limit_of(std::optional<std::int32_t> timeout) {
  return std::chrono::seconds(timeout.value_or(kDefaultTimeoutSeconds));
}

// With hooks, the waiting line goes through print_progress, and a false result becomes a
// RuntimeError. Without hooks, the line is written straight to stdout, and a failed write or flush
// becomes an error built by from_io_error.
SdkResult<void> announce_waiting(WaitHooks* hooks) {
  if (hooks != nullptr) {
    if (!hooks->print_progress(kWaitingText)) return err(SdkError::RuntimeError{kPrintFailedText});
    return Ok{};
  }
  if (const std::error_code failure = write_line_to_stdout(kWaitingText)) {
    return err(SdkError::from_io_error(failure));
  }
  return Ok{};
}

// A missing status counts as not ready; only the exact text "Ready" ends the wait.
bool is_ready(const Db& description) {
  return description.status.has_value() && *description.status == "Ready";
}

}  // namespace

// Only a timeout below kNoWait is rejected; an absent timeout passes.
SdkResult<void> check_timeout(std::optional<std::int32_t> timeout) {
  if (timeout.has_value() && *timeout < kNoWait) return err(SdkError::ValueError{kBadTimeoutText});
  return Ok{};
}

SdkResult<void> wait_until_ready(const std::function<SdkResult<Db>()>& describe,
                                 std::optional<std::int32_t> timeout, WaitHooks* hooks,
                                 WaitClock& clock) {
  // The first description is taken before the clock starts and before the waiting line, so a
  // failed describe returns without printing anything.
  LARKSPAN_TRY_ASSIGN(Db latest, describe());
  const auto start = clock.now();
  const auto limit = limit_of(timeout);
  LARKSPAN_TRY(announce_waiting(hooks));
  // Each round checks readiness, then a pending signal, then elapsed time, and only then describes
  // again and sleeps. An index that is already ready on the first description returns without any
  // sleep.
  while (true) {
    if (is_ready(latest)) return Ok{};
    if (hooks != nullptr && hooks->signal_pending()) {
      // The line bypasses the interpreter; what it reports does not depend on the write.
      static_cast<void>(write_line_to_stdout(kInterruptedText));
      return err(SdkError::KeyboardInterrupt{kInterruptedText});
    }
    if (clock.now() - start > limit) return err(SdkError::RuntimeError{kCreationTimedOutText});
    LARKSPAN_TRY_ASSIGN(latest, describe());
    clock.sleep_for(kPollInterval);
  }
}

SdkResult<void> wait_until_deleted(
    const std::function<SdkResult<std::vector<std::string>>()>& list_names, std::string_view name,
    std::optional<std::int32_t> timeout, WaitClock& clock) {
  // Nothing is defined for a progress line that cannot be written; the wait goes on.
  static_cast<void>(write_line_to_stdout(kVerifyingDeleteText));
  const auto start = clock.now();
  const auto limit = limit_of(timeout);
  while (true) {
    // A failed listing returns its error at once. The timeout is checked only after a listing that
    // still contains the name.
    LARKSPAN_TRY_ASSIGN(const std::vector<std::string> names, list_names());
    if (std::find(names.begin(), names.end(), name) == names.end()) return Ok{};
    if (clock.now() - start > limit) return err(SdkError::RuntimeError{kDeletionTimedOutText});
    clock.sleep_for(kPollInterval);
  }
}

}  // namespace larkspan::waits
