// The API key as request metadata: its validation, the interceptor that adds it to every
// request, the channel behind that interceptor, and connecting one from a URL and a key.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "larkspan/common/result.h"
#include "larkspan/grpc/connect_error.h"
#include "larkspan/grpc/request.h"
#include "larkspan/grpc/status.h"
#include "larkspan/grpc/unary.h"
#include "larkspan/h2/channel.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::grpc {

inline constexpr const char kApiKeyHeader[] = "api-key";
inline constexpr const char kInvalidMetadataValueText[] = "failed to parse metadata value";

// An ASCII header value: every byte a tab or in 0x20..0xFF except DEL. Empty is valid.
class HeaderValue {
 public:
  static Result<HeaderValue, ConnectError> parse(std::string_view bytes);
  const std::string& bytes() const { return *bytes_; }
  bool empty() const { return bytes_->empty(); }

 private:
  explicit HeaderValue(std::string bytes)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  std::shared_ptr<const std::string> bytes_;  // shared by copies, read without a lock
};

class ApiKeyInterceptor {
 public:
  explicit ApiKeyInterceptor(HeaderValue key) : key_(std::move(key)) {}
  // Sets "api-key" (replacing any value under that key) unless the key is empty. Never
  // rejects a request.
  void call(h2::Metadata& request_metadata) const;
  // `channel` with what `call` adds to a request that has no fields of its own.
  h2::Channel keyed(const h2::Channel& channel) const;

 private:
  HeaderValue key_;
};

// A channel whose every request passes through the API-key interceptor. Cloneable; clones
// share the connection, the queue and the key.
class InterceptedChannel {
 public:
  InterceptedChannel(h2::Channel channel, ApiKeyInterceptor interceptor)
      : channel_(std::move(channel)),
        interceptor_(std::move(interceptor)),
        keyed_(interceptor_.keyed(channel_)) {}

  // One unary call: no metadata of its own, the key added, then the rules of unary(). The
  // channel lives as long as the call.
  template <class Decode>
  asio::awaitable<Result<Response<DecodedMessage<Decode>>, Status>> unary(
      std::string path, RequestBuffer request, Decode decode,
      std::shared_ptr<h2::CallCancel> cancel = {}) const {
    // The key is in the clone's fields, added as the interceptor adds it, once.
    return grpc::unary(keyed_, std::move(path), h2::Metadata(), std::move(request),
                       std::move(decode), std::move(cancel));
  }

  // The same with a copy of `message`.
  template <class Decode>
  asio::awaitable<Result<Response<DecodedMessage<Decode>>, Status>> unary(
      std::string path, std::string_view message, Decode decode,
      std::shared_ptr<h2::CallCancel> cancel = {}) const {
    co_return co_await unary(std::move(path), request_buffer_of(message), std::move(decode),
                             std::move(cancel));
  }

  const h2::Channel& channel() const { return channel_; }

 private:
  h2::Channel channel_;
  ApiKeyInterceptor interceptor_;
  h2::Channel keyed_;  // channel_ with the interceptor's fields
};

// In order: the URL is parsed (its parser's text on failure; nothing is connected), the
// channel is connected on `runtime` ("transport error"), and only then is the key checked
// ("failed to parse metadata value"; the connection is dropped). `read_cert_file` gives the
// trust anchors of each connection attempt (h2::Channel::connect).
asio::awaitable<Result<InterceptedChannel, ConnectError>> connect_channel(
    runtime::Handle runtime, std::string url, std::string api_key,
    h2::CertFileReader read_cert_file = &h2::cert_file_from_environment);

}  // namespace larkspan::grpc
