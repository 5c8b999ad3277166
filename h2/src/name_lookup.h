// Name lookups for new connections, each on a thread of its own that nothing waits for: a lookup
// takes as long as the name servers do (seconds when one does not answer), and a runtime that
// shuts down meanwhile (from a Python Client's dealloc, the interpreter lock held) must not wait
// for it.
#pragma once

#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>
#include <string>

#include "larkspan/common/result.h"
#include "larkspan/runtime/oneshot.h"

namespace larkspan::h2::detail {

using Addresses = asio::ip::tcp::resolver::results_type;
using LookupOutcome = Result<Addresses, asio::error_code>;

// Looks up `host` and `port` (a service name or number) as Asio's resolver does, from the same
// getaddrinfo call: the addresses in its order, or its error. The outcome comes through the
// receiver, to be awaited on the runtime's workers: a runtime that shuts down first drops the
// waiting coroutine, and the lookup then ends on its own without touching that runtime.
runtime::OneshotReceiver<LookupOutcome> look_up(std::string host, std::string port);

}  // namespace larkspan::h2::detail
