#include "support/address_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

namespace brelo::support {
namespace {

void* address(std::uint64_t n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }

// Addresses as malloc hands them out: 16-byte aligned, never null.
void* random_address(std::mt19937_64& rng) { return address((rng() & 0x00007FFFFFFFFFF0ull) | 0x10); }

// Every size from empty up to `peak` and back, in random order of inserts, erases (of held and
// of absent addresses) and look-ups, checked against a standard set after every step.
TEST(AddressSet, AgreesWithAStandardSetThroughRandomInsertsAndErases) {
  std::mt19937_64 rng(73);
  AddressSet set;
  std::unordered_set<void*> truth;
  std::vector<void*> held;  // the same addresses, for picking one at random
  std::set<std::size_t> capacities;
  std::size_t operations = 0;
  for (const std::size_t peak : {1, 2, 8, 9, 17, 100, 1000, 5000, 40000}) {
    for (const bool growing : {true, false}) {
      while (growing ? held.size() < peak : !held.empty()) {
        ++operations;
        const auto roll = rng() % 10;
        if (roll < (growing ? 6u : 3u)) {
          void* p = random_address(rng);
          if (truth.contains(p)) continue;
          ASSERT_TRUE(set.insert(p));
          truth.insert(p);
          held.push_back(p);
        } else if (roll < 9 && !held.empty()) {
          const std::size_t at = rng() % held.size();
          ASSERT_TRUE(set.erase(held[at]));
          truth.erase(held[at]);
          held[at] = held.back();
          held.pop_back();
        } else {
          void* p = random_address(rng);
          const bool was_held = truth.erase(p) == 1;
          ASSERT_EQ(set.erase(p), was_held);
          if (was_held) {
            const auto it = std::find(held.begin(), held.end(), p);
            *it = held.back();
            held.pop_back();
          }
        }
        ASSERT_EQ(set.size(), truth.size());
        capacities.insert(set.capacity());
        if (rng() % 64 == 0 && !held.empty()) {
          ASSERT_TRUE(set.contains(held[rng() % held.size()]));
          void* other = random_address(rng);
          ASSERT_EQ(set.contains(other), truth.contains(other));
        }
      }
      for (void* p : truth) ASSERT_TRUE(set.contains(p));
    }
  }
  // The table grew through every size up to one for the largest peak, each a power of two.
  EXPECT_GE(capacities.size(), 8u);
  EXPECT_GE(*capacities.rbegin(), std::size_t{4} * 40000 / 2);
  for (const std::size_t c : capacities) EXPECT_TRUE(c == 0 || std::has_single_bit(c)) << c;
  EXPECT_LE(set.work(), 16 * operations);
}

// Blocks of 64 KiB and more, as the heap meter holds, differ only in their high bits; more of
// them than the first table has slots, as a workspace of many sources holds at once.
TEST(AddressSet, HoldsAnyNumberOfAddressesThatShareTheirLowBits) {
  for (const std::uint64_t stride : {std::uint64_t{1} << 16, std::uint64_t{1} << 21, std::uint64_t{1} << 30}) {
    AddressSet set;
    constexpr std::uint64_t kCount = 20000;
    for (std::uint64_t k = 1; k <= kCount; ++k) ASSERT_TRUE(set.insert(address(k * stride)));
    EXPECT_EQ(set.size(), kCount);
    for (std::uint64_t k = 1; k <= kCount; ++k) ASSERT_TRUE(set.contains(address(k * stride))) << k;
    EXPECT_FALSE(set.contains(address((kCount + 1) * stride)));
    for (std::uint64_t k = kCount; k >= 1; --k) ASSERT_TRUE(set.erase(address(k * stride)));
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.erase(address(stride)));
  }
}

// An erase leaves a tombstone. At a steady size, a churn of erases and inserts must neither grow
// the table without end nor rebuild it at every insert, nor probe for ever.
TEST(AddressSet, ChurnAtASteadySizeStaysBoundedAndCheap) {
  std::mt19937_64 rng(7);
  for (const std::size_t steady : {0, 1, 8, 9, 100, 3000}) {
    AddressSet set;
    std::vector<void*> held;
    for (std::size_t i = 0; i < steady; ++i) {
      held.push_back(random_address(rng));
      ASSERT_TRUE(set.insert(held.back()));
    }
    const std::size_t bound = std::bit_ceil(std::max<std::size_t>(16, 4 * (steady + 1)));
    const std::size_t work_before = set.work();
    constexpr std::size_t kRounds = 100000;
    for (std::size_t round = 0; round < kRounds; ++round) {
      void* fresh = random_address(rng);
      ASSERT_TRUE(set.insert(fresh));
      held.push_back(fresh);
      const std::size_t at = rng() % held.size();
      ASSERT_TRUE(set.erase(held[at]));
      held[at] = held.back();
      held.pop_back();
      ASSERT_LE(set.capacity(), bound);
    }
    EXPECT_EQ(set.size(), steady);
    for (void* p : held) ASSERT_TRUE(set.contains(p));
    // A rebuild visits both tables but comes only after a quarter of the slots were filled.
    EXPECT_LE(set.work() - work_before, 16 * kRounds) << steady;
  }
}

}  // namespace
}  // namespace brelo::support
