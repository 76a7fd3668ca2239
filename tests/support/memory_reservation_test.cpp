// Room reserved ahead of filling: sized from the rest of an input, kept to a few times it,
// taken a few times per array at most, and given back once the array is complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/memory.hpp"

namespace brelo::support {
namespace {

struct Big {
  char bytes[128];
};

TEST(Reservations, ElementsForTheRestAreBoundedByTheirBytes) {
  // 1,000 bytes of text at one record per 10 bytes: 100 records, unless they would take more
  // than the bytes allowed.
  EXPECT_EQ(elements_for_rest<char>(1000, 10, 4000), 100u);
  EXPECT_EQ(elements_for_rest<Big>(1000, 10, 4000), 31u);
  EXPECT_EQ(elements_for_rest<Big>(1000, 10, 0), 0u);
}

TEST(Reservations, AnArrayFilledInManyPiecesMovesAFewTimes) {
  std::vector<std::uint32_t> v;
  int moves = 0;
  for (std::uint32_t i = 0; i < 100000; ++i) {
    const auto* before = v.data();
    reserve_ahead(v, 1, 1000);
    if (v.data() != before) ++moves;
    v.push_back(i);
  }
  EXPECT_LE(moves, 10);
  // Room that is there already is not taken again.
  const auto capacity = v.capacity();
  reserve_ahead(v, capacity - v.size(), 1000000);
  EXPECT_EQ(v.capacity(), capacity);
}

TEST(Reservations, RoomLeftUnusedIsGivenBack) {
  std::vector<std::uint32_t> v(100);
  reserve_address_space(v, 1000000);
  give_back_room(v, 100 * sizeof(std::uint32_t) * 1000000);  // within what may be kept
  EXPECT_GE(v.capacity(), 1000000u);
  give_back_room(v);
  EXPECT_EQ(v.capacity(), 100u);
  EXPECT_EQ(v.size(), 100u);
  // What doubling leaves stays.
  std::vector<std::uint32_t> w(5000);
  w.reserve(10000);
  give_back_room(w);
  EXPECT_EQ(w.capacity(), 10000u);
}

}  // namespace
}  // namespace brelo::support
