// The unary reply rules.
#include "larkspan/grpc/reply.h"

#include <utility>

#include "larkspan/grpc/grpc_status.h"

namespace larkspan::grpc {
namespace {

// Presence alone counts: any value, even an unparsable one, means the block said grpc-status.
bool carries_grpc_status(const h2::Metadata& block) {
  return block.find("grpc-status") != nullptr;
}

// The reply's header fields join the status's metadata, except the status fields themselves, whose
// values the status already carries.
Status with_headers(Status status, const h2::Metadata& headers) {
  for (const auto& [name, value] : headers.entries()) {
    if (!is_status_header(name)) status.metadata.append(name, value);
  }
  return status;
}

// A grpc-status that status_from_block cannot turn into a Status, or that parses to kOk, counts as
// no error.
std::optional<Status> non_ok_status(const h2::Metadata& block) {
  // The common "0" without building the Status (and copying the block into it) first.
  const std::string* code = block.find("grpc-status");
  if (code == nullptr || *code == "0") return std::nullopt;
  auto status = status_from_block(block);
  if (status && status->code != StatusCode::kOk) return status;
  return std::nullopt;
}

// A non-200 reply that never said grpc-status.
std::optional<Status> http_status_in_place_of_grpc_status(const UnaryReply& reply) {
  if (carries_grpc_status(reply.headers) || carries_grpc_status(reply.trailers)) {
    return std::nullopt;
  }
  if (reply.http_status == 200) return std::nullopt;
  return status_from_http(reply.http_status);
}

// What stands where the first message should be, when there is none.
std::optional<Status> status_instead_of_message(const UnaryReply& reply) {
  // Order of precedence: a transport failure, then a body cut off inside a message, then the
  // trailers' grpc-status, then the HTTP status.
  if (reply.failure) return reply.failure;
  if (reply.ended_inside_message) {
    return Status::internal(kTruncatedBodyText);
  }
  if (auto status = non_ok_status(reply.trailers)) return status;
  return http_status_in_place_of_grpc_status(reply);
}

}  // namespace

// The message is taken only when the reader completed one. Otherwise the reply records whether the
// body ended partway through a message, which later yields kTruncatedBodyText.
UnaryReply received(h2::RawReply&& raw, MessageReader& body) {
  UnaryReply reply;
  reply.headers = std::move(raw.headers);
  reply.trailers = std::move(raw.trailers);
  if (raw.failure) reply.failure = status_from_failure(std::move(*raw.failure));
  reply.http_status = raw.http_status;
  reply.headers_received = raw.headers_received;
  reply.trailers_received = raw.trailers_received;
  if (body.has_message()) {
    reply.message = body.take_message();
    reply.message_compressed = body.compressed();
  } else {
    reply.ended_inside_message = body.inside_message();
  }
  return reply;
}

// The checks run in a fixed order. Missing headers, a compression encoding and a status in the
// headers (a trailers-only reply) are checked before the message. The message is then checked and
// decoded. A transport failure, a non-OK trailer status and the HTTP status are looked at only
// after the decode succeeds. On success the headers and trailers become one metadata without
// status fields.
Result<h2::Metadata, Status> finish_unary(UnaryReply& reply, DecodeHook decode) {
  if (!reply.headers_received) {
    // When headers never came, the transport's own failure is the better explanation than the
    // generic text.
    if (reply.failure) return err(std::move(*reply.failure));
    return err(Status::internal(kNoHeadersText));
  }

  // A missing grpc-encoding means uncompressed; anything other than "identity" is refused, with
  // the encoding it can accept added to the metadata.
  if (const std::string* encoding = reply.headers.find("grpc-encoding");
      encoding != nullptr && *encoding != "identity") {
    Status status = Status::unimplemented("Content is compressed with `" + *encoding +
                                          "` which isn't supported");
    status.metadata.append("grpc-accept-encoding", "identity");
    return err(std::move(status));
  }

  if (auto status = non_ok_status(reply.headers)) return err(std::move(*status));

  if (!reply.message) {
    if (auto status = status_instead_of_message(reply)) {
      return err(with_headers(std::move(*status), reply.headers));
    }
    // Reached, for example, by HTTP 200 with grpc-status "0" in the trailers and an empty body.
    return err(Status::internal(kMissingMessageText));
  }
  // The flag byte said compressed even though the encoding is identity, so the bytes cannot be
  // decoded.
  if (reply.message_compressed) {
    return err(with_headers(Status::internal(kCompressedFlagText), reply.headers));
  }
  // The hook returns error text when the message does not decode, and nothing when it does.
  if (auto error = decode(*reply.message)) {
    return err(with_headers(Status::internal(std::move(*error)), reply.headers));
  }

  // A decoded message still loses to a later failure or to a non-OK status in the trailers.
  if (reply.failure) return err(std::move(*reply.failure));
  if (auto status = non_ok_status(reply.trailers)) return err(std::move(*status));
  if (auto status = http_status_in_place_of_grpc_status(reply)) return err(std::move(*status));

  // The reply is spent: its fields move rather than copy.
  h2::Metadata metadata = std::move(reply.headers);
  // Status fields leave the headers; the trailers' fields are then brought in, with
  // is_status_header as the filter.
  metadata.erase_if(&is_status_header);
  metadata.take_from(reply.trailers, &is_status_header);
  return metadata;
}

}  // namespace larkspan::grpc
