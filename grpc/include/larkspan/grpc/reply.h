// The gRPC rules that turn what one unary call received into a reply or a status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "larkspan/common/result.h"
#include "larkspan/grpc/message_reader.h"
#include "larkspan/grpc/status.h"
#include "larkspan/h2/raw_reply.h"
#include "larkspan/proto/function_ref.h"

namespace larkspan::grpc {

// What one unary call received: the stream's outcome and what its body held.
struct UnaryReply {
  h2::Metadata headers;
  h2::Metadata trailers;
  // The stream or the connection failed, or the body went over the message limit.
  std::optional<Status> failure;
  int http_status = 0;
  bool headers_received = false;
  bool trailers_received = false;
  std::optional<std::string> message;  // the first complete message
  bool message_compressed = false;     // its compressed-flag
  bool ended_inside_message = false;   // the body stopped inside a message
};

// The stream's outcome with the message that `body` read.
UnaryReply received(h2::RawReply&& raw, MessageReader& body);

template <class M>
struct Response {
  M message;
  h2::Metadata metadata;  // the reply's headers, then its trailers
};

// Turns the reply message into the caller's type; a returned text is the decode error.
using DecodeHook = proto::FunctionRef<std::optional<std::string>(std::string_view message)>;

// The rules of a unary reply, in order: compressed reply, trailers-only status, first message
// (decode failure, or a status in its place, with the reply headers added to the status's
// metadata), missing message, trailers, HTTP status when no grpc-status came at all.
Result<h2::Metadata, Status> finish_unary(UnaryReply& reply, DecodeHook decode);

// Texts of the rules above that are the transport's own.
inline constexpr const char kMissingMessageText[] = "Missing response message.";
inline constexpr const char kCompressedFlagText[] =
    "reply message is marked compressed but the reply has no grpc-encoding";
inline constexpr const char kTruncatedBodyText[] = "reply body ended inside a message";
inline constexpr const char kNoHeadersText[] = "reply ended without response headers";

// `decode(std::string_view) -> Result<M, std::string>` applied by the rules above.
template <class Decode>
auto finish_unary_as(UnaryReply& reply, Decode&& decode)
    -> Result<Response<typename std::invoke_result_t<Decode&, std::string_view>::value_type>,
              Status> {
  using M = typename std::invoke_result_t<Decode&, std::string_view>::value_type;
  std::optional<M> decoded;
  LARKSPAN_TRY_ASSIGN(
      auto metadata, finish_unary(reply, [&](std::string_view bytes) -> std::optional<std::string> {
        auto result = decode(bytes);
        if (!result.ok()) return std::move(result).error();
        decoded.emplace(std::move(result).value());
        return std::nullopt;
      }));
  return Response<M>{std::move(*decoded), std::move(metadata)};
}

}  // namespace larkspan::grpc
