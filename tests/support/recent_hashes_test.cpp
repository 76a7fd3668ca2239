#include "support/recent_hashes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace brelo::support {
namespace {

// A table of n slots holds n hashes of n different slots at once, whatever their low bit.
TEST(RecentHashes, EverySlotHoldsAHash) {
  constexpr std::size_t kSlots = 1024;
  RecentHashes<kSlots> recent;
  std::mt19937_64 rng(73);
  std::vector<std::uint64_t> hashes;
  for (std::size_t i = 0; i < kSlots; ++i) hashes.push_back((rng() & ~std::uint64_t{kSlots - 1}) | i);
  for (const std::uint64_t h : hashes) EXPECT_FALSE(recent.met_again(h)) << h;
  for (const std::uint64_t h : hashes) EXPECT_TRUE(recent.met_again(h)) << h;
}

// Against a map of slot to the last hash met there: met again exactly when the slot still
// holds the very same hash, 0 and hashes one apart included.
TEST(RecentHashes, AgreesWithAMapOfTheLastHashOfEachSlot) {
  constexpr std::size_t kSlots = 256;
  RecentHashes<kSlots> recent;
  std::unordered_map<std::uint64_t, std::uint64_t> last;
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> pool = {0, 1, 2, 3, kSlots, kSlots + 1};
  for (int i = 0; i < 600; ++i) pool.push_back(rng());
  for (int step = 0; step < 50000; ++step) {
    const std::uint64_t h = pool[rng() % pool.size()];
    const auto known = last.find(h % kSlots);
    const bool expected = known != last.end() && known->second == h;
    ASSERT_EQ(recent.met_again(h), expected) << step << " " << h;
    last[h % kSlots] = h;
  }
}

}  // namespace
}  // namespace brelo::support
