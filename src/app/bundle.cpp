#include "app/bundle.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "support/number_text.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"
#include "zip/byte_source.hpp"

namespace brelo::app {

namespace {

std::optional<std::uint64_t> g_workspace_limit;

}  // namespace

void set_workspace_limit(std::optional<std::uint64_t> bytes) { g_workspace_limit = bytes; }

std::expected<workspace::BwkArchive, std::string> open_workspace(const std::filesystem::path& path, bool named) {
  auto source = zip::ByteSource::open_file(path);
  if (!source) {
    if (named) return std::unexpected("reading " + path_text(path) + ": " + source.error().message());
    return std::unexpected(source.error().message());
  }
  workspace::ExpansionLimit expansion;
  if (g_workspace_limit) {
    // The same figure whatever the workspace occupies.
    expansion.workspace_ratio = 0;
    expansion.workspace_floor = *g_workspace_limit;
  }
  auto archive = workspace::BwkArchive::open(std::move(*source), expansion);
  if (!archive) return std::unexpected(archive.error().message());
  return std::move(*archive);
}

std::expected<std::vector<std::uint8_t>, workspace::BwkError> read_document_source(
    workspace::BwkArchive& archive, const workspace::DocumentEntry& doc) {
  return archive.document_bytes(doc);
}

std::expected<void, workspace::BwkError> check_document_source(workspace::BwkArchive& archive,
                                                              const workspace::DocumentEntry& doc) {
  auto entry = archive.open_document(doc);
  if (!entry) return std::unexpected(std::move(entry).error());
  return {};
}

std::optional<std::uint32_t> first_repeated_id(const workspace::Manifest& manifest) {
  std::unordered_set<std::uint32_t, support::KeyedHash> seen;
  seen.reserve(manifest.documents.size());
  for (const auto& doc : manifest.documents) {
    if (!seen.insert(doc.id).second) return doc.id;
  }
  return std::nullopt;
}

std::int32_t compression_level(std::optional<std::int32_t> requested) {
  if (!requested) return workspace::kDefaultCompressionLevel;
  return std::clamp<std::int32_t>(*requested, 1, 22);
}

std::string already_exists_message(const std::filesystem::path& out) {
  return path_text(out) + " already exists; pass --force to overwrite";
}

Outcome check_output(const std::filesystem::path& out, bool force) {
  const workspace::Destination target = workspace::destination_kind(out);
  switch (target.kind) {
    case workspace::DestinationKind::Absent:
    case workspace::DestinationKind::Stream:
      return {};
    case workspace::DestinationKind::File:
      if (force) return {};
      return failure(already_exists_message(out));
    case workspace::DestinationKind::Refused:
      break;
  }
  return failure(workspace::refused_destination_message(out, target.what));
}

std::expected<TakenSource, SourceFault> take_source(const std::filesystem::path& path, std::uint64_t limit) {
  const auto looked = look_at_source(path, limit);
  if (!looked) return std::unexpected(looked.error());
  TakenSource taken{looked->size, looked->identity, std::nullopt};
  if (taken.size == 0) {
    auto bytes = read_regular_source(path, limit);
    if (!bytes) return std::unexpected(bytes.error());
    taken.size = bytes->size();
    taken.bytes = std::move(*bytes);
  }
  return taken;
}

void add_source(workspace::BwkBuilder& builder, std::uint32_t id, std::filesystem::path path, TakenSource taken) {
  if (taken.bytes) {
    builder.sources.insert_or_assign(id, std::move(*taken.bytes));
  } else {
    builder.source_files.insert_or_assign(id, workspace::SourceFile{std::move(path), taken.size, taken.identity});
  }
}

Outcome write_workspace(workspace::BwkBuilder builder, const std::filesystem::path& out, bool force) {
  BRELO_TRY(check_report_delivered());
  const auto overwrite = force ? workspace::Overwrite::Replace : workspace::Overwrite::Refuse;
  auto written = std::move(builder).write_file(out, overwrite);
  if (!written) {
    if (!force && workspace::is_destination_exists(written.error())) {
      return failure(already_exists_message(out));
    }
    return failure(written.error().message());
  }
  report_done([&] { return "Wrote " + path_text(out) + " (" + support::human_size(*written) + ")\n"; });
  return check_report_delivered_after([&] { return path_text(out) + " was written"; });
}

}  // namespace brelo::app
