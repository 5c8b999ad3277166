// The HTTP/2 session of one connection: the HTTP/2 core over TLS records over the socket that
// set-up connected. It serves the requests of its connection's queue until the channel is
// dropped, the peer ends it, or the runtime shuts down.
#pragma once

#include <memory>
#include <optional>

#include "larkspan/h2/connection.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/h2/socket_driver.h"
#include "larkspan/h2/tls_records.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

// Runs the session over `socket` and `tls`, whose handshake is done (ALPN settled on "h2"; the
// records it left unread are in `tls`, those it left to send in `tls->out()`), on `strand` of
// `runtime`. The outcome goes to `connected` when the server's settings arrive; a session that
// ends before then fails its queue with "transport error".
void start_session(runtime::Handle runtime, Strand strand, Target target,
                   std::shared_ptr<RequestQueue> queue, std::unique_ptr<SocketDriver> socket,
                   std::unique_ptr<TlsRecords> tls,
                   std::optional<runtime::OneshotSender<ConnectOutcome>> connected);

}  // namespace larkspan::h2::detail
