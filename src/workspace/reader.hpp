#pragma once
// Opening a `.bwk` workspace: the ZIP directory, the identity entry "mimetype", the manifest
// and its version, then the bytes of embedded sources on demand, each read under a size limit.
//
// Every size an archive declares is a claim: an entry that declares more than its limit is
// refused before a byte is inflated, and one that declares little but inflates to more is cut
// off after limit + 1 bytes, so no read ever holds more than that.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "workspace/error.hpp"
#include "workspace/manifest.hpp"
#include "zip/byte_source.hpp"
#include "zip/reader.hpp"

namespace brelo::workspace {

inline constexpr std::string_view kMimetypeEntry = "mimetype";
inline constexpr std::string_view kMimetype = "application/x.brelo-bwk";
inline constexpr std::string_view kManifestEntry = "manifest.json";
// Limit for "mimetype" and "manifest.json" (64 MiB).
inline constexpr std::uint64_t kMetadataSizeLimit = 64ull << 20;
// Limit for one embedded source (4 GiB).
inline constexpr std::uint64_t kSourceSizeLimit = 4ull << 30;

struct BwkArchive {
  zip::ZipArchive archive;
  Manifest manifest;
  std::uint64_t source_size_limit = kSourceSizeLimit;

  // Takes the source (the tool passes a file behind an 8 KiB buffer), reads the directory,
  // proves the identity, reads the manifest and checks its version, in this order. On failure
  // the source has been released (the file is closed).
  static std::expected<BwkArchive, BwkError> open(zip::ByteSource source);

  // The raw bytes of the first document with this id, read under `source_size_limit`.
  std::expected<std::vector<std::uint8_t>, BwkError> source_bytes(std::uint32_t id);
  // The same for a document of `manifest` that the caller already holds. A caller that reads
  // every document by id searches the manifest once per document, which grows with the square
  // of their number; one that walks the list reads each through this instead.
  std::expected<std::vector<std::uint8_t>, BwkError> document_bytes(const DocumentEntry& doc);
  // The entry of that document opened for a read of its own, after the checks document_bytes
  // makes before reading: DanglingSource when it cannot be opened, SourceTooLarge when it
  // declares more than `source_size_limit`.
  std::expected<zip::EntryReader, BwkError> open_document(const DocumentEntry& doc);

  // Every structural inconsistency between the manifest and the ZIP directory, in the order
  // repeated ids, repeated source names, missing sources, dangling reference document. Reads
  // no entry and never fails; an empty list means the workspace is sound.
  std::vector<ValidationIssue> validate_structure() const;
};

// The bytes of the entry of exactly this name under the 64 MiB limit; nothing when no entry
// has the name. Any other lookup failure is Zip.
std::expected<std::optional<std::vector<std::uint8_t>>, BwkError> read_entry_bytes_opt(
    zip::ZipArchive& archive, std::string_view name);

// The whole decompressed content of an opened entry. `declared_size` is the entry's recorded
// uncompressed size and `name` is used only in errors. Content shorter or longer than declared
// but within `limit` is accepted as it arrives.
std::expected<std::vector<std::uint8_t>, BwkError> bounded_read_to_vec(
    zip::EntryReader& entry, std::uint64_t declared_size, std::string_view name,
    std::uint64_t limit);

}  // namespace brelo::workspace
