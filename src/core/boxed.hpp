#pragma once
// An optional value kept on the heap: 8 bytes in the record that holds it, for a value that is
// large and mostly absent (a point's drawing symbol). Copies are deep. Reads like the optional
// it stands for: `if (b)`, `*b`, `b->field`, comparisons with a value and std::nullopt.
#include <memory>
#include <optional>
#include <utility>

namespace brelo::core {

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}  // NOLINT: `box = std::nullopt`
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a value where one is expected
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(Boxed other) noexcept {
    value_.swap(other.value_);
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const Boxed& a, const T& b) { return a.has_value() && *a == b; }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace brelo::core
