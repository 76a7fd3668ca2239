#include "support/address_set.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace brelo::support {

namespace {

void* tombstone() { return reinterpret_cast<void*>(std::uintptr_t{1}); }

}  // namespace

AddressSet::~AddressSet() { std::free(keys_); }

std::size_t AddressSet::slot_of(void* p) const {
  // Addresses of large blocks share their low bits; the product's middle bits do not.
  const auto h = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) * 0x9E3779B97F4A7C15ull);
  return (h >> 20) & (capacity_ - 1);
}

void AddressSet::place(void* p) {
  std::size_t i = slot_of(p);
  ++work_;
  while (keys_[i] != nullptr && keys_[i] != tombstone()) {
    i = (i + 1) & (capacity_ - 1);
    ++work_;
  }
  if (keys_[i] == nullptr) ++used_;
  keys_[i] = p;
  ++size_;
}

bool AddressSet::insert(void* p) {
  // At most half the slots taken, tombstones included, so that every probe meets an empty one.
  if (2 * (used_ + 1) > capacity_ && !rebuild(std::bit_ceil(std::max<std::size_t>(16, 4 * (size_ + 1))))) {
    return false;
  }
  place(p);
  return true;
}

bool AddressSet::erase(void* p) {
  if (size_ == 0) return false;
  for (std::size_t i = slot_of(p); keys_[i] != nullptr; i = (i + 1) & (capacity_ - 1)) {
    ++work_;
    if (keys_[i] == p) {
      keys_[i] = tombstone();
      --size_;
      return true;
    }
  }
  return false;
}

bool AddressSet::contains(void* p) const {
  if (size_ == 0) return false;
  for (std::size_t i = slot_of(p); keys_[i] != nullptr; i = (i + 1) & (capacity_ - 1)) {
    if (keys_[i] == p) return true;
  }
  return false;
}

bool AddressSet::rebuild(std::size_t capacity) {
  auto* keys = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
  if (keys == nullptr) return false;
  void** old = keys_;
  const std::size_t old_capacity = capacity_;
  keys_ = keys;
  capacity_ = capacity;
  used_ = size_ = 0;
  work_ += old_capacity;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i] != nullptr && old[i] != tombstone()) place(old[i]);
  }
  std::free(old);
  return true;
}

}  // namespace brelo::support
