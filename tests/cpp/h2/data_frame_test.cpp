// A request DATA frame laid out in its body: in place behind the bytes already sent, or in the
// room in front of the body together with the frames that go just before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "larkspan/h2/frame_output.h"

namespace larkspan::h2 {
namespace {

constexpr std::uint8_t kHeader[kFrameHeaderBytes] = {0, 0, 3, 0, 1, 0, 0, 0, 1};
const std::string_view kHeaderBytes(reinterpret_cast<const char*>(kHeader), kFrameHeaderBytes);

TEST(DataFrameTest, TheFirstFrameTakesTheFramesBeforeItIntoTheRoomInFrontOfTheBody) {
  struct Case {
    std::size_t start;
    std::string frames;
    bool fits;
  };
  const Case cases[] = {
      {20, "", true},
      {20, "abc", true},
      {20, std::string(11, 'h'), true},
      {20, "twelve bytes", false},
      {0, "", false},
      {8, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    SCOPED_TRACE(c.frames);
    std::string body(c.start, '.');
    body += "xyz";
    const std::string sent = body.substr(c.start);
    {
      DataFrame frame(kHeader, body, c.start, c.start, 3);
      EXPECT_TRUE(frame.first());
      const char* at = frame.in_place_behind(c.frames);
      if (!c.fits) {
        EXPECT_EQ(at, nullptr);
        continue;
      }
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(std::string_view(at, c.frames.size() + frame.size()),
                c.frames + std::string(kHeaderBytes) + "xyz");
    }
    EXPECT_EQ(body.substr(c.start), sent);
  }
}

TEST(DataFrameTest, ALaterFrameGoesInPlaceOnlyAndLeavesTheBodyWhole) {
  std::string body = std::string(10, '.') + "0123456789abcdefghij";
  const std::string whole = body;
  {
    DataFrame frame(kHeader, body, 10, 20, 10);
    EXPECT_FALSE(frame.first());
    EXPECT_EQ(frame.in_place_behind(""), nullptr);
    const char* at = frame.in_place();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(std::string_view(at, frame.size()), std::string(kHeaderBytes) + "abcdefghij");
  }
  EXPECT_EQ(body, whole);
}

}  // namespace
}  // namespace larkspan::h2
