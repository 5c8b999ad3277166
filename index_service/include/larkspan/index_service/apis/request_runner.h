// The shared road of every controller operation: build, send, decode, classify, parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "larkspan/index_service/apis/configuration.h"
#include "larkspan/index_service/apis/rest_result.h"
#include "larkspan/index_service/http/text_decoding.h"

namespace larkspan::index_service {

// The headers every operation sends: User-Agent and Api-Key when configured, and the JSON
// content type with a body.
http::Request build_request(const RestConfiguration& configuration, http::Method method,
                            std::string path, std::optional<std::string> json_body);

// Statuses from 400 to 599 are errors; every other status is a success.
constexpr bool is_error_status(std::uint16_t status) {
  return status >= 400 && status <= 599;
}

// The whole text read as T (an untagged enum); absent when the text does not read as JSON.
template <class T>
std::optional<T> parse_or_absent(std::string_view text) {
  auto parsed = T::deserialize(text);
  if (!parsed.ok()) return std::nullopt;
  return std::optional<T>(std::move(parsed).value());
}

// An answer decoded as text by its charset and classified by status: an error status parses as
// E into RestError::Response, any other as S.
template <class S, class E>
RestResult<S, E> classify_response(http::Response answer) {
  std::string text = http::decode_body(answer.body, http::charset_of(answer.content_type));
  if (is_error_status(answer.status)) {
    std::optional<E> parsed = parse_or_absent<E>(text);
    return err(RestError<E>(RestResponse<E>{answer.status, std::move(text), std::move(parsed)}));
  }
  std::optional<S> parsed = parse_or_absent<S>(text);
  return RestResponse<S>{answer.status, std::move(text), std::move(parsed)};
}

// Sends the request once with the configuration's client and classifies the answer; a failure
// to build, send or read it is RestError::Transport.
template <class S, class E>
RestResult<S, E> run_request(const RestConfiguration& configuration, const http::Request& request) {
  auto sent = configuration.http_client->send(request);
  if (!sent.ok()) {
    return err(RestError<E>(typename RestError<E>::Transport{std::move(sent).error()}));
  }
  return classify_response<S, E>(std::move(sent).value());
}

}  // namespace larkspan::index_service
