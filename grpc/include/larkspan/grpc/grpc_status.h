// Statuses read from HTTP/2 replies by the gRPC rules: grpc-status, the percent-encoded
// grpc-message, base64 grpc-status-details-bin, and the mappings of HTTP statuses and HTTP/2
// error codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/common/utf8.h"
#include "larkspan/grpc/status.h"
#include "larkspan/h2/call_failure.h"

namespace larkspan::grpc {

// grpc-status, grpc-message and grpc-status-details-bin: parts of a status, never metadata.
bool is_status_header(std::string_view name);

// The status carried by a block of headers or trailers, when it has a grpc-status; its
// metadata is the block's other fields.
std::optional<Status> status_from_block(const h2::Metadata& block);

// %XX escapes decoded; an invalid escape stays as written. A result that is not UTF-8 gives
// back the text as received, as the standard allows.
std::string percent_decode_message(std::string_view raw);

// Standard alphabet, with or without padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// The standard mapping of an HTTP status for a reply without grpc-status.
StatusCode status_code_from_http(int http_status);
Status status_from_http(int http_status);

// The standard mapping of the HTTP/2 error code of a stream reset before its reply ended.
StatusCode status_code_from_h2_error(std::uint32_t error_code);

// The status of a call that the transport ended without its whole reply: the failure's text, with
// the code of what happened.
Status status_from_failure(h2::CallFailure failure);

// Status messages are checked with the one strict UTF-8 validator.
using larkspan::is_valid_utf8;

}  // namespace larkspan::grpc
