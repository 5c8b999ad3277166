// The client side of TLS for data-plane connections: trust anchors, peer verification, SNI,
// ALPN "h2", and the one place where TLS stream conditions become connection-failure texts.
#pragma once

#include <openssl/ssl.h>
#include <asio/error_code.hpp>
#include <asio/ssl/context.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"

namespace larkspan::h2 {

// Names a PEM bundle that replaces the system's trust anchors.
inline constexpr const char kCertFileVariable[] = "SSL_CERT_FILE";

// A fresh client configuration (built for every connection attempt): TLS 1.2 or later, the
// peer always verified, trust anchors from `cert_file` (a PEM bundle: what SSL_CERT_FILE said
// when the attempt began) when given, else the system store, ALPN offering "h2" only, and
// OpenSSL's TLS 1.3 suites with AES-128-GCM first on CPUs with AES instructions. The error is a
// description for diagnostics.
Result<asio::ssl::context, std::string> make_client_tls_context(
    const std::optional<std::string>& cert_file);

// Per connection: server name indication and the name the certificate must match, among its
// subject alternative names only (never its subject's common name).
Result<Ok, std::string> prepare_client_session(SSL* ssl, std::string_view host);

// Where TLS writes its records once the handshake is done: appended to one string, so that a
// whole batch of records goes to the socket in one write. Owns its OpenSSL method table.
class TlsWriteSink {
 public:
  TlsWriteSink();
  ~TlsWriteSink();
  TlsWriteSink(const TlsWriteSink&) = delete;
  TlsWriteSink& operator=(const TlsWriteSink&) = delete;

  // From now on `ssl` writes its records to `out` (which must outlive `ssl`'s use of it) and
  // keeps its record buffers between records; its reading side stays as it is. The sink must
  // outlive `ssl`.
  Result<Ok, std::string> attach(SSL* ssl, std::string* out);

 private:
  BIO_METHOD* method_ = nullptr;
};

// From now on `ssl` reads its records from a memory buffer of ours that `feed_records` fills
// (the bytes the handshake left unread carried over), so that records are decrypted where the
// session is locked rather than inside the socket's read. Must follow the handshake.
Result<Ok, std::string> take_over_reading(SSL* ssl);

// Hands `size` bytes received from the socket to `ssl`'s reading side (after
// `take_over_reading`); false when out of memory.
bool feed_records(SSL* ssl, const void* data, std::size_t size);

// Decrypts what the fed records hold into `out`: the byte count, 0 when more records are needed,
// or why the stream ended (eof for the peer's close_notify, else a TLS error).
Result<std::size_t, asio::error_code> read_plain(SSL* ssl, void* out, std::size_t size);

// Encrypts `data` into the records of one or more SSL_write calls; the error is a description.
Result<Ok, std::string> write_records(SSL* ssl, const void* data, std::size_t size);

// Whether the handshake settled on "h2".
bool negotiated_h2(SSL* ssl);

// Why a handshake failed, including the certificate verification result when that failed.
std::string describe_handshake_failure(const asio::error_code& error, SSL* ssl);

// Why reading or writing the established TLS stream failed.
std::string describe_io_failure(const asio::error_code& error);

}  // namespace larkspan::h2
