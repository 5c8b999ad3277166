// The controller's requests on libcurl: the share handle's locks, an easy handle's options, and
// curl's failures told apart into failures to connect and the rest.
#include "http/curl_transfer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace larkspan::index_service::http {
namespace {

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();  // no TLS library
  });
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
    case CURLE_RECV_ERROR:  // a proxy refusing the tunnel ends here too; refined below
      return true;
    default:
      return false;
  }
}

const char* method_name(Method method) {
  switch (method) {
    case Method::kGet:
      return "GET";
    case Method::kPost:
      return "POST";
    case Method::kPatch:
      return "PATCH";
    case Method::kDelete:
      return "DELETE";
  }
  return "GET";
}

// The method and body of one request on a handle that may have carried another before.
void set_method(CURL* handle, Method method, const std::string* body) {
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  if (method == Method::kGet) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (method == Method::kPost) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(method));
  }
  if (body != nullptr) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
}

}  // namespace

CurlShare::CurlShare() {
  ensure_global_init();
  share_ = curl_share_init();
  if (share_ == nullptr) std::abort();  // out of memory: nothing sensible remains
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare() {
  curl_share_cleanup(share_);
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlShare*>(user)->locks_[data].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlShare*>(user)->locks_[data].unlock();
}

CurlTransfer::CurlTransfer(const CurlShare& share, const ProxySettings& proxy,
                           const std::vector<std::pair<std::string, std::string>>& headers)
    : easy_(curl_easy_init()) {
  if (!easy_) return;  // perform says so
  for (const auto& [name, value] : headers) {
    // "Name;" is curl's way to send a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  add_header("Expect:");  // never wait for 100-continue

  CURL* handle = easy_.get();
  curl_easy_setopt(handle, CURLOPT_SHARE, share.handle());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransfer::write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlTransfer::read_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
  // Redirects are followed by the caller, not by curl: the Api-Key header would go along to any
  // host.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
}

void CurlTransfer::add_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(headers_.get(), line.c_str());
  if (grown != nullptr) {
    headers_.release();
    headers_.reset(grown);
  }
}

size_t CurlTransfer::write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<CurlTransfer*>(user);
  const size_t bytes = size * count;
  if (transfer->body_.size() + bytes > HttpClient::kMaxBodyBytes) {
    transfer->body_too_large_ = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  transfer->body_.append(data, bytes);
  return bytes;
}

size_t CurlTransfer::read_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<CurlTransfer*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    transfer->head_complete_ = false;  // a new answer (after a proxy's or an interim one)
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer->head_complete_ = status < 100 || status >= 200;  // 1xx: the answer follows
  }
  return line.size();
}

Result<Answer, TransportError> CurlTransfer::perform(Method method, const std::string& url,
                                                     const std::string* body) {
  if (!easy_) return err(TransportError{"out of memory", false});
  CURL* handle = easy_.get();
  set_method(handle, method, body);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  body_.clear();
  body_too_large_ = false;
  head_complete_ = false;
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) return err(failure(code));
  if (!head_complete_) {
    return err(TransportError{"the connection closed inside the answer's headers", false});
  }

  Answer answer;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  answer.response.status = static_cast<std::uint16_t>(status);
  char* content_type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) answer.response.content_type = content_type;
  char* location = nullptr;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
  if (location != nullptr) answer.location = location;
  answer.response.body = std::move(body_);
  return answer;
}

TransportError CurlTransfer::failure(CURLcode code) const {
  std::string detail = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code);
  if (body_too_large_) detail = "response body larger than the limit";
  CURL* handle = easy_.get();
  long connect_code = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  long received = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &received);
  // A failure after an answer began (a broken body) is not a failure to connect.
  const bool connect =
      is_connect_failure(code) && received == 0 && (code != CURLE_RECV_ERROR || connect_code != 0);
  return TransportError{std::move(detail), connect};
}

}  // namespace larkspan::index_service::http
