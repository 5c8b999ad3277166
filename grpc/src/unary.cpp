// One unary call: the framed request out, the reply's first message read as it comes.
#include "larkspan/grpc/unary.h"

#include <memory>

#include "larkspan/grpc/message_reader.h"

namespace larkspan::grpc {

asio::awaitable<Result<UnaryReply, h2::Status>> call_unary(const h2::Channel& channel,
                                                           std::string path, h2::Metadata metadata,
                                                           RequestBuffer request) {
  LARKSPAN_CO_TRY_ASSIGN(std::string body, framed_body(std::move(request)));
  // Shared with the connection, which feeds it until the call ends.
  auto reader = std::make_shared<MessageReader>();
  LARKSPAN_CO_TRY_ASSIGN(auto raw, co_await channel.call(std::move(path), std::move(metadata),
                                                         std::move(body), reader));
  co_return received(std::move(raw), *reader);
}

}  // namespace larkspan::grpc
