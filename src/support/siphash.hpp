#pragma once
// Hashing of keys that come from an input: names, ids and numbers read from a file.
//
// A table keyed by what a file says must not let the file choose which of its keys meet. The
// standard library's hash is public and unseeded, so anyone can compute thousands of names
// with one hash value, and then every insertion walks all the names before it: a file of
// 700 KB took a minute. SipHash-1-3 under a key drawn once per process from the system's
// random source leaves no such names to compute, at a few nanoseconds per short key.
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brelo::support {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

namespace detail {
SipKey draw_sip_key();
}

// The key of this process, drawn at its first use from getrandom (or /dev/urandom; where
// neither answers, from the clock, the process id and an address).
inline const SipKey& process_sip_key() {
  static const SipKey key = detail::draw_sip_key();
  return key;
}

// SipHash with C rounds per word and D at the end, fed eight-byte words. The words a caller
// feeds and the length it finishes with must together tell its keys apart.
template <int C, int D>
class SipWords {
 public:
  explicit SipWords(const SipKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575ull),
        v1_(key.k1 ^ 0x646f72616e646f6dull),
        v2_(key.k0 ^ 0x6c7967656e657261ull),
        v3_(key.k1 ^ 0x7465646279746573ull) {}

  void add(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  // The last word: the length's low byte in the top byte, the tail bytes below it.
  std::uint64_t finish(std::uint64_t last) {
    add(last);
    v2_ ^= 0xff;
    for (int i = 0; i < D; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
};

// Eight bytes at `p` as a little-endian word.
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

// SipHash-C-D of `bytes` under `key`, as its authors define it.
template <int C, int D>
std::uint64_t sip_hash(const SipKey& key, std::string_view bytes) {
  SipWords<C, D> h(key);
  const std::size_t n = bytes.size();
  const char* p = bytes.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) h.add(load_le64(p + i));
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i + k])) << (8 * k);
  }
  return h.finish(last);
}

// SipHash-1-3 under the process key: of a text, and of a number as its eight bytes.
inline std::uint64_t keyed_hash(std::string_view bytes) { return sip_hash<1, 3>(process_sip_key(), bytes); }
inline std::uint64_t keyed_hash(std::uint64_t value) {
  SipWords<1, 3> h(process_sip_key());
  h.add(value);
  return h.finish(std::uint64_t{8} << 56);
}

// The hash of std::unordered_map and std::unordered_set keyed by what an input says: texts
// (std::string and std::string_view alike, so a map of strings is searched by a view) and
// integers.
struct KeyedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return static_cast<std::size_t>(keyed_hash(s)); }
  template <std::integral T>
  std::size_t operator()(T v) const noexcept {
    return static_cast<std::size_t>(keyed_hash(static_cast<std::uint64_t>(v)));
  }
};

}  // namespace brelo::support
