#pragma once
// Writing ZIP archives with stored and zstd (method 93) entries to a seekable file descriptor.
//
// The layout is fixed so that archives are byte-for-byte reproducible: every entry carries the
// date 1980-01-01 00:00:00, Unix as creating system, mode 0100644, no extra field and no comment;
// the UTF-8 flag is set only for names that are not pure ASCII. Sizes and the CRC-32 are patched
// into the local header once an entry is complete, so no data descriptors are written, and a
// stored first entry's content begins at byte 30 + its name length.
//
// Written to a stream (Output::Sequential: a pipe, a FIFO, a device), nothing is ever sought
// back to. An entry that completes while its local header is still in the writer's buffer is
// patched there as above, so the archive is byte for byte the one a file would get; an entry
// whose header had to leave first says so in it (general-purpose flag bit 3, its CRC-32 and
// sizes zero) and is followed by a data descriptor holding them. The central directory holds
// every entry's real figures either way.
//
// Fields are never truncated: what does not fit the classic (non-ZIP64) format is refused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zip/error.hpp"

namespace brelo::zip {

// What an archive without ZIP64 holds: this many entries, each of at most kMaxEntrySize bytes
// of content, stored and expanded alike.
inline constexpr std::size_t kMaxEntries = 0xFFFF;
inline constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFF;

// The refusals of what does not fit: "unsupported Zip archive: archive needs ZIP64", "Large
// file option has not been set" (one entry's content past kMaxEntrySize), and "invalid Zip
// archive: Duplicate filename". A caller that knows ahead of the writer refuses in its words.
ZipError needs_zip64();
IoError entry_too_large();
ZipError duplicate_name();

// Zstd compresses what is written; ZstdCopied takes what is written as zstd frames already made
// (another archive's entry, copied as it is stored) whose content's CRC-32 and size are given.
enum class Compression { Stored, Zstd, ZstdCopied };

struct EntryOptions {
  Compression compression = Compression::Stored;
  int level = 3;  // zstd level, used only for Zstd
  // The exact content size when known: zstd records it in the frame and tunes itself to it.
  // Writing a different number of bytes then fails when the entry is completed.
  std::optional<std::uint64_t> size_hint;
  // The fewest bytes a Zstd entry occupies: one that packs tighter is followed by a skippable
  // frame of zeros, which every zstd reader passes over, so that a reader that bounds what an
  // entry may expand to from what it occupies takes it.
  std::uint64_t least_stored = 0;
  // The content of a ZstdCopied entry: its CRC-32 and size.
  std::uint32_t copied_crc = 0;
  std::uint64_t copied_size = 0;

  static EntryOptions stored() { return {Compression::Stored, 0, std::nullopt, 0, 0, 0}; }
  static EntryOptions zstd(int level, std::optional<std::uint64_t> size_hint = std::nullopt,
                           std::uint64_t least_stored = 0) {
    return {Compression::Zstd, level, size_hint, least_stored, 0, 0};
  }
  static EntryOptions zstd_copied(std::uint32_t crc, std::uint64_t size) {
    return {Compression::ZstdCopied, 0, std::nullopt, 0, crc, size};
  }
};

// Whether the descriptor written to can seek back (a regular file) or only take bytes in turn.
enum class Output { Seekable, Sequential };

class ZipWriter {
 public:
  // Writes at the descriptor's present position, which is where the archive starts (for a
  // Sequential output, its first byte is offset 0). The descriptor stays owned by the caller
  // and must stay open until `finish` returns.
  explicit ZipWriter(int fd, Output output = Output::Seekable);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Completes the entry in progress, if any, and starts a new one. Errors: "invalid Zip archive:
  // Duplicate filename", "invalid Zip archive: file name too long" (over 65,535 bytes),
  // "unsupported Zip archive: archive needs ZIP64" (the entry would start beyond 4 GiB or be the
  // 65,536th), or an I/O or compression error of the entry being completed.
  std::expected<void, ZipError> start_entry(std::string_view name, const EntryOptions& options);

  // Appends content to the entry in progress (for ZstdCopied, its compressed bytes). Errors: "Large file option has not been set" when
  // the content would pass 4,294,967,295 bytes, "zstd: {}", or the system's write error.
  std::expected<void, IoError> write(std::span<const std::uint8_t> bytes);
  std::expected<void, IoError> write(std::string_view text);

  // Completes the last entry and writes the central directory and the end record. Errors: those
  // of completing an entry, and "unsupported Zip archive: archive needs ZIP64" when the
  // directory would start beyond 4 GiB. The writer cannot be used afterwards.
  std::expected<void, ZipError> finish();

  // The CRC-32 of the content written to the entry in progress so far (for ZstdCopied, the one
  // it was given).
  std::uint32_t entry_crc() const;
  // The bytes of the archive written so far, the end record included once `finish` returned.
  std::uint64_t size() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brelo::zip
