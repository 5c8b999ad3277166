// The incremental upsert encoder: the bytes of the whole message whatever the size hints and
// however the vectors are added, and a buffer that is not much larger than the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkspan/proto/messages.h"
#include "larkspan/proto/request_buffer.h"
#include "larkspan/proto/upsert_encoder.h"

namespace larkspan::proto {
namespace {

Struct text_metadata(std::size_t length) {
  Struct metadata;
  metadata.fields["text"] = Value{std::string(length, 't')};
  return metadata;
}

UpsertRequest sample_request(std::size_t count, const std::string& namespace_) {
  UpsertRequest request;
  request.namespace_ = namespace_;
  for (std::size_t i = 0; i < count; ++i) {
    // Ids and values of varying length, so later vectors outgrow the first one.
    Vector vector{std::string(i % 50, 'x'), std::vector<float>(i % 700, 0.5f), std::nullopt,
                  std::nullopt};
    if (i % 3 == 0) vector.sparse_values = SparseValues{{1, 300}, {-0.0f, 2.0f}};
    if (i % 4 == 1) vector.metadata = text_metadata(i % 90);
    request.vectors.push_back(std::move(vector));
  }
  // Metadata that takes the vector's length past 127 and past 16383: a longer length than the
  // one written with the values.
  request.vectors.push_back(Vector{"a", std::vector<float>(30, 1.0f), text_metadata(20), {}});
  request.vectors.push_back(Vector{"b", std::vector<float>(4090, 1.0f), text_metadata(40), {}});
  return request;
}

std::size_t vectors_size(const UpsertRequest& request) {
  std::size_t size = 0;
  for (const Vector& vector : request.vectors) {
    size += measure_fields([&](FieldSink& sink) {
      sink.begin_message(UpsertRequest::kVectors);
      vector.encode_raw(sink);
      sink.end_message();
    });
  }
  return size;
}

// Whole, or in two steps: the id and values, then the metadata and sparse values.
void add(UpsertRequestEncoder& encoder, const Vector& vector, bool in_two_steps) {
  if (!in_two_steps) {
    encoder.add_vector([&](FieldSink& sink) { vector.encode_raw(sink); });
    return;
  }
  encoder.begin_vector([&](FieldSink& sink) {
    write_vector_fields(sink, vector.id, vector.values, FieldWriter(), nullptr);
  });
  const auto write_metadata = [&](FieldSink& sink) { vector.metadata->encode_raw(sink); };
  std::optional<SparseView> sparse;
  if (vector.sparse_values)
    sparse = SparseView{vector.sparse_values->indices, vector.sparse_values->values};
  encoder.end_vector([&](FieldSink& sink) {
    write_vector_fields_after_values(sink,
                                     vector.metadata ? FieldWriter(write_metadata) : FieldWriter(),
                                     sparse ? &*sparse : nullptr);
  });
}

EncodedUpsert encode(const UpsertRequest& request, std::size_t hint, std::size_t least,
                     bool in_two_steps) {
  UpsertRequestEncoder encoder(hint, least);
  for (const Vector& vector : request.vectors) add(encoder, vector, in_two_steps);
  EXPECT_EQ(encoder.vector_count(), request.vectors.size());
  return std::move(encoder).finish(request.namespace_);
}

TEST(UpsertEncoderTest, SameBytesAsTheMessageForEveryHint) {
  for (const std::string& namespace_ : {std::string(), std::string("ns"), std::string(400, 'n')}) {
    for (std::size_t count : {0u, 1u, 2u, 150u}) {
      const UpsertRequest request = sample_request(count, namespace_);
      std::vector<std::uint8_t> message;
      request.encode(message);
      const std::size_t total = request.vectors.size();
      const std::size_t size = vectors_size(request);
      for (std::size_t hint : {std::size_t{0}, std::size_t{1}, total, total * 3}) {
        for (std::size_t least : {std::size_t{0}, size / 3, size}) {
          for (bool in_two_steps : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << count << " " << hint << " " << least << " " << in_two_steps);
            const EncodedUpsert encoded = encode(request, hint, least, in_two_steps);
            EXPECT_EQ(encoded.vector_count, total);
            ASSERT_EQ(encoded.buffer.size(), kRequestHeadroom + message.size());
            EXPECT_EQ(encoded.buffer.substr(kRequestHeadroom),
                      std::string(message.begin(), message.end()));
          }
        }
      }
    }
  }
}

TEST(UpsertEncoderTest, RoomStaysCloseToTheMessage) {
  UpsertRequest uniform;
  for (int i = 0; i < 1000; ++i) {
    uniform.vectors.push_back(Vector{"id", std::vector<float>(64, 1.0f), text_metadata(8), {}});
  }
  uniform.namespace_ = "ns";
  const std::size_t size = vectors_size(uniform);
  // With the true count: the first vector's size times the count, a quarter over at most. With
  // no count: growth by half again.
  struct Case {
    std::size_t hint;
    std::size_t room_percent;
  };
  for (const Case& c : {Case{1000, 125}, Case{0, 150}}) {
    for (bool in_two_steps : {false, true}) {
      const EncodedUpsert encoded = encode(uniform, c.hint, size, in_two_steps);
      EXPECT_LE(encoded.buffer.capacity(), encoded.buffer.size() * c.room_percent / 100 + 256)
          << c.hint << " " << in_two_steps;
    }
  }
}

TEST(UpsertEncoderTest, ALargeFirstVectorDoesNotSizeTheBufferForEveryVector) {
  // Its size times the count would be over 10 GB; the message is about 1.2 MB.
  UpsertRequest request;
  request.vectors.push_back(Vector{"big", {1.0f}, text_metadata(1 << 20), {}});
  for (int i = 0; i < 10000; ++i) request.vectors.push_back(Vector{"s", {1.0f}, {}, {}});
  const std::size_t size = vectors_size(request);
  // However little of the size is known to the encoder, and however it grows.
  for (std::size_t least : {size, size / 2, std::size_t{0}}) {
    for (bool in_two_steps : {false, true}) {
      const EncodedUpsert encoded = encode(request, request.vectors.size(), least, in_two_steps);
      EXPECT_EQ(encoded.buffer.size(), kRequestHeadroom + size);
      EXPECT_LE(encoded.buffer.capacity(), 2 * encoded.buffer.size() + 256)
          << least << " " << in_two_steps;
    }
  }
}

}  // namespace
}  // namespace larkspan::proto
