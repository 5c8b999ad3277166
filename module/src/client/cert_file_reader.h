// How the module's data-plane connections read SSL_CERT_FILE: with the interpreter lock held, so
// that no Python thread changes the environment meanwhile.
#pragma once

#include <optional>
#include <string>

namespace larkspan::py {

// getenv(SSL_CERT_FILE) holding the interpreter lock: on a thread that holds it already (a
// blocking call's), at once; on another (a bridge worker carrying an asyncio upsert), after
// taking it. Never called on a worker of a runtime that drives sockets.
std::optional<std::string> read_cert_file_holding_the_gil();

}  // namespace larkspan::py
