/*
 * Checks the heap meter: the live byte count `heap_live`, the limit set by `set_heap_limit`, and
 * the `heap_limit_passed` flag that a refused allocation raises. Including heap_operators.hpp
 * routes every new and delete in this executable through the meter. So plain, aligned and nothrow
 * allocations, standard containers and `BulkArray` all move the count. The flag reports whether
 * the limit was passed.
 */
#include "support/heap_meter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "support/memory.hpp"
// This test executable is metered like the program.
#include "support/heap_operators.hpp"

namespace brelo::support {
namespace {

// Each test starts and ends without a limit.
class HeapMeterTest : public ::testing::Test {
 protected:
  // Clearing the limit also lowers `heap_limit_passed`, as the third test shows, so a refusal in
  // one test leaves no mark on the next.
  void TearDown() override { clear_heap_limit(); }
};

TEST_F(HeapMeterTest, CountsWhatIsAllocatedUntilItIsReleased) {
  const std::uint64_t before = heap_live();
  auto* block = new char[1000];
  // Only a lower bound is checked while the block lives, but after `delete[]` the count must come
  // back exactly to `before`.
  EXPECT_GE(heap_live(), before + 1000);
  delete[] block;
  EXPECT_EQ(heap_live(), before);

  // 100 doubles are 800 bytes; the aligned form must both honour the 256-byte alignment and be
  // counted.
  auto* aligned = new (std::align_val_t{256}) double[100];
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  EXPECT_GE(heap_live(), before + 800);
  ::operator delete[](aligned, std::align_val_t{256});
  EXPECT_EQ(heap_live(), before);
}

TEST_F(HeapMeterTest, WithoutALimitNothingIsRefused) {
  // With no limit, `heap_limit` reports `UINT64_MAX`, so even 64 MiB is granted without raising
  // the flag.
  EXPECT_EQ(heap_limit(), UINT64_MAX);
  std::vector<char> big(std::size_t{64} << 20);
  EXPECT_FALSE(heap_limit_passed());
}

TEST_F(HeapMeterTest, PastTheLimitAnAllocationFailsAndMarksTheLimitPassed) {
  // 1 << 20 is 1 MiB, so the 2 MiB array is past it: the throwing new raises `std::bad_alloc` and
  // sets the flag.
  set_heap_limit(std::uint64_t{1} << 20);
  EXPECT_THROW((void)std::make_unique<char[]>(std::size_t{2} << 20), std::bad_alloc);
  EXPECT_TRUE(heap_limit_passed());
  // What fits still fits after a refusal.
  EXPECT_NO_THROW((void)std::make_unique<char[]>(std::size_t{1} << 10));
  clear_heap_limit();
  EXPECT_FALSE(heap_limit_passed());
}

// `heap_take(5000)` lands exactly on the limit and is granted; 5001 is refused and sets the flag.
TEST_F(HeapMeterTest, ExactlyTheLimitIsGrantedAndOneByteMoreIsNot) {
  set_heap_limit(5000);
  ASSERT_TRUE(heap_take(5000));
  EXPECT_FALSE(heap_limit_passed());
  EXPECT_FALSE(heap_take(1));
  EXPECT_TRUE(heap_limit_passed());
  heap_give_back(5000);
}

// 4 MiB is live before the 1 MiB limit is set, yet 512 KiB more is granted: the limit counts
// growth from the live count at that moment.
TEST_F(HeapMeterTest, TheLimitCountsFromWhatWasLiveWhenItWasSet) {
  auto held = std::make_unique<char[]>(std::size_t{4} << 20);
  set_heap_limit(std::uint64_t{1} << 20);
  EXPECT_NO_THROW((void)std::make_unique<char[]>(std::size_t{512} << 10));
  EXPECT_FALSE(heap_limit_passed());
}

TEST_F(HeapMeterTest, NothrowNewGivesNullWithoutEndingTheCommand) {
  set_heap_limit(std::uint64_t{1} << 20);
  // Unlike the throwing form, the nothrow form returns null and leaves the flag down.
  char* p = new (std::nothrow) char[std::size_t{2} << 20];
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(heap_limit_passed());
}

TEST_F(HeapMeterTest, AReservationIsNotCountedButMustFitUnderTheLimit) {
  set_heap_limit(std::uint64_t{64} << 20);
  const std::uint64_t before = heap_live();
  std::vector<double> v;
  // 4 Mi doubles reserve 32 MiB of address space, yet `heap_live` grows by less than 1 MiB.
  reserve_address_space(v, std::size_t{4} << 20);  // 32 MiB of address space
  EXPECT_GE(v.capacity(), std::size_t{4} << 20);
  EXPECT_LT(heap_live(), before + (std::size_t{1} << 20));
  // A second one must fit beside the first.
  std::vector<double> w;
  // Only 32 MiB of the 64 MiB limit is left beside v, so w gets less than asked, without throwing
  // or raising the flag.
  reserve_address_space(w, std::size_t{6} << 20);  // 48 MiB: more than is left beside v
  EXPECT_LT(w.capacity(), std::size_t{6} << 20);
  EXPECT_FALSE(heap_limit_passed());
  // Released, the reservation leaves the count as it was.
  std::vector<double>().swap(v);
  EXPECT_EQ(heap_live(), before);
  EXPECT_FALSE(heap_limit_passed());
}

TEST_F(HeapMeterTest, ABulkArrayIsCountedAsItGrowsAndGivenBackWhenReleased) {
  const std::uint64_t before = heap_live();
  {
    BulkArray<double> a;
    // A million doubles are 8 MiB; the count must cover the elements and stay under twice their
    // size.
    for (int i = 0; i < (1 << 20); ++i) a.push_back(i);  // 8 MiB: mapped storage
    EXPECT_GE(heap_live(), before + a.size() * sizeof(double));
    EXPECT_LE(heap_live(), before + 2 * a.size() * sizeof(double));
  }
  EXPECT_EQ(heap_live(), before);

  set_heap_limit(std::uint64_t{4} << 20);
  BulkArray<double> b;
  // 1 Mi doubles need 8 MiB against a 4 MiB limit, so the resize throws.
  EXPECT_THROW(b.resize(std::size_t{1} << 20), std::bad_alloc);
  EXPECT_TRUE(heap_limit_passed());
}

}  // namespace
}  // namespace brelo::support
