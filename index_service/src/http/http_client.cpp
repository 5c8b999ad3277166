// The controller's HTTP client on libcurl: one share handle per client pools connections,
// DNS answers and TLS sessions across the threads that use it.
#include "larkspan/index_service/http/http_client.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>

#include "http/redirect.h"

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

struct BodySink {
  std::string* body;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > HttpClient::kMaxBodyBytes) {
    sink->too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, bytes);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The first of the variables that is set and not empty, else "".
std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

}  // namespace

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  // Read once, when the client is made: the upper-case spelling wins, and only the variables of
  // HTTPS requests count (curl's own lookup would prefer the lower-case one and add ALL_PROXY).
  // Empty strings tell curl explicitly: no proxy, no exceptions.
  std::string proxy;
  std::string no_proxy;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

std::shared_ptr<HttpClient> HttpClient::create() {
  ensure_global_init();
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (shared->share == nullptr) std::abort();  // out of memory: nothing sensible remains
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  shared->proxy = first_set({"HTTPS_PROXY", "https_proxy"});
  shared->no_proxy = first_set({"NO_PROXY", "no_proxy"});
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(shared)));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HttpClient::~HttpClient() {
  if (shared_ && shared_->share != nullptr) curl_share_cleanup(shared_->share);
}

bool is_valid_header_value(std::string_view value) {
  for (const unsigned char byte : value) {
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

Result<Response, TransportError> HttpClient::send(const Request& request) const {
  const std::string context = "error sending request for url (" + request.url + "): ";
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_value(value)) {
      return err(TransportError{"builder error: failed to parse header value of " + name, false});
    }
  }

  // Parse first, so a URL without a scheme and host never reaches the wire.
  {
    CURLU* url = curl_url();
    const CURLUcode parsed = curl_url_set(url, CURLUPART_URL, request.url.c_str(), 0);
    char* host = nullptr;
    const bool has_host =
        parsed == CURLUE_OK && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    curl_free(host);
    curl_url_cleanup(url);
    if (!has_host) {
      return err(
          TransportError{"builder error: relative URL without a base: " + request.url, false});
    }
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return err(TransportError{context + "out of memory", false});
  CURL* handle = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  add_header("Expect:");  // never wait for 100-continue

  Response response;
  BodySink sink{&response.body};
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY, shared_->proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, shared_->no_proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
  // Redirects are followed here, not by curl: the Api-Key header would go along to any host.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);

  std::string url = request.url;
  Method method = request.method;
  for (long redirects = 0;; ++redirects) {
    // A body goes only with the method it was made for; a switch to GET leaves it behind.
    const bool with_body = request.body && method == request.method;
    set_method(handle, method, with_body ? &*request.body : nullptr);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    response.body.clear();
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
      if (sink.too_large) detail = "response body larger than the limit";
      long connect_code = 0;
      curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
      long received = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &received);
      // A failure after an answer began (a broken body) is not a failure to connect.
      const bool connect = is_connect_failure(code) && received == 0 &&
                           (code != CURLE_RECV_ERROR || connect_code != 0);
      return err(TransportError{context + detail, connect});
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (status < 300 || status > 399 || location == nullptr) {
      response.status = static_cast<std::uint16_t>(status);
      char* content_type = nullptr;
      curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
      if (content_type != nullptr) response.content_type = content_type;
      return response;
    }
    if (redirects == kMaxRedirects) {
      return err(TransportError{
          context + "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed", false});
    }
    std::string next = location;
    if (!same_origin(url, next)) {
      return err(TransportError{
          context + "refused to follow a redirect to another origin (" + next + ")", false});
    }
    method = method_after_redirect(method, status);
    url = std::move(next);
  }
}

}  // namespace larkspan::index_service::http
