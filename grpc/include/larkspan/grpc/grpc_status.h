// Statuses read from HTTP/2 replies by the gRPC rules: grpc-status, the percent-encoded
// grpc-message, base64 grpc-status-details-bin, and the mappings of HTTP statuses and HTTP/2
// error codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "larkspan/common/utf8.h"
#include "larkspan/h2/status.h"

namespace larkspan::grpc {

// grpc-status, grpc-message and grpc-status-details-bin: parts of a status, never metadata.
bool is_status_header(std::string_view name);

// The status carried by a block of headers or trailers, when it has a grpc-status; its
// metadata is the block's other fields.
std::optional<h2::Status> status_from_block(const h2::Metadata& block);

// %XX escapes decoded; an invalid escape stays as written. A result that is not UTF-8 gives
// back the text as received, as the standard allows.
std::string percent_decode_message(std::string_view raw);

// Standard alphabet, with or without padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// The standard mapping of an HTTP status for a reply without grpc-status.
h2::StatusCode status_code_from_http(int http_status);
h2::Status status_from_http(int http_status);

// Status messages are checked with the one strict UTF-8 validator.
using larkspan::is_valid_utf8;

}  // namespace larkspan::grpc
