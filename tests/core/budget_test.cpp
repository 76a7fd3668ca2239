/*
 * Checks how expansion limits are resolved from a file size or from a workspace's bytes on disk,
 * how an ExpansionBudget hands out bytes and work steps until its first refusal, how nested
 * BudgetScope objects set and restore the budget current on this thread, and that size arithmetic
 * saturates instead of wrapping.
 */
#include "core/budget.hpp"

#include <gtest/gtest.h>

namespace brelo::core {
namespace {

// Unset limits scale with the file, 64 bytes and 32 work steps per file byte, but never fall below
// the floors. Limits that are given, such as {5, 7}, are kept as they are.
TEST(Budget, DefaultsGrowWithTheFileAboveTheirFloor) {
  struct Case {
    std::size_t file_bytes;
    ExpansionLimits given;
    std::uint64_t bytes, work;
  } cases[] = {
      {0, {}, kMinDocumentBytes, kMinWork},
      {1'000'000, {}, kMinDocumentBytes, kMinWork},
      {100'000'000, {}, 6'400'000'000, 3'200'000'000},
      {100'000'000, {5, 7}, 5, 7},
  };
  for (const Case& c : cases) {
    const ExpansionLimits got = resolved_limits(c.given, c.file_bytes);
    EXPECT_EQ(got.document_bytes, c.bytes) << c.file_bytes;
    EXPECT_EQ(got.boolean_work, c.work) << c.file_bytes;
  }
}

// A workspace's sources share the floors once up to 2 MB on disk, whatever they expand to,
// and its own factors above them.
TEST(Budget, WorkspaceLimitsGrowWithTheBytesOnDiskAboveTheirFloors) {
  // Past their floors, workspace limits take 512 bytes and 128 steps per disk byte. For example,
  // 2,097,153 × 512 = 1,073,742,336. Values that would overflow stop at UINT64_MAX.
  struct Case {
    std::uint64_t disk_bytes;
    std::uint64_t bytes, work;
  } cases[] = {
      {0, kMinDocumentBytes, kMinWork},
      {2'000'000, kMinDocumentBytes, kMinWork},
      {2'000'001, kMinDocumentBytes, 256'000'128},
      {2'097'152, kMinDocumentBytes, 268'435'456},
      {2'097'153, 1'073'742'336, 268'435'584},
      {100'000'000, 51'200'000'000, 12'800'000'000},
      {UINT64_MAX / 4, UINT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    const ExpansionLimits got = workspace_limits(c.disk_bytes);
    EXPECT_EQ(got.document_bytes, c.bytes) << c.disk_bytes;
    EXPECT_EQ(got.boolean_work, c.work) << c.disk_bytes;
  }
}

// The limit is inclusive: 60 + 40 fills 100 exactly. A refused take adds nothing to bytes_used.
TEST(Budget, TakesUpToTheLimitExactlyThenNothingMore) {
  ExpansionBudget budget({100, 10});
  EXPECT_TRUE(budget.take(60));
  EXPECT_TRUE(budget.take(40));
  EXPECT_FALSE(budget.passed());
  EXPECT_EQ(budget.message(), "");
  EXPECT_FALSE(budget.take(1));
  EXPECT_TRUE(budget.passed());
  // Once refused, even what would fit is not taken: the read is over.
  EXPECT_FALSE(budget.take(0));
  EXPECT_FALSE(budget.take_work(1));
  EXPECT_EQ(budget.bytes_used(), 100u);
  EXPECT_EQ(budget.message(), "document expands to more than 100 bytes");
}

// Work is counted apart from bytes. A refusal of either kind fails every later take of both kinds.
TEST(Budget, WorkHasItsOwnMessage) {
  ExpansionBudget budget({100, 10});
  EXPECT_TRUE(budget.take_work(4));
  EXPECT_EQ(budget.work_left(), 6u);
  EXPECT_TRUE(budget.take_work(6));
  EXPECT_EQ(budget.work_left(), 0u);
  EXPECT_FALSE(budget.take_work(1));
  EXPECT_EQ(budget.work_left(), 0u);
  EXPECT_EQ(budget.message(), "document takes more than 10 steps to build");
  EXPECT_FALSE(budget.take(1));
}

// Scopes nest like a stack, and destroying the inner one restores the outer budget.
TEST(Budget, ScopeMakesTheBudgetCurrentOnThisThread) {
  EXPECT_EQ(current_budget(), nullptr);
  ExpansionBudget outer({100, 10});
  {
    const BudgetScope a(outer);
    EXPECT_EQ(current_budget(), &outer);
    ExpansionBudget inner({100, 10});
    {
      const BudgetScope b(inner);
      EXPECT_EQ(current_budget(), &inner);
    }
    EXPECT_EQ(current_budget(), &outer);
  }
  EXPECT_EQ(current_budget(), nullptr);
}

// A default ExpansionBudget has no limit: two takes of UINT64_MAX / 2 both succeed.
TEST(Budget, SizesSaturateRatherThanWrap) {
  EXPECT_EQ(times(UINT64_MAX / 2, 3), UINT64_MAX);
  EXPECT_EQ(mesh_bytes(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(mesh_bytes(2, 3), 2 * kVertexBytes + 3 * kTriangleBytes);
  ExpansionBudget budget({1000, 10});
  EXPECT_FALSE(budget.take(mesh_bytes(UINT64_MAX / 8, UINT64_MAX / 8)));
  ExpansionBudget unbounded;
  EXPECT_TRUE(unbounded.take(UINT64_MAX / 2));
  EXPECT_TRUE(unbounded.take(UINT64_MAX / 2));
}

}  // namespace
}  // namespace brelo::core
