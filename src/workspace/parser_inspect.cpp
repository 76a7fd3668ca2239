#include "workspace/parser_inspect.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geojson/geojson.hpp"
#include "ifc/reader.hpp"
#include "landxml/parser.hpp"
#include "parse/error.hpp"
#include "support/quote.hpp"
#include "support/text_encoding.hpp"
#include "support/utf8.hpp"
#include "xml/reader.hpp"

namespace brelo::workspace {

namespace {

using parse::ParseError;

// The GeoJSON reader takes text, which must be UTF-8 as a whole before it runs.
std::expected<std::string_view, ParseError> as_utf8_text(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (support::check_utf8(text)) return std::unexpected(ParseError::Io{"stream did not contain valid UTF-8"});
  return text;
}

// The XML reader takes the entry's content in slices of this size as it is decompressed.
constexpr std::size_t kStreamBuffer = 1u << 16;

// An entry's content handed to the XML reader as it is decompressed, so that the source is
// never held whole. It fails as the whole read of document_bytes fails, at the same byte: a
// bad checksum, corrupt data, or content past the source limit, the expansion bound or the
// workspace's allowance.
class EntryStream {
 public:
  EntryStream(zip::EntryReader& entry, std::string_view name, std::uint64_t limit, ExpansionLimit expansion,
              WorkspaceMeter& meter)
      : bounded_(entry, name, limit, expansion, meter) {}

  std::expected<std::size_t, std::string> pull(std::span<char> out) {
    if (failure_) return std::unexpected(failure_->message());
    auto n = bounded_.read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    if (!n) {
      failure_ = std::move(n).error();
      return std::unexpected(failure_->message());
    }
    return *n;
  }

  // What the whole read would have failed with: the failure met while streaming, else the one
  // met reading the content the XML reader left unread (after a reader failure).
  std::optional<BwkError> drain() {
    std::vector<char> scratch(kStreamBuffer);
    while (!failure_) {
      auto n = pull(scratch);
      if (!n || *n == 0) break;
    }
    return failure_;
  }

  const std::optional<BwkError>& failure() const { return failure_; }

 private:
  BoundedEntry bounded_;
  std::optional<BwkError> failure_;
};

BwkError reader_failure(const ParseError& error) { return BwkError(zip::IoError::text(error.message())); }

// Every reader takes UTF-8: a source saved as UTF-16 or UTF-32 is refused by its encoding and
// its stored name, before a reader takes its zero bytes for a fault of the format.
std::optional<BwkError> wide_source(const DocumentEntry& doc, std::string_view head) {
  const std::string_view wide = support::wide_encoding(head);
  if (wide.empty()) return std::nullopt;
  return BwkError(zip::IoError::text(support::wide_encoding_refusal(support::escaped(doc.source_filename), wide)));
}

// LandXML is read as the entry is decompressed.
std::expected<ParsedSource, BwkError> parse_land_xml_entry(BwkArchive& archive, const DocumentEntry& doc,
                                                           core::ExpansionBudget* budget) {
  auto entry = archive.open_document(doc);
  if (!entry) return std::unexpected(std::move(entry).error());
  EntryStream stream(*entry, doc.source_filename, archive.source_size_limit, archive.expansion_limit,
                     archive.meter);
  // Its first bytes are looked at before the XML reader starts, and then handed to it first.
  char head[4];
  std::size_t held = 0;
  while (held < sizeof head) {
    auto n = stream.pull(std::span(head + held, sizeof head - held));
    if (!n || *n == 0) break;
    held += *n;
  }
  if (stream.failure()) return std::unexpected(*stream.failure());
  if (auto wide = wide_source(doc, std::string_view(head, held))) return std::unexpected(std::move(*wide));
  std::size_t handed = 0;
  const auto pull = [&](std::span<char> out) -> std::expected<std::size_t, std::string> {
    if (handed == held) return stream.pull(out);
    const std::size_t n = std::min(out.size(), held - handed);
    std::copy_n(head + handed, n, out.data());
    handed += n;
    return n;
  };
  // The entry's declared size is only a claim: the reader is given no length to reserve by.
  auto reader = xml::Reader::from_pull(pull, kStreamBuffer);
  auto parsed = budget != nullptr ? landxml::parse_land_xml(reader, *budget) : landxml::parse_land_xml(reader);
  if (stream.failure()) return std::unexpected(*stream.failure());
  if (!parsed) {
    if (auto failure = stream.drain()) return std::unexpected(std::move(*failure));
    return std::unexpected(reader_failure(parsed.error()));
  }
  return ParsedSource{ParsedSource::LandXml{std::move(*parsed)}};
}

// GeoJSON and IFC sources, whose readers take one whole text.
std::expected<ParsedSource, ParseError> parse_whole_text(SourceKind kind, std::vector<std::uint8_t>& bytes,
                                                         core::ExpansionBudget* budget) {
  switch (kind) {
    case SourceKind::LandXml: break;  // streamed: parse_land_xml_entry
    case SourceKind::GeoJson: {
      auto text = as_utf8_text(bytes);
      if (!text) return std::unexpected(std::move(text).error());
      // The text is a view of the fetched bytes, so a source is never held twice.
      auto doc = budget != nullptr ? geojson::parse_geojson_str(*text, {}, *budget) : geojson::parse_geojson_str(*text);
      if (!doc) return std::unexpected(std::move(doc).error());
      return ParsedSource{ParsedSource::LandXml{std::move(*doc)}};
    }
    case SourceKind::Ifc: {
      // The IFC reader checks the encoding itself: a STEP file may hold ISO 8859-1 in its strings.
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const auto release = [&bytes] { std::vector<std::uint8_t>().swap(bytes); };
      auto doc = budget != nullptr ? ifc::parse_ifc_str(text, release, *budget) : ifc::parse_ifc_str(text, release);
      if (!doc) return std::unexpected(std::move(doc).error());
      return ParsedSource{ParsedSource::Ifc{std::move(*doc)}};
    }
  }
  return std::unexpected(ParseError::Io{"unknown source kind"});
}

}  // namespace

std::expected<ParsedSource, BwkError> parse_source(BwkArchive& archive, std::uint32_t id) {
  const auto& documents = archive.manifest.documents;
  auto doc = std::ranges::find(documents, id, &DocumentEntry::id);
  if (doc == documents.end()) return std::unexpected(BwkError::UnknownDocumentId{id});
  return parse_document(archive, *doc);
}

namespace {

std::expected<ParsedSource, BwkError> parse_with(BwkArchive& archive, const DocumentEntry& doc,
                                                 core::ExpansionBudget* budget) {
  const SourceKind kind = doc.kind;
  if (kind == SourceKind::LandXml) return parse_land_xml_entry(archive, doc, budget);
  auto bytes = archive.document_bytes(doc);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  const std::size_t head = std::min<std::size_t>(bytes->size(), 4);
  if (auto wide = wide_source(doc, std::string_view(reinterpret_cast<const char*>(bytes->data()), head))) {
    return std::unexpected(std::move(*wide));
  }
  auto parsed = parse_whole_text(kind, *bytes, budget);
  if (!parsed) return std::unexpected(reader_failure(parsed.error()));
  return std::move(*parsed);
}

}  // namespace

std::expected<ParsedSource, BwkError> parse_document(BwkArchive& archive, const DocumentEntry& doc) {
  return parse_with(archive, doc, nullptr);
}

std::expected<ParsedSource, BwkError> parse_document(BwkArchive& archive, const DocumentEntry& doc,
                                                     core::ExpansionBudget& budget) {
  return parse_with(archive, doc, &budget);
}

core::ExpansionBudget workspace_budget(BwkArchive& archive) {
  return core::ExpansionBudget(core::workspace_limits(archive.archive.source().size()));
}

}  // namespace brelo::workspace
