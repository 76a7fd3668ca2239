#pragma once
// A direct-mapped table of the hashes met lately: a hash is "met again" when its slot still holds
// it, that is when no other hash of the same slot came in between. Lossy by design, for a memo
// that keeps only what recurs; the hashes must be keyed (or otherwise spread), since the slot is
// their low bits.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brelo::support {

template <std::size_t kSlots>
class RecentHashes {
  static_assert(kSlots > 1 && (kSlots & (kSlots - 1)) == 0, "the slot is the hash's low bits");

 public:
  // Whether `hash` was met lately; it is then met now.
  bool met_again(std::uint64_t hash) {
    if (slots_.empty()) slots_.assign(kSlots, 0);
    // The slot comes from the hash as given, and what the slot holds has its low bit set since 0
    // marks an empty slot: the slot's own number tells that bit apart. Taken after setting the
    // bit, the slot would be odd every time, and half the table would never be used.
    std::uint64_t& slot = slots_[hash & (kSlots - 1)];
    hash |= 1;
    if (slot == hash) return true;
    slot = hash;
    return false;
  }

 private:
  std::vector<std::uint64_t> slots_;
};

}  // namespace brelo::support
