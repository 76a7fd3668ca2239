#include "workspace/reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "support/heap_meter.hpp"
#include "support/memory.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace brelo::workspace {

namespace {

// Reads of content go through the buffer in slices of this size, so that a reservation made
// from the declared size is touched only as far as bytes really arrive.
constexpr std::size_t kReadSlice = 1u << 20;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

BwkError out_of_memory() { return zip::IoError(zip::IoError::OutOfMemory{}); }

BwkError damaged(std::string_view name, std::string_view cause) {
  return BwkError::EntryFault{std::string(name), "damaged entry (" + std::string(cause) + ")"};
}

// One byte past `allowed`, to tell "exactly" from "more"; no bound stays none.
std::uint64_t one_past(std::uint64_t allowed) { return allowed == kAll ? kAll : allowed + 1; }

}  // namespace

BwkError content_fault(std::string_view name, zip::IoError error) {
  // A fault of the stored bytes (a checksum, a stream cut short or corrupt) is the entry's own,
  // named with it; a failed read of the file or a lack of memory is not.
  if (error.is<zip::IoError::Message>()) return damaged(name, error.as<zip::IoError::Message>().text);
  return BwkError(std::move(error));
}

BwkError entry_fault(std::string_view name, zip::ZipError error) {
  if (error.is<zip::ZipError::FileNotFound>()) return BwkError::DanglingSource{std::string(name)};
  // The directory lists the entry, but its local header cannot be read as it stands: the
  // archive is damaged there, or was shortened while it was read.
  if (error.is<zip::ZipError::InvalidArchive>()) return damaged(name, error.as<zip::ZipError::InvalidArchive>().reason);
  if (error.is<zip::ZipError::Io>()) return content_fault(name, error.as<zip::ZipError::Io>().error);
  return BwkError::EntryFault{std::string(name), error.message()};
}

std::uint64_t WorkspaceMeter::room() const { return passed() ? 0 : one_past(allowed) - expanded; }

BoundedEntry::BoundedEntry(zip::EntryReader& entry, std::string_view name, std::uint64_t limit,
                           ExpansionLimit expansion, WorkspaceMeter& meter)
    : entry_(entry), name_(name), limit_(limit), expansion_(expansion), meter_(meter),
      allowed_(std::min(limit, expansion.bound(entry.info().compressed_size))), cap_(one_past(allowed_)) {}

std::expected<std::size_t, BwkError> BoundedEntry::read(std::span<std::uint8_t> out) {
  auto too_much = [&]() -> BwkError {
    if (filled_ <= allowed_) return BwkError::WorkspaceTooLarge{meter_.allowed};
    if (allowed_ == limit_) return BwkError::SourceTooLarge{std::string(name_), filled_, limit_};
    return BwkError::ExpansionTooLarge{std::string(name_), filled_, entry_.info().compressed_size,
                                       expansion_.ratio};
  };
  // A read after the failure fails again rather than passing for the end of the content.
  if (filled_ > allowed_ || meter_.passed()) return std::unexpected(too_much());
  const auto want = static_cast<std::size_t>(std::min({std::uint64_t{out.size()}, cap_ - filled_, meter_.room()}));
  if (want == 0) return 0;
  auto n = entry_.read(out.first(want));
  if (!n) return std::unexpected(content_fault(name_, std::move(n).error()));
  filled_ += *n;
  meter_.expanded += *n;
  if (filled_ > allowed_ || meter_.passed()) return std::unexpected(too_much());
  return *n;
}

std::expected<std::vector<std::uint8_t>, BwkError> bounded_read_to_vec(
    zip::EntryReader& entry, std::uint64_t declared_size, std::string_view name,
    std::uint64_t limit, WorkspaceMeter& meter, ExpansionLimit expansion) {
  if (declared_size > limit) {
    return std::unexpected(BwkError::SourceTooLarge{std::string(name), declared_size, limit});
  }
  // One byte past what is allowed is read, and no more, to tell "exactly the limit" from "more".
  BoundedEntry bounded(entry, name, limit, expansion, meter);
  std::vector<std::uint8_t> bytes;
  std::uint64_t filled = 0;
  try {
    // Content that matches its declaration then never grows the buffer. The reservation is
    // address space only until bytes arrive, so a forged declaration (within the limit) costs
    // no memory; where even that cannot be had, the buffer grows as the content comes instead.
    support::reserve_address_space(bytes, static_cast<std::size_t>(std::min(declared_size, bounded.allowed())));
    for (;;) {
      const std::uint64_t room = bytes.capacity() - filled;
      if (room == 0) {
        // A full buffer may hold the whole content: probe before growing past the declaration.
        std::array<std::uint8_t, 4096> probe;
        const auto n = BRELO_TRY(bounded.read(probe));
        if (n == 0) break;
        bytes.insert(bytes.end(), probe.data(), probe.data() + n);
        filled += n;
        continue;
      }
      const auto want = static_cast<std::size_t>(std::min(room, std::uint64_t{kReadSlice}));
      bytes.resize(static_cast<std::size_t>(filled) + want);
      const auto n = BRELO_TRY(bounded.read(std::span(bytes.data() + filled, want)));
      filled += n;
      bytes.resize(static_cast<std::size_t>(filled));
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    // Past the heap limit the input is refused whole, by the command.
    if (support::heap_limit_passed()) throw;
    return std::unexpected(out_of_memory());
  } catch (const std::length_error&) {
    return std::unexpected(out_of_memory());
  }
  return bytes;
}

std::expected<std::optional<std::vector<std::uint8_t>>, BwkError> read_entry_bytes_opt(
    zip::ZipArchive& archive, std::string_view name, WorkspaceMeter& meter, ExpansionLimit expansion) {
  auto entry = archive.open_entry(name);
  if (!entry) {
    if (entry.error().is<zip::ZipError::FileNotFound>()) return std::nullopt;
    return std::unexpected(BwkError(std::move(entry).error()));
  }
  const std::uint64_t declared = entry->info().uncompressed_size;
  return BRELO_TRY(bounded_read_to_vec(*entry, declared, name, kMetadataSizeLimit, meter, expansion));
}

std::expected<BwkArchive, BwkError> BwkArchive::open(zip::ByteSource source, ExpansionLimit expansion) {
  auto archive = zip::ZipArchive::open(std::move(source));
  if (!archive) return std::unexpected(BwkError(std::move(archive).error()));
  WorkspaceMeter meter{expansion.workspace_bound(archive->source().size())};

  auto mimetype = BRELO_TRY(read_entry_bytes_opt(*archive, kMimetypeEntry, meter, expansion));
  if (!mimetype) return std::unexpected(BwkError::MissingMimetype{});
  const std::string decoded = support::lossy_utf8(
      std::string_view(reinterpret_cast<const char*>(mimetype->data()), mimetype->size()));
  const std::string_view found = support::trim_ws(decoded);
  if (found != kMimetype) {
    return std::unexpected(BwkError::InvalidMimetype{std::string(kMimetype), std::string(found)});
  }

  auto manifest_bytes = BRELO_TRY(read_entry_bytes_opt(*archive, kManifestEntry, meter, expansion));
  if (!manifest_bytes) return std::unexpected(BwkError::MissingManifest{});
  auto manifest = Manifest::from_json(std::string_view(
      reinterpret_cast<const char*>(manifest_bytes->data()), manifest_bytes->size()));
  if (!manifest) return std::unexpected(BwkError(std::move(manifest).error()));
  if (manifest->bwk_version > kSupportedBwkVersion) {
    return std::unexpected(
        BwkError::UnsupportedVersion{manifest->bwk_version, kSupportedBwkVersion});
  }
  return BwkArchive{std::move(*archive), std::move(*manifest), kSourceSizeLimit, expansion, meter};
}

std::expected<std::vector<std::uint8_t>, BwkError> BwkArchive::source_bytes(std::uint32_t id) {
  auto doc = std::ranges::find(manifest.documents, id, &DocumentEntry::id);
  if (doc == manifest.documents.end()) return std::unexpected(BwkError::UnknownDocumentId{id});
  return document_bytes(*doc);
}

std::expected<std::vector<std::uint8_t>, BwkError> BwkArchive::document_bytes(const DocumentEntry& doc) {
  auto entry = BRELO_TRY(open_document(doc));
  const std::uint64_t declared = entry.info().uncompressed_size;
  return bounded_read_to_vec(entry, declared, doc.source_filename, source_size_limit, meter, expansion_limit);
}

std::expected<std::uint64_t, BwkError> BwkArchive::document_size(const DocumentEntry& doc) {
  auto entry = BRELO_TRY(open_document(doc));
  BoundedEntry bounded(entry, doc.source_filename, source_size_limit, expansion_limit, meter);
  std::uint64_t size = 0;
  try {
    std::vector<std::uint8_t> slice(kReadSlice);
    for (;;) {
      const auto n = BRELO_TRY(bounded.read(slice));
      if (n == 0) break;
      size += n;
    }
  } catch (const std::bad_alloc&) {
    if (support::heap_limit_passed()) throw;
    return std::unexpected(out_of_memory());
  }
  return size;
}

std::expected<zip::EntryReader, BwkError> BwkArchive::open_document(const DocumentEntry& doc) {
  auto entry = archive.open_entry(doc.source_filename);
  if (!entry) return std::unexpected(entry_fault(doc.source_filename, std::move(entry).error()));
  const std::uint64_t declared = entry->info().uncompressed_size;
  if (declared > source_size_limit) {
    return std::unexpected(BwkError::SourceTooLarge{doc.source_filename, declared, source_size_limit});
  }
  return std::move(*entry);
}

std::vector<ValidationIssue> manifest_issues(const Manifest& manifest) {
  std::vector<ValidationIssue> issues;
  const auto& documents = manifest.documents;
  std::unordered_set<std::uint32_t, support::KeyedHash> seen_ids;
  seen_ids.reserve(documents.size());
  for (const auto& doc : documents) {
    if (!seen_ids.insert(doc.id).second) issues.emplace_back(ValidationIssue::DuplicateDocumentId{doc.id});
  }
  if (manifest.reference_doc_id &&
      std::ranges::find(documents, *manifest.reference_doc_id, &DocumentEntry::id) == documents.end()) {
    issues.emplace_back(ValidationIssue::DanglingReferenceDocId{*manifest.reference_doc_id});
  }
  return issues;
}

std::vector<ValidationIssue> BwkArchive::validate_structure() const {
  std::vector<ValidationIssue> issues = manifest_issues(manifest);
  // Missing sources come before a dangling reference, the last issue when there is one.
  const bool dangling = !issues.empty() && issues.back().is<ValidationIssue::DanglingReferenceDocId>();
  const auto missing_at = static_cast<std::ptrdiff_t>(issues.size() - (dangling ? 1 : 0));
  std::vector<ValidationIssue> missing;

  // Documents that name one source share its entry, as the writers write it: only a name the
  // archive lacks is an issue.
  std::unordered_set<std::string_view, support::KeyedHash> entry_names;
  entry_names.reserve(archive.size());
  for (const auto& entry : archive.entries()) entry_names.insert(entry.name);
  for (const auto& doc : manifest.documents) {
    if (!entry_names.contains(doc.source_filename)) {
      missing.push_back(ValidationIssue::MissingSource{doc.id, doc.source_filename});
    }
  }
  issues.insert(issues.begin() + missing_at, std::make_move_iterator(missing.begin()),
                std::make_move_iterator(missing.end()));
  return issues;
}

}  // namespace brelo::workspace
