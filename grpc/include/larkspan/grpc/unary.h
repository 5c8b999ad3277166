// The unary gRPC call over a channel: one request, then the reply rules of reply.h.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/recycling_allocator.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "larkspan/common/result.h"
#include "larkspan/grpc/grpc_status.h"
#include "larkspan/grpc/message_reader.h"
#include "larkspan/grpc/reply.h"
#include "larkspan/grpc/request.h"
#include "larkspan/grpc/status.h"
#include "larkspan/h2/channel.h"

namespace larkspan::grpc {

template <class Decode>
using DecodedMessage = typename std::invoke_result_t<Decode&, std::string_view>::value_type;

// The message of `request` goes out behind its prefix, with `metadata` after the channel's
// request fields (request_fields()); the reply's first message is read as it arrives, within
// kMaxReplyMessageBytes; then the rules of reply.h. `decode(std::string_view) -> Result<M,
// std::string>` runs on the calling context; its error text becomes an Internal status.
// `cancel`, when given, lets the call be given up.
template <class Decode>
asio::awaitable<Result<Response<DecodedMessage<Decode>>, Status>> unary(
    const h2::Channel& channel, std::string path, h2::Metadata metadata, RequestBuffer request,
    Decode decode, std::shared_ptr<h2::CallCancel> cancel = {}) {
  LARKSPAN_CO_TRY_ASSIGN(std::string body, framed_body(std::move(request)));
  // Shared with the connection, which feeds it until the call ends.
  // (Its memory is kept for the next call by the thread that lets go of it last.)
  auto reader = std::allocate_shared<MessageReader>(asio::recycling_allocator<MessageReader>());
  auto raw = co_await channel.call(std::move(path), std::move(metadata), std::move(body),
                                   kFramedBodyStart, reader, std::move(cancel));
  if (!raw.ok()) co_return err(status_from_failure(std::move(raw).error()));
  UnaryReply reply = received(std::move(raw).value(), *reader);
  co_return finish_unary_as(reply, decode);
}

}  // namespace larkspan::grpc
