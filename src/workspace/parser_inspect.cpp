#include "workspace/parser_inspect.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geojson/geojson.hpp"
#include "ifc/reader.hpp"
#include "landxml/error.hpp"
#include "landxml/parser.hpp"
#include "support/utf8.hpp"

namespace brelo::workspace {

namespace {

using landxml::ParseError;

// GeoJSON and IFC readers take text, which must be UTF-8 as a whole before they run.
std::expected<std::string_view, ParseError> as_utf8_text(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (support::check_utf8(text)) return std::unexpected(ParseError::Io{"stream did not contain valid UTF-8"});
  return text;
}

std::expected<ParsedSource, ParseError> parse_by_kind(SourceKind kind, std::vector<std::uint8_t>& bytes) {
  switch (kind) {
    case SourceKind::LandXml: {
      // Read in place: the buffer is the only copy of the source, however large.
      std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto doc = landxml::parse_land_xml_bytes(view);
      if (!doc) return std::unexpected(std::move(doc).error());
      return ParsedSource{ParsedSource::LandXml{std::move(*doc)}};
    }
    case SourceKind::GeoJson: {
      auto text = as_utf8_text(bytes);
      if (!text) return std::unexpected(std::move(text).error());
      // The text is a view of the fetched bytes, so a source is never held twice.
      auto doc = geojson::parse_geojson_str(*text);
      if (!doc) return std::unexpected(std::move(doc).error());
      return ParsedSource{ParsedSource::LandXml{std::move(*doc)}};
    }
    case SourceKind::Ifc: {
      auto text = as_utf8_text(bytes);
      if (!text) return std::unexpected(std::move(text).error());
      auto doc = ifc::parse_ifc_str(*text, [&bytes] { std::vector<std::uint8_t>().swap(bytes); });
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

std::expected<ParsedSource, BwkError> parse_document(BwkArchive& archive, const DocumentEntry& doc) {
  const SourceKind kind = doc.kind;
  auto bytes = archive.document_bytes(doc);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  auto parsed = parse_by_kind(kind, *bytes);
  if (!parsed) return std::unexpected(BwkError(zip::IoError::text(parsed.error().message())));
  return std::move(*parsed);
}

}  // namespace brelo::workspace
