// The incremental upsert encoder: the bytes of the whole message whatever the size hint, and
// a buffer that is not much larger than the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkspan/proto/messages.h"
#include "larkspan/proto/request_buffer.h"
#include "larkspan/proto/upsert_encoder.h"

namespace larkspan::proto {
namespace {

UpsertRequest sample_request(std::size_t count, const std::string& namespace_) {
  UpsertRequest request;
  request.namespace_ = namespace_;
  for (std::size_t i = 0; i < count; ++i) {
    // Ids and values of varying length, so later vectors outgrow the first one.
    Vector vector{std::string(i % 50, 'x'), std::vector<float>(i % 700, 0.5f), std::nullopt,
                  std::nullopt};
    if (i % 3 == 0) vector.sparse_values = SparseValues{{1, 300}, {-0.0f, 2.0f}};
    request.vectors.push_back(std::move(vector));
  }
  return request;
}

TEST(UpsertEncoderTest, SameBytesAsTheMessageForEveryHint) {
  for (const std::string& namespace_ : {std::string(), std::string("ns"), std::string(400, 'n')}) {
    for (std::size_t count : {0u, 1u, 2u, 150u}) {
      const UpsertRequest request = sample_request(count, namespace_);
      std::vector<std::uint8_t> message;
      request.encode(message);
      for (std::size_t hint : {std::size_t{0}, std::size_t{1}, count, count * 3}) {
        UpsertRequestEncoder encoder(hint);
        for (const Vector& vector : request.vectors) {
          encoder.add_vector([&](FieldSink& sink) { vector.encode_raw(sink); });
        }
        EXPECT_EQ(encoder.vector_count(), count);
        const EncodedUpsert encoded = std::move(encoder).finish(namespace_);
        EXPECT_EQ(encoded.vector_count, count);
        ASSERT_EQ(encoded.buffer.size(), kRequestHeadroom + message.size()) << count << " " << hint;
        EXPECT_EQ(encoded.buffer.substr(kRequestHeadroom),
                  std::string(message.begin(), message.end()))
            << count << " " << hint;
      }
    }
  }
}

TEST(UpsertEncoderTest, RoomStaysCloseToTheMessage) {
  UpsertRequest uniform;
  for (int i = 0; i < 1000; ++i) {
    uniform.vectors.push_back(Vector{"id", std::vector<float>(64, 1.0f), {}, {}});
  }
  // With the true count: the first vector's size times the count, a quarter over at most. With
  // no count: growth by half again.
  const std::pair<std::size_t, std::size_t> hint_and_room_percent[] = {{1000, 125}, {0, 150}};
  for (const auto& [hint, room_percent] : hint_and_room_percent) {
    UpsertRequestEncoder encoder(hint);
    for (const Vector& vector : uniform.vectors) {
      encoder.add_vector([&](FieldSink& sink) { vector.encode_raw(sink); });
    }
    const EncodedUpsert encoded = std::move(encoder).finish("ns");
    EXPECT_LE(encoded.buffer.capacity(), encoded.buffer.size() * room_percent / 100 + 256) << hint;
  }
}

}  // namespace
}  // namespace larkspan::proto
