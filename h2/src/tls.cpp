// TLS client configuration and the translation of TLS stream conditions.
#include "larkspan/h2/tls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/ssl/error.hpp>
#include <cstdlib>

#include "larkspan/common/quoted.h"
#include "larkspan/runtime/defer_forks.h"

namespace larkspan::h2 {
namespace {

constexpr unsigned char kAlpnH2[] = {2, 'h', '2'};

// OpenSSL's own TLS 1.3 suites (all AEAD), with AES-128-GCM first: where the CPU has AES
// instructions it is the cheapest to encrypt of them, and large requests spend much of their
// CPU there. Servers that follow the client's order then pick it over AES-256-GCM.
constexpr char kAesFirstSuites[] =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

bool has_aes_instructions() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
#else
  return false;  // elsewhere OpenSSL's default order stands
#endif
}

std::string openssl_errors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

}  // namespace

// Every function below holds a DeferForks for its body (the helpers above run only inside
// them): OpenSSL takes process-wide locks (building and freeing a configuration, loading trust
// anchors, formatting errors), and a fork meanwhile would leave its child one held for ever.

void FreeTlsConfig::operator()(asio::ssl::context* config) const {
  const runtime::DeferForks no_fork;
  delete config;
}

Result<TlsConfig, std::string> make_client_tls_context(
    const std::optional<std::string>& cert_file) {
  const runtime::DeferForks no_fork;
  try {
    TlsConfig context(new asio::ssl::context(asio::ssl::context::tls_client));
    SSL_CTX* native = context->native_handle();
    ERR_clear_error();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
      return err("cannot require TLS 1.2: " + openssl_errors());
    }
    if (has_aes_instructions() && SSL_CTX_set_ciphersuites(native, kAesFirstSuites) != 1) {
      return err("cannot order the TLS 1.3 cipher suites: " + openssl_errors());
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    if (cert_file) {
      if (SSL_CTX_load_verify_locations(native, cert_file->c_str(), nullptr) != 1) {
        return err("cannot load trust anchors from " + quoted_text(*cert_file) + ": " +
                   openssl_errors());
      }
    } else if (SSL_CTX_set_default_verify_paths(native) != 1) {
      return err("cannot load the system trust store: " + openssl_errors());
    }
    if (SSL_CTX_set_alpn_protos(native, kAlpnH2, sizeof kAlpnH2) != 0) {  // 0 is success here
      return err("cannot offer ALPN h2: " + openssl_errors());
    }
    return context;
  } catch (const std::exception& e) {
    return err(std::string("cannot build the TLS configuration: ") + e.what());
  }
}

Result<Ok, std::string> prepare_client_session(SSL* ssl, std::string_view host) {
  const runtime::DeferForks no_fork;
  const std::string name(host);
  ERR_clear_error();
  asio::error_code not_an_address;
  (void)asio::ip::make_address(name, not_an_address);
  if (!not_an_address) {
    // An address is verified against the certificate's IP entries and never sent as SNI.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1) {
      return err("cannot verify address " + quoted_text(name) + ": " + openssl_errors());
    }
    return Ok{};
  }
  if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
    return err("cannot send server name " + quoted_text(name) + ": " + openssl_errors());
  }
  // Only the subject alternative names count: a common name that matches is not enough.
  SSL_set_hostflags(ssl,
                    X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (SSL_set1_host(ssl, name.c_str()) != 1) {
    return err("cannot verify host name " + quoted_text(name) + ": " + openssl_errors());
  }
  return Ok{};
}

std::string describe_io_failure(const asio::error_code& error) {
  // A TLS error's text comes from OpenSSL's table of error strings, behind its lock.
  const runtime::DeferForks no_fork;
  if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
    return "connection closed by the server";
  }
  if (error == asio::error::connection_reset) return "connection reset by the server";
  if (error == asio::error::operation_aborted) return "connection closed";
  return error.message();
}

}  // namespace larkspan::h2
