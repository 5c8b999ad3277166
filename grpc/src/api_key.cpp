// API-key metadata and connecting an intercepted channel.
#include "larkspan/grpc/api_key.h"

#include <algorithm>

#include "larkspan/runtime/runtime.h"

namespace larkspan::grpc {

Result<HeaderValue, ConnectError> HeaderValue::parse(std::string_view bytes) {
  // Bytes above 0x7F pass, so a UTF-8 key is accepted byte by byte. An empty key passes all_of and
  // is valid.
  const bool valid = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte != 0x7F);
  });
  if (!valid) {
    return err(ConnectError(ConnectError::Kind::kMetadata, kInvalidMetadataValueText,
                            "the API key holds a control character"));
  }
  return HeaderValue(std::string(bytes));
}

void ApiKeyInterceptor::call(h2::Metadata& request_metadata) const {
  // An empty key leaves the request untouched rather than sending an empty api-key field.
  if (key_.empty()) return;
  // Erasing before appending leaves exactly one api-key value, even when the metadata already held
  // some.
  request_metadata.erase(kApiKeyHeader);
  request_metadata.append(kApiKeyHeader, key_.bytes());
}

h2::Channel ApiKeyInterceptor::keyed(const h2::Channel& channel) const {
  // The interceptor runs on an empty block, so the key becomes a fixed field of the returned
  // channel rather than being added at each call.
  h2::Metadata fields;
  call(fields);
  return channel.with_fields(std::move(fields));
}

asio::awaitable<Result<InterceptedChannel, ConnectError>> connect_channel(
    runtime::Handle runtime, std::string url, std::string api_key,
    h2::CertFileReader read_cert_file) {
  auto uri = h2::parse_uri(url);
  if (!uri.ok()) {
    co_return err(
        ConnectError(ConnectError::Kind::kUri, std::string(uri.error().text), "invalid URL"));
  }
  LARKSPAN_CO_TRY_ASSIGN(h2::Channel channel, co_await h2::Channel::connect(
                                                  std::move(runtime), std::move(uri).value(),
                                                  request_fields(), std::move(read_cert_file)));
  // On failure the channel goes with this frame.
  LARKSPAN_CO_TRY_ASSIGN(HeaderValue key, HeaderValue::parse(api_key));
  // The channel and the interceptor are built from the same validated key, which
  // InterceptedChannel turns into its keyed clone.
  co_return InterceptedChannel(std::move(channel), ApiKeyInterceptor(std::move(key)));
}

}  // namespace larkspan::grpc
