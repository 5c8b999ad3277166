// Fuzz target: a controller answer (status, Content-Type, body bytes) through the charset
// decoding and the classification of the REST operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "larkspan/index_service/apis/request_runner.h"
#include "larkspan/index_service/http/text_decoding.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace {

using namespace larkspan::index_service;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class S, class E>
void classify(const http::Response& answer, const std::string& text) {
  auto result = classify_response<S, E>(answer);
  check(result.ok() != is_error_status(answer.status));
  if (result.ok()) {
    check(result.value().status == answer.status && result.value().body == text);
    // A body that parses as one enum parses as the other enum of the same operation.
    check(result.value().parsed.has_value() == E::deserialize(text).ok());
  } else {
    const auto* response = std::get_if<RestResponse<E>>(&result.error().variant());
    check(response != nullptr && response->body == text);
  }
}

}  // namespace

// Input: two bytes of status (big-endian), one byte of Content-Type length, the Content-Type,
// then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  http::Response answer;
  answer.status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::size_t type_size = std::min<std::size_t>(data[2], size - 3);
  answer.content_type.assign(reinterpret_cast<const char*>(data + 3), type_size);
  answer.body.assign(reinterpret_cast<const char*>(data + 3 + type_size), size - 3 - type_size);

  const std::string text = http::decode_body(answer.body, http::charset_of(answer.content_type));
  // Whatever the encoding, the text is UTF-8: decoding it again as UTF-8 changes nothing.
  check(http::decode_body(text, "utf-8") == text || text.substr(0, 3) == "\xEF\xBB\xBF");

  classify<DescribeIndexSuccess, DescribeIndexError>(answer, text);
  classify<ListIndexesSuccess, ListIndexesError>(answer, text);
  classify<CreateIndexSuccess, CreateIndexError>(answer, text);
  return 0;
}
