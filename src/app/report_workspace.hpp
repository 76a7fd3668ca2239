#pragma once
// The inspect report of a workspace: the manifest header, one row per document, the reference
// frame and view state the viewer stored, the union of the stored bounds, the compressed size
// of the embedded sources, and totals over every document parsed from memory.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "workspace/error.hpp"
#include "workspace/parser_inspect.hpp"
#include "workspace/reader.hpp"

namespace brelo::app {

struct ParsedTotals {
  std::uint64_t surfaces = 0;
  std::uint64_t triangles = 0;
  std::uint64_t surface_points = 0;
  std::uint64_t cg_points = 0;
  std::uint64_t alignments = 0;
  std::uint64_t parcels = 0;
  std::uint64_t pipe_networks = 0;
  std::uint64_t roadways = 0;

  bool operator==(const ParsedTotals&) const = default;
};

// Everything up to the blank line after the on-disk size, from the manifest and the ZIP
// directory alone (no entry is decompressed). `path` is the path as it is to be shown.
std::string workspace_summary(std::string_view path, workspace::BwkArchive& archive);

// Counts each document in manifest order, parsing each source it names once, one at a time; the
// first failure ends the count.
std::expected<ParsedTotals, workspace::BwkError> parsed_totals(workspace::BwkArchive& archive);

// Adds one parsed document: a LandXML or GeoJSON document to every counter, an IFC document's
// triangles (instances expanded) to the triangles only.
void add_to_totals(ParsedTotals& totals, const workspace::ParsedSource& parsed);

// "Parsed totals across {} document(s):" and the eight counter lines.
std::string totals_text(std::size_t documents, const ParsedTotals& totals);

// Opens the workspace and writes its report; a failed count of the totals is a warning on
// standard error. Returns 0, or 1 with an "error: " line when the workspace cannot be opened or
// its entries expand past its allowance (then after the summary, without the totals).
int inspect_bwk(const std::filesystem::path& path);

}  // namespace brelo::app
