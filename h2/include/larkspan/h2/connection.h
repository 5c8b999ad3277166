// One HTTP/2 connection over TLS: set up (TCP, TLS) on a strand of the runtime it was started on,
// after a name lookup on a thread of its own that nothing waits for, then served by its session
// (session.h). It serves the requests of its own queue until the channel is dropped, the peer
// ends it, or the runtime shuts down; the channel makes a new connection (with a new queue) for
// later calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "larkspan/common/result.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

struct Target {
  std::string host;       // resolved, and the name the certificate must match
  std::string port;       // service name or number for the resolver
  std::string authority;  // the :authority of every request
  Metadata fields;        // sent with every request, before the request's own
};

// Ok once the server's HTTP/2 settings arrived; else why not (for diagnostics only).
using ConnectOutcome = Result<Ok, std::string>;

// Texts of connection failures that callers may see in their calls' failures.
inline constexpr const char kRuntimeGoneText[] = "the channel's runtime has shut down";

// Must run on a worker of `runtime`; the outcome arrives through `connected` when given. A
// connection that never comes up fails its queue with "transport error". `cert_file` is what
// SSL_CERT_FILE said when the attempt began (read by the thread that began it).
void start_connection(runtime::Handle runtime, Target target, std::shared_ptr<RequestQueue> queue,
                      std::optional<runtime::OneshotSender<ConnectOutcome>> connected,
                      std::optional<std::string> cert_file);

}  // namespace larkspan::h2::detail
