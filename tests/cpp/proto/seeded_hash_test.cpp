// Hash maps of decoded replies are keyed per map.
#include "larkspan/proto/seeded_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspan::proto {
namespace {

std::vector<std::string> iteration_order(const StringHashMap<int>& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

TEST(SeededHashTest, SameKeysSameHashDifferentKeysDiffer) {
  const SeededHash hash(1, 2);
  EXPECT_EQ(hash("namespace"), hash(std::string("namespace")));
  EXPECT_NE(hash("namespace"), hash("namespacf"));
  EXPECT_NE(SeededHash(1, 2)("namespace"), SeededHash(1, 3)("namespace"));
  EXPECT_NE(siphash13(0, 0, ""), siphash13(0, 0, std::string(1, '\0')));
}

TEST(SeededHashTest, MapsWithTheSameContentIterateDifferently) {
  // With 64 keys, two maps under different keys practically never share an order.
  StringHashMap<int> first;
  StringHashMap<int> second;
  for (int i = 0; i < 64; ++i) {
    first[std::to_string(i)] = i;
    second[std::to_string(i)] = i;
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(iteration_order(first), iteration_order(second));
}

}  // namespace
}  // namespace larkspan::proto
