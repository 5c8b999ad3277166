// TLS over memory buffers: a memory BIO for the records read, one of ours appending to a string
// for the records written.
#include "larkspan/h2/tls_records.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include "larkspan/h2/tls.h"
#include "larkspan/runtime/defer_forks.h"

namespace larkspan::h2 {
namespace {

// SSL_get_error reads the thread's error queue, which must be empty before each call it
// judges; emptying it costs far more than finding it empty, which it nearly always is.
void clear_error_queue() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

std::string openssl_errors(const char* what) {
  std::string text = what;
  text += ": ";
  bool any = false;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (any) text += "; ";
    text += buffer;
    any = true;
  }
  return any ? text : text + "unknown OpenSSL error";
}

// Why SSL_read or SSL_do_handshake returned `rv`; nullopt when it only needs more records.
std::optional<asio::error_code> failure_of(SSL* ssl, int rv) {
  switch (SSL_get_error(ssl, rv)) {
    case SSL_ERROR_WANT_READ:
      return std::nullopt;
    case SSL_ERROR_ZERO_RETURN:
      return asio::error_code(asio::error::eof);
    default: {
      const unsigned long code = ERR_get_error();
      if (code == 0) return asio::error_code(asio::ssl::error::stream_truncated);
      ERR_clear_error();
      return asio::error_code(static_cast<int>(code), asio::error::get_ssl_category());
    }
  }
}

int append_to_out(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  static_cast<std::string*>(BIO_get_data(bio))->append(data, size);
  *written = size;
  return 1;
}

long out_control(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int open_out(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

}  // namespace

// Each member here holds a DeferForks for its body (the helpers above run only inside them;
// `read` first checks two counts, which takes no lock): OpenSSL takes process-wide locks in
// places that no caller can foresee (making and freeing SSL and BIO objects, each step of the
// handshake, the session tickets and key updates that SSL_read takes in and the replies that
// SSL_write sends, the text of an error), and a fork meanwhile would leave its child such a lock
// held for ever. While no fork waits, a hold takes no lock (defer_forks.h).

Result<std::unique_ptr<TlsRecords>, std::string> TlsRecords::create(asio::ssl::context& config,
                                                                    std::string_view host) {
  const runtime::DeferForks no_fork;
  std::unique_ptr<TlsRecords> records(new TlsRecords);
  ERR_clear_error();
  records->ssl_ = SSL_new(config.native_handle());
  if (records->ssl_ == nullptr) return err(openssl_errors("cannot start TLS"));
  LARKSPAN_TRY(records->attach());
  LARKSPAN_TRY(prepare_client_session(records->ssl_, host));
  SSL_set_connect_state(records->ssl_);
  return records;
}

Result<Ok, std::string> TlsRecords::attach() {
  ERR_clear_error();
  BIO* in = BIO_new(BIO_s_mem());
  if (in == nullptr) return err(openssl_errors("cannot make the TLS read buffer"));
  // Empty means "more to come", not the end of the stream.
  BIO_set_mem_eof_return(in, -1);
  // No BIO type index of its own: a process has few of those, and nothing looks this BIO up.
  sink_method_ = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "larkspan TLS records");
  BIO* out = nullptr;
  if (sink_method_ != nullptr) {
    BIO_meth_set_write_ex(sink_method_, &append_to_out);
    BIO_meth_set_ctrl(sink_method_, &out_control);
    BIO_meth_set_create(sink_method_, &open_out);
    out = BIO_new(sink_method_);
  }
  if (out == nullptr) {
    BIO_free(in);
    return err(openssl_errors("cannot make the TLS write sink"));
  }
  BIO_set_data(out, &out_);
  SSL_set_bio(ssl_, in, out);
  return Ok{};
}

TlsRecords::~TlsRecords() {
  const runtime::DeferForks no_fork;
  if (ssl_ != nullptr) SSL_free(ssl_);  // with its BIOs
  if (sink_method_ != nullptr) BIO_meth_free(sink_method_);
}

Result<bool, asio::error_code> TlsRecords::handshake() {
  const runtime::DeferForks no_fork;
  clear_error_queue();
  const int rv = SSL_do_handshake(ssl_);
  if (rv == 1) return true;
  if (auto failure = failure_of(ssl_, rv)) return err(*failure);
  return false;
}

bool TlsRecords::negotiated_h2() const {
  const runtime::DeferForks no_fork;
  const unsigned char* protocol = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(ssl_, &protocol, &length);
  return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
}

std::string TlsRecords::handshake_failure(const asio::error_code& error) const {
  const runtime::DeferForks no_fork;
  std::string text = "TLS handshake failed: " + describe_io_failure(error);
  const long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) {
    text += " (certificate: ";
    text += X509_verify_cert_error_string(verify);
    text += ")";
  }
  return text;
}

bool TlsRecords::feed(const void* data, std::size_t size) {
  const runtime::DeferForks no_fork;
  std::size_t written = 0;
  return size == 0 ||
         (BIO_write_ex(SSL_get_rbio(ssl_), data, size, &written) == 1 && written == size);
}

Result<std::size_t, asio::error_code> TlsRecords::read(void* out, std::size_t size) {
  // Nothing fed is left and nothing decrypted waits: SSL_read would only ask for more.
  if (SSL_pending(ssl_) == 0 && BIO_ctrl_pending(SSL_get_rbio(ssl_)) == 0) return std::size_t{0};
  const runtime::DeferForks no_fork;
  clear_error_queue();
  std::size_t got = 0;
  const int rv = SSL_read_ex(ssl_, out, size, &got);
  if (rv == 1) return got;
  if (auto failure = failure_of(ssl_, rv)) return err(*failure);
  return std::size_t{0};
}

Result<Ok, std::string> TlsRecords::write(const void* data, std::size_t size) {
  const runtime::DeferForks no_fork;
  clear_error_queue();
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, bytes, size, &written) != 1 || written == 0) {
      return err(openssl_errors("TLS write failed"));
    }
    bytes += written;
    size -= written;
  }
  return Ok{};
}

}  // namespace larkspan::h2
