#include "support/utf8.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brelo::support {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Index of the first byte at or after `i` that is not ASCII (or `size`). Many bytes at a
// time, because most of what we validate (XML, JSON, paths) is plain ASCII: a whole file is
// checked before it is read.
std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  while (i + 64 <= size) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
#endif
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

// Checks one non-ASCII sequence starting at `i`. Returns its length when it is well formed,
// otherwise fills `error` (error_len is the length of the maximal subpart, or none when the
// input ends inside a sequence that could still be completed).
std::size_t check_sequence(const unsigned char* p, std::size_t i, std::size_t size,
                           std::optional<Utf8Error>& error) {
  const unsigned char lead = p[i];
  std::size_t width = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) lo = 0xA0;        // no overlong forms
    else if (lead == 0xED) hi = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) lo = 0x90;        // no overlong forms
    else if (lead == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    error = Utf8Error{i, 1};
    return 0;
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (i + k >= size) {
      error = Utf8Error{i, std::nullopt};
      return 0;
    }
    const unsigned char b = p[i + k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      error = Utf8Error{i, static_cast<std::uint8_t>(k)};
      return 0;
    }
  }
  return width;
}

std::optional<Utf8Error> check_from(std::string_view bytes, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::optional<Utf8Error> error;
  for (;;) {
    i = skip_ascii(p, i, size);
    if (i == size) return std::nullopt;
    const std::size_t width = check_sequence(p, i, size, error);
    if (width == 0) return error;
    i += width;
  }
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_len)
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) { return check_from(bytes, 0); }

std::size_t sequence_length_at(std::string_view bytes, std::size_t i) {
  std::optional<Utf8Error> error;
  return check_sequence(reinterpret_cast<const unsigned char*>(bytes.data()), i, bytes.size(), error);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto error = check_from(bytes, start);
    if (!error) {
      if (start == 0) return std::string(bytes);
      out.append(bytes.substr(start));
      return out;
    }
    if (start == 0) out.reserve(bytes.size() + 8);
    out.append(bytes.substr(start, error->valid_up_to - start));
    out.append("\xEF\xBF\xBD");
    if (!error->error_len) return out;
    start = error->valid_up_to + *error->error_len;
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t next_scalar(std::string_view bytes, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const char32_t b0 = p[i];
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 < 0xE0) {
    const char32_t cp = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
    i += 2;
    return cp;
  }
  if (b0 < 0xF0) {
    const char32_t cp = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
    i += 3;
    return cp;
  }
  const char32_t cp = ((b0 & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) |
                      ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
  i += 4;
  return cp;
}

std::size_t scalar_count(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace brelo::support
