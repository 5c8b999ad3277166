// The controller's requests on libcurl: a pool shared by one client's threads, and the easy
// handle that carries one request through its redirects.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/proxy_env.h"
#include "larkspan/common/result.h"
#include "larkspan/index_service/http/http_client.h"

namespace larkspan::index_service::http {

// Connections, DNS answers and TLS sessions, pooled across the threads that use one client.
// curl's lock callbacks hold its address: it never moves.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* handle() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock(CURL*, curl_lock_data data, void* user);

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// One exchange's answer: the response, and where a redirect points (absolute) if it does.
struct Answer {
  Response response;
  std::optional<std::string> location;
};

// One request's easy handle, used by one thread. Its headers stay the same on every exchange;
// curl follows no redirect itself. curl holds the addresses of its members: it never moves.
class CurlTransfer {
 public:
  CurlTransfer(const CurlShare& share, const ProxySettings& proxy,
               const std::vector<std::pair<std::string, std::string>>& headers);
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Sends `method` to `url`, with `body` unless null, and reads the whole answer. The error's
  // text says what failed, without the URL.
  Result<Answer, TransportError> perform(Method method, const std::string& url,
                                         const std::string* body);

 private:
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  static size_t write_body(char* data, size_t size, size_t count, void* user);
  static size_t read_header(char* data, size_t size, size_t count, void* user);
  void add_header(const std::string& line);
  TransportError failure(CURLcode code) const;

  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::string body_;
  bool body_too_large_ = false;
  // The answer's header block ended: curl reports an answer cut off inside it as a success.
  bool head_complete_ = false;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  // Last, so that the handle goes before the header list, body and buffer it points to.
  std::unique_ptr<CURL, EasyDeleter> easy_;
};

}  // namespace larkspan::index_service::http
