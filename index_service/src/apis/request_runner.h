// The shared road of every controller operation: build, send, decode, classify, parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index_service/src/apis/configuration.h"
#include "index_service/src/apis/rest_result.h"
#include "index_service/src/http/status_text.h"
#include "index_service/src/http/text_decoding.h"

namespace larkspan::index_service {

// The headers every operation sends: User-Agent and Api-Key when configured.
http::Request build_request(const RestConfiguration& configuration, http::Method method,
                            std::string path, std::optional<std::string> json_body);

// Sends the request; 400 to 599 parse as E into RestError::Response, anything else as S.
// S and E provide `static std::optional<T> parse(std::string_view text)`.
template <class S, class E>
RestResult<S, E> run_request(const RestConfiguration& configuration, const http::Request& request) {
  auto sent = configuration.http_client->send(request);
  if (!sent.ok()) {
    return err(RestError<E>(typename RestError<E>::Transport{std::move(sent).error()}));
  }
  http::Response& answer = sent.value();
  std::string text = http::decode_body(answer.body, http::charset_of(answer.content_type));
  if (answer.status >= 400 && answer.status <= 599) {
    RestResponse<E> response{answer.status, std::move(text), std::nullopt};
    response.parsed = E::parse(response.body);
    return err(RestError<E>(std::move(response)));
  }
  RestResponse<S> response{answer.status, std::move(text), std::nullopt};
  response.parsed = S::parse(response.body);
  return response;
}

}  // namespace larkspan::index_service
