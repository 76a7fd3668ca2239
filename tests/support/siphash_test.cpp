// Keyed hashing of names and numbers from files: SipHash as its authors define it, and keys
// chosen to collide under the standard library's unkeyed hash spread over a table.
#include "support/siphash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brelo::support {
namespace {

TEST(SipHash, ReferenceVectors) {
  // The reference key 00 01 .. 0f and messages 00 01 .. (n-1).
  SipKey key;
  unsigned char k[16];
  for (int i = 0; i < 16; ++i) k[i] = static_cast<unsigned char>(i);
  std::memcpy(&key.k0, k, 8);
  std::memcpy(&key.k1, k + 8, 8);
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  EXPECT_EQ((sip_hash<2, 4>(key, "")), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ((sip_hash<2, 4>(key, message)), 0xa129ca6149be45e5ull);
}

TEST(SipHash, NumbersHashAsTheirEightBytes) {
  for (const std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x0123456789abcdefull}}) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    EXPECT_EQ(keyed_hash(v), (sip_hash<1, 3>(process_sip_key(), {reinterpret_cast<const char*>(bytes), 8})));
    EXPECT_EQ(KeyedHash{}(static_cast<std::uint32_t>(v)), KeyedHash{}(static_cast<std::uint64_t>(v & 0xffffffffu)));
  }
  EXPECT_EQ(KeyedHash{}(std::string("IfcWall")), KeyedHash{}(std::string_view("IfcWall")));
}

// The standard library's hash of a 16-byte text (libstdc++'s _Hash_bytes: two multiply-mix
// rounds on a public seed) is inverted for the second eight bytes, giving any number of texts
// with one hash value. Empty where the library's hash is another.
std::vector<std::string> texts_with_one_std_hash(std::size_t n) {
  constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  constexpr std::uint64_t kSeed = 0xc70f6907;
  std::uint64_t inverse = kMul;
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const auto mix = [&](std::uint64_t k) { return shift_mix(k * kMul) * kMul; };
  const auto unmix = [&](std::uint64_t x) { return shift_mix(x * inverse) * inverse; };
  const std::uint64_t start = kSeed ^ (16 * kMul);
  const std::uint64_t target = (start ^ mix(0)) * kMul ^ mix(0);  // the state after "\0" * 16
  std::vector<std::string> out;
  for (std::uint64_t first = 1; out.size() < n; ++first) {
    const std::uint64_t second = unmix(target ^ ((start ^ mix(first)) * kMul));
    std::string text(16, '\0');
    std::memcpy(text.data(), &first, 8);
    std::memcpy(text.data() + 8, &second, 8);
    out.push_back(std::move(text));
  }
  const std::hash<std::string_view> std_hash;
  if (std_hash(out[0]) != std_hash(out[1])) return {};
  for (const std::string& t : out) EXPECT_EQ(std_hash(t), std_hash(out[0]));
  return out;
}

// The most keys that fall in one of `buckets` buckets (a power of two), by the low bits.
template <class Key, class Hash>
std::size_t fullest_bucket(const std::vector<Key>& keys, std::size_t buckets, const Hash& hash) {
  std::vector<std::size_t> load(buckets, 0);
  for (const Key& k : keys) ++load[hash(k) & (buckets - 1)];
  return *std::max_element(load.begin(), load.end());
}

TEST(KeyedHash, TextsWithOneStandardHashSpreadOverTheTable) {
  const auto texts = texts_with_one_std_hash(2000);
  if (texts.empty()) GTEST_SKIP() << "the standard library's hash is not the one inverted here";
  const std::vector<std::string_view> keys(texts.begin(), texts.end());
  EXPECT_EQ(fullest_bucket(keys, 4096, std::hash<std::string_view>{}), keys.size());
  // 2,000 keys in 4,096 buckets at random: the fullest holds about 5, and 16 is out of reach.
  EXPECT_LE(fullest_bucket(keys, 4096, KeyedHash{}), 16u);
  // The slot tags of the tables of names (the top bits) are as spread.
  std::unordered_set<std::uint64_t> tops;
  for (const auto k : keys) tops.insert(keyed_hash(k) >> 36);
  EXPECT_GE(tops.size(), keys.size() - 2);
}

TEST(KeyedHash, NumbersOnOneStandardBucketSpreadOverTheTable) {
  // The standard hash of a number is the number: multiples of a table's prime bucket count
  // all meet in its first bucket.
  constexpr std::uint32_t kBuckets = 4099;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= 2000; ++i) ids.push_back(i * kBuckets);
  std::vector<std::size_t> load(kBuckets, 0);
  for (const auto id : ids) ++load[KeyedHash{}(id) % kBuckets];
  EXPECT_LE(*std::max_element(load.begin(), load.end()), 16u);
  for (const auto id : ids) ASSERT_EQ(std::hash<std::uint32_t>{}(id) % kBuckets, 0u);
}

}  // namespace
}  // namespace brelo::support
