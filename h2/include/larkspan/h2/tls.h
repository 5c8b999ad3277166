// The client side of TLS for data-plane connections: trust anchors, peer verification, SNI,
// ALPN "h2", and the one place where TLS stream conditions become connection-failure texts.
#pragma once

#include <openssl/ssl.h>
#include <asio/error_code.hpp>
#include <asio/ssl/context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"

namespace larkspan::h2 {

// Names a PEM bundle that replaces the system's trust anchors.
inline constexpr const char kCertFileVariable[] = "SSL_CERT_FILE";

// Frees a configuration where a fork waits (runtime::DeferForks): freeing one takes OpenSSL's
// process-wide locks.
struct FreeTlsConfig {
  void operator()(asio::ssl::context* config) const;
};
using TlsConfig = std::unique_ptr<asio::ssl::context, FreeTlsConfig>;

// A fresh client configuration (built for every connection attempt): TLS 1.2 or later, the
// peer always verified, trust anchors from `cert_file` (a PEM bundle: what SSL_CERT_FILE said
// when the attempt began) when given, else the system store, ALPN offering "h2" only, and
// OpenSSL's TLS 1.3 suites with AES-128-GCM first on CPUs with AES instructions. The error is a
// description for diagnostics.
Result<TlsConfig, std::string> make_client_tls_context(const std::optional<std::string>& cert_file);

// Per connection: server name indication and the name the certificate must match, among its
// subject alternative names only (never its subject's common name).
Result<Ok, std::string> prepare_client_session(SSL* ssl, std::string_view host);

// Why reading or writing the established TLS stream failed.
std::string describe_io_failure(const asio::error_code& error);

}  // namespace larkspan::h2
