/*
 * Gives the ZIP reader and writer one set of record signatures, fixed record sizes, flag bits and
 * method numbers, and assembles or splits little-endian integers byte by byte so the result does
 * not depend on host byte order.
 */
#pragma once
// Record signatures, field limits and little-endian access shared by the reader and the writer.
#include <cstdint>
#include <cstring>

namespace brelo::zip::format {

// Each signature is checked with load32 or written with store32 as the first four bytes of its
// record.
inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_of_directory_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr std::uint32_t data_descriptor_signature = 0x08074b50;

// These cover only each record's fixed part; the name, extra field and comment lengths are read
// from the record and added by the callers.
inline constexpr std::size_t local_header_size = 30;
inline constexpr std::size_t central_header_size = 46;
inline constexpr std::size_t end_of_directory_size = 22;
inline constexpr std::size_t zip64_end_of_directory_size = 56;
inline constexpr std::size_t zip64_locator_size = 20;
inline constexpr std::size_t data_descriptor_size = 16;
// The end record can be followed by a comment of at most this length, which bounds how far back
// from the end the reader searches.
inline constexpr std::size_t max_comment_size = 0xFFFF;

inline constexpr std::uint16_t zip64_extra_id = 0x0001;

inline constexpr std::uint16_t flag_encrypted = 0x0001;
inline constexpr std::uint16_t flag_data_descriptor = 0x0008;
inline constexpr std::uint16_t flag_utf8 = 0x0800;

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflate = 8;
inline constexpr std::uint16_t method_zstd = 93;

// The caller must supply two readable bytes; for example, {0x34, 0x12} gives 0x1234.
inline std::uint16_t load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low word comes first, so bytes 0 to 3 are the low 32 bits.
inline std::uint64_t load64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load32(p)) | (static_cast<std::uint64_t>(load32(p + 4)) << 32);
}
inline void store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The low half is stored first, which matches load32.
inline void store32(std::uint8_t* p, std::uint32_t v) {
  store16(p, static_cast<std::uint16_t>(v));
  store16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace brelo::zip::format
