#pragma once
// Reading ZIP archives: the central directory (with its ZIP64 records when present), lookup by
// exact name, and decompressing reads of stored, deflate and zstd (method 93) entries that check
// the entry's CRC-32 at the end of its content.
//
// Every size in a header is a claim: nothing is allocated from it beyond a bounded first
// reservation, reads of compressed bytes stop at the entry's compressed size, and reads of
// content stop at the caller's limit.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/siphash.hpp"
#include "zip/byte_source.hpp"
#include "zip/error.hpp"

namespace brelo::zip {

// One record of the central directory, ZIP64 values already applied.
struct EntryInfo {
  std::string name;  // raw bytes as stored; UTF-8 when `utf8_flag()` or when written by us
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool utf8_flag() const { return (flags & 0x0800) != 0; }
  // The Unix mode (file type and permission bits) when the creating system is Unix.
  std::optional<std::uint32_t> unix_mode() const;
};

// An entry located through its local header, nothing decompressed.
struct RawEntry {
  std::string_view name;  // the directory's name, valid while the archive lives
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t data_offset = 0;  // first byte of the compressed data in the source
};

// A decompressing read of one entry. It borrows its archive's source: the archive must outlive
// it. Readers over one archive may be interleaved (reads are positional).
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  const EntryInfo& info() const;

  // Decompresses into `out`; returns the number of bytes written, 0 once the content has ended
  // and its checksum matched (or when `out` is empty). Errors: "invalid checksum", "truncated
  // compressed data" (the compressed bytes end before the stream does), "inflate: {}",
  // "zstd: {}", or the source's I/O error. After an error the reader is spent.
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);

  // True once the end of the content was reached and verified.
  bool finished() const;

 private:
  friend class ZipArchive;
  struct State;
  explicit EntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reads the whole content, but never more than `max_bytes`: the result holds `max_bytes` bytes
// when the content is at least that long (its checksum then unchecked), so a caller that wants
// to detect "more than N" asks for N + 1. At most 64 MiB is reserved up front, whatever the
// entry declares; the buffer grows as bytes actually arrive. A failure to grow is OutOfMemory.
std::expected<std::vector<std::uint8_t>, IoError> read_to_vec(EntryReader& reader,
                                                              std::uint64_t max_bytes);

class ZipArchive {
 public:
  // Reads the central directory. Errors: "invalid Zip archive: could not find end of central
  // directory", "invalid Zip archive: invalid central directory header", "invalid Zip archive:
  // Duplicate filename" (two directory entries with the same name), "invalid Zip archive:
  // overlapping entries" (two records at one local entry, or a record whose header and
  // compressed bytes cannot fit before the next entry begins), or an I/O error.
  static std::expected<ZipArchive, ZipError> open(ByteSource source);

  // Entries in directory order.
  std::size_t size() const { return entries_.size(); }
  std::span<const EntryInfo> entries() const { return entries_; }
  const EntryInfo& entry(std::size_t index) const { return entries_.at(index); }

  // Position of the entry with exactly this name (bytes compared, case-sensitive).
  std::optional<std::size_t> find(std::string_view name) const;

  // Opens an entry for reading. Errors: "specified file not found in archive" (by name only),
  // "unsupported Zip archive: encrypted entries are not supported", "unsupported Zip archive:
  // compression method {} not supported", the errors of locating it (open_raw_at), or an I/O
  // error reading the local header.
  std::expected<EntryReader, ZipError> open_entry(std::string_view name);
  std::expected<EntryReader, ZipError> open_entry_at(std::size_t index);

  // Locates an entry through its local header without checking its method or encryption.
  // Errors: "invalid Zip archive: local header signature wrong", "invalid Zip archive: archive
  // ends inside the local header", "invalid Zip archive: local file header name does not match
  // central directory", "invalid Zip archive: overlapping entries"
  // (its compressed bytes run into the next entry), or an I/O error.
  std::expected<RawEntry, ZipError> open_raw_at(std::size_t index);

  ByteSource& source() { return source_; }

 private:
  explicit ZipArchive(ByteSource source) : source_(std::move(source)) {}
  std::expected<void, ZipError> bound_entries();
  std::expected<std::uint64_t, ZipError> data_offset(std::size_t index);

  ByteSource source_;
  std::vector<EntryInfo> entries_;
  // Per entry, where the next local entry in offset order begins (the most an entry's bytes may
  // reach); all ones for the last.
  std::vector<std::uint64_t> next_entry_;
  // Keys view the names inside `entries_`, whose heap block a move of the archive keeps.
  std::unordered_map<std::string_view, std::size_t, support::KeyedHash> by_name_;
};

}  // namespace brelo::zip
