#pragma once
// The door through which every IFCX loop over what the file holds draws from the file's work:
// one step for each node visited, each child or inherit walked, each element of an array or an
// attribute map read. It keeps what is left in a counter of its own, so that a step is a
// subtraction and a compare, and hands what it took to the budget when it settles.
#include <cstdint>
#include <string>

#include "core/budget.hpp"

namespace brelo::ifc::ifcx {

class Meter {
 public:
  explicit Meter(core::ExpansionBudget& budget) : budget_(budget), start_(budget.work_left()), left_(start_) {}
  ~Meter() { settle(); }
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // Takes `steps`; false once the file has taken more than it may, and at every take after.
  bool take(std::uint64_t steps) {
    if (steps <= left_) [[likely]] {
      left_ -= steps;
      return true;
    }
    return refuse(steps);
  }

  // Hands the steps taken so far to the budget.
  void settle() {
    if (start_ != left_) budget_.take_work(start_ - left_);
    start_ = left_ = budget_.work_left();
  }

  // "document takes more than N steps to build" once refused (or whatever the budget was
  // refused for first).
  std::string message() const { return budget_.message(); }

 private:
  bool refuse(std::uint64_t steps) {
    settle();
    budget_.take_work(steps);  // does not fit: the budget is refused and says why
    start_ = left_ = 0;
    return false;
  }

  core::ExpansionBudget& budget_;
  std::uint64_t start_;
  std::uint64_t left_;
};

}  // namespace brelo::ifc::ifcx
