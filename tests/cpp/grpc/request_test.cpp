// The request of a unary call: the prefix written in front of the message where it lies, and
// the header fields in their order.
#include "larkspan/grpc/request.h"

#include <gtest/gtest.h>

namespace larkspan::grpc {
namespace {

TEST(RequestTest, ThePrefixGoesIntoTheHeadroomWithoutMovingTheMessage) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{300}, 70000ul}) {
    SCOPED_TRACE(size);
    std::string buffer = proto::new_request_buffer(size);
    for (std::size_t i = 0; i < size; ++i) buffer.push_back(static_cast<char>(i % 251));
    const std::string message = buffer.substr(proto::kRequestHeadroom);
    const char* const bytes = buffer.data();
    auto body = framed_body(RequestBuffer(std::move(buffer)));
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->data(), bytes);  // on the heap, it stays where it is
    const std::string prefix = {0, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                static_cast<char>(size >> 8), static_cast<char>(size)};
    EXPECT_TRUE(body->substr(kFramedBodyStart) == prefix + message);
  }
}

TEST(RequestTest, AMessageGivenAsItIsIsCopiedBehindRoomForItsPrefix) {
  auto body = framed_body(request_buffer_of(std::string("\0ab", 3)));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->substr(kFramedBodyStart), std::string("\0\0\0\0\3\0ab", 8));
}

TEST(RequestTest, TheFieldsGrpcAddsComeFirst) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"te", "trailers"}, {"content-type", "application/grpc"}, {"user-agent", "larkspan-h2/0.1"}};
  EXPECT_EQ(request_fields().entries(), expected);
}

}  // namespace
}  // namespace larkspan::grpc
