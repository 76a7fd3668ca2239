#pragma once
// Parsing an embedded source into the model, by the kind its manifest entry gives (never by its
// file name), with the same readers the tool uses for files, reading from memory.
#include <cstdint>
#include <expected>
#include <utility>
#include <variant>

#include "core/budget.hpp"
#include "core/document.hpp"
#include "core/ifc_document.hpp"
#include "workspace/error.hpp"
#include "workspace/reader.hpp"

namespace brelo::workspace {

struct ParsedSource {
  // LandXML and GeoJSON sources.
  struct LandXml { core::LandXmlDocument document; bool operator==(const LandXml&) const = default; };
  // IFC sources, STEP and IFCX alike.
  struct Ifc { core::IfcDocument document; bool operator==(const Ifc&) const = default; };

  using Kind = std::variant<LandXml, Ifc>;
  Kind kind;

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }
  template <class K>
  K& as() { return std::get<K>(kind); }
};

// Fetches the source of the first document with this id and parses it by that document's kind.
// A reader failure comes back as Io holding the reader's message, so its text reads
// "i/o error: " and then the reader's own words. The archive stays usable after a failure.
std::expected<ParsedSource, BwkError> parse_source(BwkArchive& archive, std::uint32_t id);

// The same for a document of the archive's manifest that the caller already holds (see
// BwkArchive::document_bytes): by its kind, from its own source entry.
std::expected<ParsedSource, BwkError> parse_document(BwkArchive& archive, const DocumentEntry& doc);

// The one document budget that all the sources of `archive` share, sized from the workspace's
// size on disk (core::workspace_limits).
core::ExpansionBudget workspace_budget(BwkArchive& archive);

// parse_document taking from `budget`, which the caller shares among the archive's sources: a
// workspace of many small sources is granted the budget's floor once, not once per source.
std::expected<ParsedSource, BwkError> parse_document(BwkArchive& archive, const DocumentEntry& doc,
                                                     core::ExpansionBudget& budget);

}  // namespace brelo::workspace
