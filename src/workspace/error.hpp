#pragma once
// The two error types of the workspace archive. `BwkError` is what opening a workspace,
// fetching or parsing one of its sources, or writing one reports; `ValidationIssue` is one
// finding of the structural check, which never fails. Each owns all its data, and its
// `message()` is the whole text the tool prints: an alternative that wraps an inner error
// already embeds that error's text, so no chain of causes is ever printed after it.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "support/json.hpp"
#include "zip/error.hpp"

namespace brelo::workspace {

// The highest manifest `bwk_version` this build reads.
inline constexpr std::uint32_t kSupportedBwkVersion = 2;

struct BwkError {
  // "i/o error: {}": reading an entry, writing the output file, a source that failed to parse.
  struct Io { zip::IoError error; bool operator==(const Io&) const = default; };
  // "zip error: {}": the archive's directory, a lookup of mimetype or manifest, starting an
  // entry or finishing the archive.
  struct Zip { zip::ZipError error; bool operator==(const Zip&) const = default; };
  // "manifest json error: {}".
  struct Json { support::json::Error error; bool operator==(const Json&) const = default; };
  struct MissingMimetype { bool operator==(const MissingMimetype&) const = default; };
  struct InvalidMimetype {
    std::string expected;
    std::string found;
    bool operator==(const InvalidMimetype&) const = default;
  };
  struct MissingManifest { bool operator==(const MissingManifest&) const = default; };
  struct UnsupportedVersion {
    std::uint32_t found = 0;
    std::uint32_t supported = kSupportedBwkVersion;
    bool operator==(const UnsupportedVersion&) const = default;
  };
  struct UnknownDocumentId { std::uint32_t id = 0; bool operator==(const UnknownDocumentId&) const = default; };
  struct DanglingSource { std::string filename; bool operator==(const DanglingSource&) const = default; };
  // The entry is in the archive but cannot be read as it stands: "{filename}: {fault}", the
  // fault "damaged entry ({cause})" with the ZIP layer's cause ("local header signature wrong",
  // "archive ends inside the local header", "invalid checksum", "truncated compressed data",
  // ...), or the ZIP layer's "unsupported Zip archive: ..." for an entry it does not read.
  struct EntryFault {
    std::string filename;
    std::string fault;
    bool operator==(const EntryFault&) const = default;
  };
  struct SourceTooLarge {
    std::string filename;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    bool operator==(const SourceTooLarge&) const = default;
  };

  // More bytes arrived than the entry's stored (compressed) size allows: `size` bytes read
  // from `stored` bytes, past `ratio` times the stored size (and past the small size every
  // entry is allowed whatever it occupies).
  struct ExpansionTooLarge {
    std::string filename;
    std::uint64_t size = 0;
    std::uint64_t stored = 0;
    std::uint64_t ratio = 0;
    bool operator==(const ExpansionTooLarge&) const = default;
  };

  // The entries read from the workspace together expanded past `limit` bytes, what the whole
  // workspace is allowed (from its size on disk): a refusal of the workspace, not of one entry.
  struct WorkspaceTooLarge {
    std::uint64_t limit = 0;
    bool operator==(const WorkspaceTooLarge&) const = default;
  };

  // A source name the readers would refuse (see workspace/rules.hpp), found by a writer before
  // it writes: `refusal` is the readers' own message, given whole.
  struct UnreadableName {
    std::string refusal;
    bool operator==(const UnreadableName&) const = default;
  };

  using Kind = std::variant<Io, Zip, Json, MissingMimetype, InvalidMimetype, MissingManifest,
                            UnsupportedVersion, UnknownDocumentId, DanglingSource, EntryFault, SourceTooLarge,
                            ExpansionTooLarge, WorkspaceTooLarge, UnreadableName>;
  Kind kind;

  // Implicit from any alternative, so that producers can write `return BwkError::MissingManifest{}`.
  template <class K>
    requires std::is_constructible_v<Kind, K> && (!std::is_same_v<std::decay_t<K>, BwkError>)
  BwkError(K k) : kind(std::move(k)) {}
  // The conversions the producers use: each inner error goes in unchanged.
  BwkError(zip::IoError e) : kind(Io{std::move(e)}) {}
  BwkError(zip::ZipError e) : kind(Zip{std::move(e)}) {}
  BwkError(support::json::Error e) : kind(Json{std::move(e)}) {}

  // The text users see, e.g. "missing manifest.json".
  std::string message() const;

  // The wrapped inner error of Io, Zip and Json; monostate for the other alternatives.
  using Source = std::variant<std::monostate, const zip::IoError*, const zip::ZipError*,
                              const support::json::Error*>;
  Source source() const;

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }

  friend bool operator==(const BwkError&, const BwkError&) = default;
};

struct ValidationIssue {
  struct DuplicateDocumentId { std::uint32_t id = 0; bool operator==(const DuplicateDocumentId&) const = default; };
  struct MissingSource {
    std::uint32_t id = 0;
    std::string filename;
    bool operator==(const MissingSource&) const = default;
  };
  struct DanglingReferenceDocId {
    std::uint32_t id = 0;
    bool operator==(const DanglingReferenceDocId&) const = default;
  };

  using Kind = std::variant<DuplicateDocumentId, MissingSource, DanglingReferenceDocId>;
  Kind kind;

  template <class K>
    requires std::is_constructible_v<Kind, K> && (!std::is_same_v<std::decay_t<K>, ValidationIssue>)
  ValidationIssue(K k) : kind(std::move(k)) {}

  // E.g. "document 3 references missing source \"sources/0003-a.xml\"".
  std::string message() const;

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }

  friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

}  // namespace brelo::workspace
