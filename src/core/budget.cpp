/*
 * Holds the overflow-proof arithmetic, the default limits and the budget's bookkeeping. Limit
 * figures are products that stop at UINT64_MAX rather than wrapping round. Once any take passes
 * its limit, the budget refuses every later take. A thread-local pointer, set and restored by
 * BudgetScope, lets shared code find the budget of the read in progress.
 */
#include "core/budget.hpp"

#include <algorithm>

namespace brelo::core {

std::uint64_t times(std::uint64_t count, std::uint64_t each) {
  std::uint64_t product = 0;
  // When the product overflows it is held at UINT64_MAX, so a huge file multiplied by 64 stays a
  // huge limit instead of wrapping to a small one.
  if (__builtin_mul_overflow(count, each, &product)) return UINT64_MAX;
  return product;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t mesh_bytes(std::uint64_t vertices, std::uint64_t triangles) {
  return plus(times(vertices, kVertexBytes), times(triangles, kTriangleBytes));
}

ExpansionLimits resolved_limits(ExpansionLimits limits, std::size_t file_bytes) {
  if (limits.document_bytes == 0)
    limits.document_bytes = std::max(kMinDocumentBytes, times(file_bytes, kDocumentBytesPerFileByte));
  if (limits.boolean_work == 0)
    limits.boolean_work = std::max(kMinWork, times(file_bytes, kWorkPerFileByte));
  return limits;
}

ExpansionLimits workspace_limits(std::uint64_t disk_bytes) {
  return {std::max(kMinDocumentBytes, times(disk_bytes, kDocumentBytesPerWorkspaceByte)),
          std::max(kMinWork, times(disk_bytes, kWorkPerWorkspaceByte))};
}

ExpansionBudget::ExpansionBudget(ExpansionLimits limits)
    : bytes_limit_(limits.document_bytes), work_limit_(limits.boolean_work), step_limit_(limits.boolean_work) {}

bool ExpansionBudget::take_from(std::uint64_t amount, std::uint64_t limit, std::uint64_t& used, Passed why) {
  if (passed_ != Passed::No) return false;
  // This test cannot wrap, because used never exceeds limit. Zeroing step_limit_ sends every later
  // take_step to take_work, which refuses at the first check.
  if (amount > limit - used) {
    passed_ = why;
    step_limit_ = 0;
    return false;
  }
  used += amount;
  return true;
}

bool ExpansionBudget::take(std::uint64_t bytes) { return take_from(bytes, bytes_limit_, bytes_used_, Passed::Bytes); }

bool ExpansionBudget::take_work(std::uint64_t steps) {
  return take_from(steps, work_limit_, work_used_, Passed::Work);
}

namespace {
thread_local ExpansionBudget* current = nullptr;
}  // namespace

ExpansionBudget* current_budget() { return current; }

BudgetScope::BudgetScope(ExpansionBudget& budget) : previous_(current) { current = &budget; }

// The scope restores the previous budget rather than clearing it, so nested scopes unwind to the
// outer read's budget.
BudgetScope::~BudgetScope() { current = previous_; }

std::string ExpansionBudget::message() const {
  switch (passed_) {
    case Passed::No: return {};
    case Passed::Bytes: return "document expands to more than " + std::to_string(bytes_limit_) + " bytes";
    case Passed::Work: return "document takes more than " + std::to_string(work_limit_) + " steps to build";
  }
  return {};
}

}  // namespace brelo::core
