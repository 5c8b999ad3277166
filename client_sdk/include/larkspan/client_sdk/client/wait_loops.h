// The two waits of the control plane: until a new index reads "Ready", and until a deleted
// index has gone from the list.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/client/wait_clock.h"
#include "larkspan/client_sdk/client/wait_hooks.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/client_sdk/errors/sdk_error.h"

namespace larkspan::waits {

inline constexpr std::chrono::seconds kPollInterval{5};
inline constexpr std::int32_t kDefaultTimeoutSeconds = 300;
// The timeout that asks for no wait at all.
inline constexpr std::int32_t kNoWait = -1;

inline constexpr char kBadTimeoutText[] = "Timeout must be -1 or a positive integer";
inline constexpr char kWaitingText[] = "Waiting for index to be ready...";
inline constexpr char kPrintFailedText[] = "Failed to print to stdout";
inline constexpr char kInterruptedText[] =
    "Interrupted. Index status unknown. Please call describe_index() to check status";
inline constexpr char kCreationTimedOutText[] =
    "Index creation timed out. Please call describe_index() to check status.";
inline constexpr char kVerifyingDeleteText[] = "Verifying delete...";
inline constexpr char kDeletionTimedOutText[] =
    "Index deletion timed out. Please call describe_index to check status.";

// ValueError when `timeout` is below -1; 0 passes.
SdkResult<void> check_timeout(std::optional<std::int32_t> timeout);

// After an accepted creation, with `timeout` not -1: the first description, the progress line
// (through `hooks` when given, else to the process's stdout) and the passes of ready test,
// signal check (only with `hooks`), time test, description and sleep, in this order.
SdkResult<void> wait_until_ready(const std::function<SdkResult<Db>()>& describe,
                                 std::optional<std::int32_t> timeout, WaitHooks* hooks,
                                 WaitClock& clock);

// After an accepted deletion, with `timeout` not -1: "Verifying delete..." on the process's
// stdout, then lists alternating with sleeps until no listed name equals `name`.
SdkResult<void> wait_until_deleted(
    const std::function<SdkResult<std::vector<std::string>>()>& list_names, std::string_view name,
    std::optional<std::int32_t> timeout, WaitClock& clock);

}  // namespace larkspan::waits
