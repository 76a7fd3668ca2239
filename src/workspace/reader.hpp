#pragma once
// Opening a `.bwk` workspace: the ZIP directory, the identity entry "mimetype", the manifest
// and its version, then the bytes of embedded sources on demand, each read under a size limit.
//
// Every size an archive declares is a claim: an entry that declares more than its limit is
// refused before a byte is inflated, and one that declares little but inflates to more is cut
// off after limit + 1 bytes, so no read ever holds more than that. What an entry occupies is a
// fact, and bounds it too: no entry may expand past a fixed ratio of its stored bytes, and all
// the entries one command reads from a workspace may not together expand past a fixed ratio of
// the workspace's size on disk, so a small workspace cannot make a reader hold, parse or write
// gigabytes.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "workspace/error.hpp"
#include "workspace/manifest.hpp"
#include "workspace/rules.hpp"
#include "zip/byte_source.hpp"
#include "zip/reader.hpp"

namespace brelo::workspace {

inline constexpr std::string_view kMimetypeEntry = "mimetype";
inline constexpr std::string_view kMimetype = "application/x.brelo-bwk";
inline constexpr std::string_view kManifestEntry = "manifest.json";
// The bytes the entries read from one workspace have expanded to so far, against what they may.
struct WorkspaceMeter {
  std::uint64_t allowed = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t expanded = 0;

  bool passed() const { return expanded > allowed; }
  // The most the next read may bring: up to one byte past what is allowed, to tell "exactly
  // the allowance" from "more".
  std::uint64_t room() const;

  bool operator==(const WorkspaceMeter&) const = default;
};

// What a failure to open the entry `name` is: DanglingSource when the archive has no entry of
// that name; EntryFault when its local header cannot be read as it stands ("damaged entry"
// with the ZIP layer's cause) or it is encrypted or of a method not read ("unsupported Zip
// archive: ..."); Io for a failed read of the file or a lack of memory.
BwkError entry_fault(std::string_view name, zip::ZipError error);
// What a failure to read the content of the entry `name` is: EntryFault "damaged entry (...)"
// for a fault of its stored bytes (checksum, cut or corrupt stream), Io for a failed read of
// the file or a lack of memory.
BwkError content_fault(std::string_view name, zip::IoError error);

// A read of one entry's content held to a size limit, to the expansion its stored size allows
// and to what is left of its workspace's allowance, every byte counted on `meter` as it is
// decompressed. Each read asks for no more than one byte past what is allowed, and the read that
// passes it fails: SourceTooLarge when the size limit is the nearer, ExpansionTooLarge when the
// expansion bound is, WorkspaceTooLarge when the workspace's allowance is; once the allowance is
// passed, every read of every entry fails. Any other failure of the entry is content_fault's.
// It borrows the entry, name and meter.
class BoundedEntry {
 public:
  BoundedEntry(zip::EntryReader& entry, std::string_view name, std::uint64_t limit,
               ExpansionLimit expansion, WorkspaceMeter& meter);

  // As EntryReader::read: 0 once the content has ended (or when `out` is empty).
  std::expected<std::size_t, BwkError> read(std::span<std::uint8_t> out);
  // The most bytes the content may have.
  std::uint64_t allowed() const { return allowed_; }

 private:
  zip::EntryReader& entry_;
  std::string_view name_;
  std::uint64_t limit_;
  ExpansionLimit expansion_;
  WorkspaceMeter& meter_;
  std::uint64_t allowed_;
  std::uint64_t cap_;  // allowed + 1, the most ever read
  std::uint64_t filled_ = 0;
};

struct BwkArchive {
  zip::ZipArchive archive;
  Manifest manifest;
  std::uint64_t source_size_limit = kSourceSizeLimit;
  // Applies to every read of a source as it does to the manifest's.
  ExpansionLimit expansion_limit;
  // Every entry read from the archive, the identity and the manifest included, counted against
  // the workspace bound of the expansion limit it was opened with.
  WorkspaceMeter meter;

  // Takes the source (the tool passes a file behind an 8 KiB buffer), reads the directory,
  // proves the identity, reads the manifest and checks its version, in this order. On failure
  // the source has been released (the file is closed). `expansion` bounds the reads of the
  // identity and the manifest, and is kept for the sources; its workspace bound, taken from the
  // source's size, sets the meter.
  static std::expected<BwkArchive, BwkError> open(zip::ByteSource source, ExpansionLimit expansion = {});

  // The raw bytes of the first document with this id, read under `source_size_limit` and
  // `expansion_limit`, and counted on `meter`.
  std::expected<std::vector<std::uint8_t>, BwkError> source_bytes(std::uint32_t id);
  // The same for a document of `manifest` that the caller already holds. A caller that reads
  // every document by id searches the manifest once per document, which grows with the square
  // of their number; one that walks the list reads each through this instead.
  std::expected<std::vector<std::uint8_t>, BwkError> document_bytes(const DocumentEntry& doc);
  // The length of that document's content, read as document_bytes reads it (the same checks,
  // the same bounds, counted on `meter`, the checksum proved) but held one slice at a time, so
  // that proving a source whole costs no more memory however large it is.
  std::expected<std::uint64_t, BwkError> document_size(const DocumentEntry& doc);
  // The entry of that document opened for a read of its own, after the checks document_bytes
  // makes before reading: entry_fault's error when it cannot be opened, SourceTooLarge when it
  // declares more than `source_size_limit`.
  std::expected<zip::EntryReader, BwkError> open_document(const DocumentEntry& doc);

  // Every structural inconsistency between the manifest and the ZIP directory, in the order
  // repeated ids, missing sources, dangling reference document. Documents that name one source
  // share its entry, as the writers write them: that is no issue. Reads no entry and never
  // fails; an empty list means the workspace is sound.
  std::vector<ValidationIssue> validate_structure() const;
};

// The issues of a manifest on its own, as validate_structure lists them: repeated ids, then a
// reference_doc_id that no document has. A writer given a manifest to keep as it is refuses
// one that has any.
std::vector<ValidationIssue> manifest_issues(const Manifest& manifest);

// The bytes of the entry of exactly this name under the 64 MiB limit and `expansion`, counted on
// `meter`; nothing when no entry has the name. Any other lookup failure is Zip.
std::expected<std::optional<std::vector<std::uint8_t>>, BwkError> read_entry_bytes_opt(
    zip::ZipArchive& archive, std::string_view name, WorkspaceMeter& meter, ExpansionLimit expansion = {});

// The whole decompressed content of an opened entry, read through a BoundedEntry.
// `declared_size` is the entry's recorded uncompressed size and `name` is used only in errors.
// Content shorter or longer than declared but within `limit`, `expansion` and what `meter`
// has left is accepted as it arrives.
std::expected<std::vector<std::uint8_t>, BwkError> bounded_read_to_vec(
    zip::EntryReader& entry, std::uint64_t declared_size, std::string_view name,
    std::uint64_t limit, WorkspaceMeter& meter, ExpansionLimit expansion = {});

}  // namespace brelo::workspace
