// How the module's data-plane connections read SSL_CERT_FILE: only on a thread that holds the
// interpreter lock, so that no Python thread changes the environment meanwhile.
#pragma once

#include <optional>
#include <string>

namespace larkspan::py {

// getenv(SSL_CERT_FILE) on a thread that holds the interpreter lock (a blocking call's); nullopt
// on any other (a bridge worker carrying an asyncio upsert), which never waits for the lock: a
// thread that does may be ended by the interpreter's exit in the middle of a connection attempt.
// The channel then keeps the anchors that its last attempt read.
std::optional<std::optional<std::string>> read_cert_file_if_holding_the_gil();

}  // namespace larkspan::py
