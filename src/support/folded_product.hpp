#pragma once
// The two halves of the 128-bit product of two words, folded into one: a step of a keyed hash
// that costs one multiplication. Given factors a file cannot choose (each offset by a secret, or
// by what a secret made before), the result spreads as well as a mix of many steps; a caller
// that lets a file choose a factor outright lets it make the product nought.
#include <cstdint>

namespace brelo::support {

inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide p = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

}  // namespace brelo::support
