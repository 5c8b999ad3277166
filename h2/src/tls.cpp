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

// SSL_get_error reads the thread's error queue, which must be empty before each call it
// judges; emptying it costs far more than finding it empty, which it nearly always is.
void clear_error_queue() {
  if (ERR_peek_error() != 0) ERR_clear_error();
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

Result<asio::ssl::context, std::string> make_client_tls_context(
    const std::optional<std::string>& cert_file) {
  // OpenSSL takes process-wide locks while it builds the configuration and loads the trust
  // anchors: a fork meanwhile would leave its child one held for ever, so forks wait.
  const runtime::DeferForks no_fork;
  try {
    asio::ssl::context context(asio::ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();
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

namespace {

int append_to_sink(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  static_cast<std::string*>(BIO_get_data(bio))->append(data, size);
  *written = size;
  return 1;
}

long sink_control(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int open_sink(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

}  // namespace

// No BIO type index of its own: a process has few of those, and nothing looks this BIO up.
TlsWriteSink::TlsWriteSink()
    : method_(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "larkspan TLS write sink")) {
  if (method_ == nullptr) return;
  BIO_meth_set_write_ex(method_, &append_to_sink);
  BIO_meth_set_ctrl(method_, &sink_control);
  BIO_meth_set_create(method_, &open_sink);
}

TlsWriteSink::~TlsWriteSink() {
  if (method_ != nullptr) BIO_meth_free(method_);
}

Result<Ok, std::string> TlsWriteSink::attach(SSL* ssl, std::string* out) {
  ERR_clear_error();
  BIO* sink = method_ != nullptr ? BIO_new(method_) : nullptr;
  if (sink == nullptr) return err("cannot make the TLS write sink: " + openssl_errors());
  BIO_set_data(sink, out);
  // The handshake's BIO stays for reading: the SSL holds a reference per side, and this drops
  // only the writing side's.
  SSL_set0_wbio(ssl, sink);
  // The stream has OpenSSL release its buffers whenever they are empty, that is after every
  // record: kept, they cost no allocation per record.
  SSL_clear_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
  return Ok{};
}

Result<Ok, std::string> write_records(SSL* ssl, const void* data, std::size_t size) {
  clear_error_queue();
  // The stream leaves partial writes on: a call may take fewer bytes (one record's worth) even
  // though the sink takes everything.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl, bytes, size, &written) != 1 || written == 0) {
      return err("TLS write failed: " + openssl_errors());
    }
    bytes += written;
    size -= written;
  }
  return Ok{};
}

Result<Ok, std::string> take_over_reading(SSL* ssl) {
  ERR_clear_error();
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) return err("cannot make the TLS read buffer: " + openssl_errors());
  // Empty means "more to come", not the end of the stream.
  BIO_set_mem_eof_return(memory, -1);
  // What the handshake read past its last record is still in the old BIO.
  BIO* handshake = SSL_get_rbio(ssl);
  char buffer[4096];
  for (;;) {
    const int got = BIO_read(handshake, buffer, sizeof buffer);
    if (got <= 0) break;
    if (BIO_write(memory, buffer, got) != got) {
      BIO_free(memory);
      return err("cannot fill the TLS read buffer: " + openssl_errors());
    }
  }
  SSL_set0_rbio(ssl, memory);
  return Ok{};
}

bool feed_records(SSL* ssl, const void* data, std::size_t size) {
  std::size_t written = 0;
  return size == 0 ||
         (BIO_write_ex(SSL_get_rbio(ssl), data, size, &written) == 1 && written == size);
}

Result<std::size_t, asio::error_code> read_plain(SSL* ssl, void* out, std::size_t size) {
  // Nothing fed is left and nothing decrypted waits: SSL_read would only ask for more.
  if (SSL_pending(ssl) == 0 && BIO_ctrl_pending(SSL_get_rbio(ssl)) == 0) return std::size_t{0};
  clear_error_queue();
  std::size_t got = 0;
  const int rv = SSL_read_ex(ssl, out, size, &got);
  if (rv == 1) return got;
  switch (SSL_get_error(ssl, rv)) {
    case SSL_ERROR_WANT_READ:
      return std::size_t{0};
    case SSL_ERROR_ZERO_RETURN:
      return err(asio::error_code(asio::error::eof));
    default: {
      const unsigned long code = ERR_get_error();
      if (code == 0) return err(asio::error_code(asio::ssl::error::stream_truncated));
      return err(asio::error_code(static_cast<int>(code), asio::error::get_ssl_category()));
    }
  }
}

bool negotiated_h2(SSL* ssl) {
  const unsigned char* protocol = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
}

std::string describe_handshake_failure(const asio::error_code& error, SSL* ssl) {
  std::string text = "TLS handshake failed: " + describe_io_failure(error);
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    text += " (certificate: ";
    text += X509_verify_cert_error_string(verify);
    text += ")";
  }
  return text;
}

std::string describe_io_failure(const asio::error_code& error) {
  if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
    return "connection closed by the server";
  }
  if (error == asio::error::connection_reset) return "connection reset by the server";
  if (error == asio::error::operation_aborted) return "connection closed";
  return error.message();
}

}  // namespace larkspan::h2
