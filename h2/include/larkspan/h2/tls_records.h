// TLS over memory, from the handshake on: records that came from the socket in, plaintext out;
// plaintext in, records for the socket out. It never touches a socket.
#pragma once

#include <openssl/ssl.h>
#include <asio/error_code.hpp>
#include <asio/ssl/context.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"

namespace larkspan::h2 {

class TlsRecords {
 public:
  // A client connection to `host` (server name, and the name its certificate must hold) with
  // `config`. The error is a description.
  static Result<std::unique_ptr<TlsRecords>, std::string> create(asio::ssl::context& config,
                                                                 std::string_view host);
  ~TlsRecords();
  TlsRecords(const TlsRecords&) = delete;
  TlsRecords& operator=(const TlsRecords&) = delete;

  // One step of the handshake over what was fed: true once it is done, false while it needs
  // more records from the server. What it has to send is in `out()` either way, and also after
  // a failure (an alert for the server).
  Result<bool, asio::error_code> handshake();
  // Whether the handshake settled on "h2".
  bool negotiated_h2() const;
  // Why the handshake failed with `error`, with the certificate's verification result.
  std::string handshake_failure(const asio::error_code& error) const;

  // Takes bytes received from the socket; false when out of memory.
  bool feed(const void* data, std::size_t size);
  // Decrypts what the fed records hold into `out`: the byte count, 0 when more records are
  // needed, or why the stream ended (eof for the peer's close_notify, else a TLS error).
  Result<std::size_t, asio::error_code> read(void* out, std::size_t size);
  // Encrypts `data` into records appended to `out()`; the error is a description.
  Result<Ok, std::string> write(const void* data, std::size_t size);

  // The records waiting for the socket, in order; the writer takes them from the front.
  std::string& out() { return out_; }

 private:
  TlsRecords() = default;
  Result<Ok, std::string> attach();

  // Whole batches of records are appended here: one socket write for many records.
  std::string out_;
  BIO_METHOD* sink_method_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace larkspan::h2
