// Length-prefixed reply bodies: whole, in pieces, oversized, cut short.
#include "larkspan/grpc/message_reader.h"

#include <gtest/gtest.h>

namespace larkspan::grpc {
namespace {

// Puts gRPC's five-byte header in front of a message: the flag byte, then the length as a
// big-endian 32-bit count. For example, "first" gets 00 00 00 00 05 with flag 0.
std::string framed(const std::string& message, char flag = 0) {
  const auto size = static_cast<std::uint32_t>(message.size());
  std::string out{flag, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                  static_cast<char>(size >> 8), static_cast<char>(size)};
  return out + message;
}

// Passes a std::string to the reader's pointer-and-length feed; false means the reader has stopped
// accepting input.
bool feed(MessageReader& reader, const std::string& bytes) {
  return reader.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Every chunk size from 1 byte to the whole body is tried, so prefixes and messages get cut at
// every possible offset. Only the first message is kept. The empty message and the later one are
// consumed without leaving the reader inside a message.
TEST(MessageReaderTest, KeepsTheFirstMessageWhateverTheChunking) {
  const std::string body = framed("first") + framed("") + framed("second, dropped");
  for (std::size_t chunk = 1; chunk <= body.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    MessageReader reader;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      ASSERT_TRUE(feed(reader, body.substr(at, chunk)));
    }
    ASSERT_TRUE(reader.has_message());
    EXPECT_FALSE(reader.compressed());
    EXPECT_FALSE(reader.inside_message());
    EXPECT_EQ(reader.take_message(), "first");
  }
}

TEST(MessageReaderTest, EmptyAndCompressedMessages) {
  MessageReader empty;
  ASSERT_TRUE(feed(empty, framed("")));
  EXPECT_TRUE(empty.has_message());
  EXPECT_EQ(empty.take_message(), "");

  MessageReader compressed;
  ASSERT_TRUE(feed(compressed, framed("zz", 1)));
  EXPECT_TRUE(compressed.has_message());
  EXPECT_TRUE(compressed.compressed());
}

// The limit is inclusive: a message of exactly 8 bytes passes under a limit of 8.
TEST(MessageReaderTest, StopsAtTheSizeLimitBeforeBuffering) {
  MessageReader reader(8);
  ASSERT_TRUE(feed(reader, framed("12345678")));
  EXPECT_EQ(reader.take_message(), "12345678");

  MessageReader over(8);
  // Only the five prefix bytes are fed, so the refusal comes from the announced length of 9 before
  // any message byte is buffered. Once the reader has refused, more input keeps failing.
  EXPECT_FALSE(feed(over, framed("123456789").substr(0, 5)));
  // The length it announced is kept for the status.
  EXPECT_EQ(over.read(nullptr, 0), "reply message of 9 bytes is larger than the limit of 8 bytes");
  EXPECT_FALSE(over.has_message());
  EXPECT_FALSE(feed(over, "more"));

  // As a call's body reader, it stops the reply and says why.
  MessageReader body(8);
  const std::string oversized = framed("123456789");
  EXPECT_EQ(body.read(reinterpret_cast<const std::uint8_t*>(oversized.data()), 5),
            "reply message of 9 bytes is larger than the limit of 8 bytes");
  MessageReader fits(8);
  // Four bytes do not complete the prefix, so no length is known yet and read reports nothing.
  EXPECT_EQ(fits.read(reinterpret_cast<const std::uint8_t*>(oversized.data()), 4), std::nullopt);

  // Only the first message counts against the limit: later ones are skipped, not kept.
  MessageReader later(4);
  // The 100-byte second message exceeds the limit of 4, yet the feed still succeeds.
  ASSERT_TRUE(feed(later, framed("ab") + framed(std::string(100, 'x'))));
  EXPECT_EQ(later.take_message(), "ab");
}

// inside_message is true whenever a frame has started but not finished: three prefix bytes, a
// prefix with only part of its message, or the start of a second prefix after a complete first
// message.
TEST(MessageReaderTest, TellsABodyCutInsideAMessage) {
  const struct {
    std::string body;
    bool has_message;
    bool inside;
  } cases[] = {
      {"", false, false},
      {std::string("\0\0\0", 3), false, true},
      {framed("abcdef").substr(0, 8), false, true},
      {framed("ab") + std::string("\0\0", 2), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.size());
    MessageReader reader;
    ASSERT_TRUE(feed(reader, c.body));
    EXPECT_EQ(reader.has_message(), c.has_message);
    EXPECT_EQ(reader.inside_message(), c.inside);
  }
}

}  // namespace
}  // namespace larkspan::grpc
