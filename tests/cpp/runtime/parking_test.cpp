// What a runtime's context keeps while it waits: kept until claimed, dropped once at the close.
#include "larkspan/runtime/parking.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>

namespace larkspan::runtime::detail {
namespace {

struct Counted final : Parking::Entry {
  explicit Counted(int* drops, int* destroyed) : drops_(drops), destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  void drop() override { ++*drops_; }
  int* drops_;
  int* destroyed_;
};

TEST(ParkingTest, KeepsAnEntryAliveUntilItIsClaimedAndRefusesClaimsOnceClosed) {
  asio::io_context io;
  Parking& parking = asio::make_service<Parking>(io);
  EXPECT_EQ(parking_of(io), &parking);
  asio::io_context plain;
  EXPECT_EQ(parking_of(plain), nullptr);

  int drops = 0, destroyed = 0;
  std::weak_ptr<Counted> claimed_weak, left_weak;
  {
    auto claimed = std::make_shared<Counted>(&drops, &destroyed);
    auto left = std::make_shared<Counted>(&drops, &destroyed);
    claimed_weak = claimed;
    left_weak = left;
    ASSERT_TRUE(parking.keep(claimed));
    ASSERT_TRUE(parking.keep(left));
  }
  // Only the parking holds them now.
  ASSERT_FALSE(claimed_weak.expired());
  bool ran = false;
  EXPECT_TRUE(parking.claim(*claimed_weak.lock(), [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(claimed_weak.expired());
  EXPECT_EQ(destroyed, 1);

  // A claim after the close runs nothing; what was left is dropped once and let go.
  auto still = left_weak.lock();
  parking.close();
  EXPECT_EQ(drops, 1);
  ran = false;
  EXPECT_FALSE(parking.claim(*still, [&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(parking.keep(still));
  still.reset();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(drops, 1);
}

}  // namespace
}  // namespace larkspan::runtime::detail
