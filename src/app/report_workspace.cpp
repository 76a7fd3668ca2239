#include "app/report_workspace.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/bundle.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "core/ifc_document.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "workspace/parser_inspect.hpp"

namespace brelo::app {

namespace {

using support::fixed;
using support::pad_left;
using support::pad_right;
using workspace::BwkArchive;
using workspace::CrsStatusRecord;
using workspace::DocumentEntry;

std::string num(std::uint64_t n) { return std::to_string(n); }

constexpr std::size_t kNameWidth = 26;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// In escaped text every backslash, `x` and two lower-case hex digits is one escape.
bool is_escape_at(std::string_view text, std::size_t i) {
  return text.size() - i >= 4 && text[i] == '\\' && text[i + 1] == 'x' && is_lower_hex(text[i + 2]) &&
         is_lower_hex(text[i + 3]);
}

// The escaped name whole when it fits its column, else as many of its first characters as fill
// 25 columns and an ellipsis. An escape (four characters) is kept whole or left out: a cut one
// would read as other text.
std::string shown_name(std::string_view name) {
  const std::string text = support::escaped(support::lossy_utf8(name));
  if (support::scalar_count(text) <= kNameWidth) return text;
  std::size_t end = 0;
  std::size_t columns = 0;
  while (end < text.size()) {
    std::size_t next = end;
    std::size_t width = 1;
    if (is_escape_at(text, end)) {
      next = end + 4;
      width = 4;
    } else {
      support::next_scalar(text, next);
    }
    if (columns + width > kNameWidth - 1) break;
    columns += width;
    end = next;
  }
  return text.substr(0, end) + "\u2026";
}

std::string_view crs_label(const CrsStatusRecord& status) {
  struct Label {
    std::string_view operator()(const CrsStatusRecord::Reference&) const { return "reference"; }
    std::string_view operator()(const CrsStatusRecord::Match&) const { return "match"; }
    std::string_view operator()(const CrsStatusRecord::Reprojected&) const { return "reprojected"; }
    std::string_view operator()(const CrsStatusRecord::Raw&) const { return "raw"; }
    std::string_view operator()(const CrsStatusRecord::Anchored&) const { return "anchored"; }
  };
  return std::visit(Label{}, status.kind);
}

std::string table_row(std::string_view id, std::string_view kind, std::string_view name, std::string_view crs,
                      std::string_view yaw, std::string_view scale, std::string_view n, std::string_view e,
                      std::string_view up, std::string_view size) {
  return "  " + pad_right(id, 3) + "  " + pad_right(kind, 7) + "  " + pad_right(name, kNameWidth) + "  " +
         pad_right(crs, 16) + "  " + pad_left(yaw, 7) + "  " + pad_left(scale, 6) + "  " + pad_left(n, 9) + "  " +
         pad_left(e, 9) + "  " + pad_left(up, 9) + "  " + pad_left(size, 10) + '\n';
}

// The recorded uncompressed size of the entry named by a document's source_filename; 0 when no
// entry has that name or the reader cannot open it.
std::uint64_t source_entry_size(BwkArchive& archive, const std::string& source_filename) {
  auto entry = archive.archive.open_entry(source_filename);
  return entry ? entry->info().uncompressed_size : 0;
}

std::uint64_t compressed_sources_size(BwkArchive& archive) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive.archive.size(); ++i) {
    const auto raw = archive.archive.open_raw_at(i);
    if (!raw || !raw->name.starts_with("sources/")) continue;
    total = raw->compressed_size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + raw->compressed_size;
  }
  return total;
}

void append_reference(std::string& out, const workspace::ReferenceFrame& frame) {
  out += "\nReference frame:\n";
  out += "  centroid:        (" + fixed(frame.centroid.x, 3) + ", " + fixed(frame.centroid.y, 3) + ", " +
         fixed(frame.centroid.z, 3) + ")\n";
  out += "  representative z: " + fixed(frame.representative_z, 3) + '\n';
  out += "  elev range:      " + fixed(frame.elev_range[0], 3) + " .. " + fixed(frame.elev_range[1], 3) + '\n';
  const auto& cs = frame.reference_cs;
  if (cs.epsg_code) {
    out += "  CRS:             EPSG:" + num(*cs.epsg_code);
    if (cs.name) out += " (" + support::escaped(*cs.name) + ")";
    out += '\n';
  } else if (cs.name) {
    out += "  CRS:             " + support::escaped(*cs.name) + '\n';
  }
}

}  // namespace

std::string workspace_summary(std::string_view path, BwkArchive& archive) {
  const auto& m = archive.manifest;
  std::uint64_t by_kind[3] = {0, 0, 0};
  for (const auto& doc : m.documents) ++by_kind[static_cast<int>(doc.kind)];

  std::string out;
  out += "File:        ";
  out += path;
  out += "\nBWK version: " + num(m.bwk_version) + '\n';
  out += "Brelo ver:   " + support::escaped(m.brelo_version) + '\n';
  out += "Created:     " + support::escaped(m.created_at) + '\n';
  out += "Documents:   " + num(m.documents.size()) + " (" +
         num(by_kind[static_cast<int>(workspace::SourceKind::LandXml)]) + " LandXML, " +
         num(by_kind[static_cast<int>(workspace::SourceKind::GeoJson)]) + " GeoJSON, " +
         num(by_kind[static_cast<int>(workspace::SourceKind::Ifc)]) + " IFC)\n";
  out += '\n';
  out += table_row("id", "kind", "display_name", "crs_status", "yaw\u00b0", "scale", "\u0394 N (m)", "\u0394 E (m)",
                   "\u0394 Up (m)", "size");
  // A row shows the size of the first document with its id, as the totals parse that one.
  std::unordered_map<std::uint32_t, const DocumentEntry*, support::KeyedHash> first_with_id;
  for (const DocumentEntry& doc : m.documents) first_with_id.try_emplace(doc.id, &doc);
  for (const DocumentEntry& doc : m.documents) {
    out += table_row(num(doc.id), workspace::source_kind_name(doc.kind), shown_name(doc.display_name),
                     crs_label(doc.crs_status), fixed(doc.manual_yaw_deg, 2), fixed(doc.manual_scale, 3),
                     fixed(doc.manual_offset_n, 3), fixed(doc.manual_offset_e, 3), fixed(doc.manual_offset_up, 3),
                     support::human_size(source_entry_size(archive, first_with_id.at(doc.id)->source_filename)));
  }
  if (m.reference) append_reference(out, *m.reference);
  if (m.reference_doc_id) out += "  reference doc:   id " + num(*m.reference_doc_id) + '\n';

  const auto& view = m.view_state;
  out += "\nView state:\n";
  out += "  vertical exaggeration: " + fixed(view.vertical_exaggeration, 1) + "\u00d7\n";
  out += "  unit system:           " + support::escaped(view.unit_system) + '\n';
  out += std::string("  toggles:               textures=") + (view.show_textures ? "true" : "false") +
         "  skybox=" + (view.show_skybox ? "true" : "false") +
         "  cg_groups=" + (view.connect_cg_point_groups ? "true" : "false") + '\n';

  std::optional<core::Aabb> box;
  for (const auto& doc : m.documents) core::join_into(box, doc.bounds);
  if (box) {
    out += "\nWorkspace bounds (x/y/z min..max):\n";
    append_axis_line(out, 'x', box->min.x, box->max.x);
    append_axis_line(out, 'y', box->min.y, box->max.y);
    append_axis_line(out, 'z', box->min.z, box->max.z);
  }

  out += "\nOn-disk compressed source size: " + support::human_size(compressed_sources_size(archive)) + "\n\n";
  return out;
}

std::expected<ParsedTotals, workspace::BwkError> parsed_totals(BwkArchive& archive) {
  ParsedTotals totals;
  // Each id is parsed as its first document, so an id listed twice is parsed, and counted,
  // twice. The first documents are found in one pass: a search per id would grow with the
  // square of the number of documents.
  const auto& documents = archive.manifest.documents;
  std::unordered_map<std::uint32_t, const DocumentEntry*, support::KeyedHash> first_with_id;
  for (const DocumentEntry& doc : documents) first_with_id.try_emplace(doc.id, &doc);
  // A parse depends only on the source entry and the kind it is read as, and many documents
  // may name one source: each pair is parsed once and its counts added for every document.
  std::unordered_map<std::string, ParsedTotals, support::KeyedHash> by_source[3];
  // The workspace is one input: its sources share one budget.
  core::ExpansionBudget budget = workspace::workspace_budget(archive);
  for (const DocumentEntry& doc : documents) {
    const DocumentEntry& first = *first_with_id.at(doc.id);
    auto& known = by_source[static_cast<int>(first.kind)];
    auto it = known.find(first.source_filename);
    if (it == known.end()) {
      const auto parsed = BRELO_TRY(workspace::parse_document(archive, first, budget));
      ParsedTotals one;
      add_to_totals(one, parsed);
      it = known.emplace(first.source_filename, one).first;
    }
    const ParsedTotals& one = it->second;
    totals.surfaces += one.surfaces;
    totals.triangles += one.triangles;
    totals.surface_points += one.surface_points;
    totals.cg_points += one.cg_points;
    totals.alignments += one.alignments;
    totals.parcels += one.parcels;
    totals.pipe_networks += one.pipe_networks;
    totals.roadways += one.roadways;
  }
  return totals;
}

void add_to_totals(ParsedTotals& totals, const workspace::ParsedSource& parsed) {
  if (parsed.is<workspace::ParsedSource::Ifc>()) {
    totals.triangles += core::triangle_count(parsed.as<workspace::ParsedSource::Ifc>().document);
    return;
  }
  const auto& doc = parsed.as<workspace::ParsedSource::LandXml>().document;
  totals.surfaces += doc.surfaces.size();
  for (const auto& s : doc.surfaces) {
    totals.triangles += s.faces.size();
    totals.surface_points += s.points.size();
  }
  totals.cg_points += doc.cg_points.size();
  totals.alignments += doc.alignments.size();
  totals.parcels += doc.parcels.size();
  totals.pipe_networks += doc.pipe_networks.size() + doc.pressure_pipe_networks.size();
  totals.roadways += doc.roadways.size();
}

std::string totals_text(std::size_t documents, const ParsedTotals& t) {
  return "Parsed totals across " + num(documents) + " document(s):\n" + "  surfaces:        " + num(t.surfaces) +
         "\n  triangles:       " + num(t.triangles) + "\n  surface points:  " + num(t.surface_points) +
         "\n  cg points:       " + num(t.cg_points) + "\n  alignments:      " + num(t.alignments) +
         "\n  parcels:         " + num(t.parcels) + "\n  pipe networks:   " + num(t.pipe_networks) +
         "\n  roadways:        " + num(t.roadways) + '\n';
}

int inspect_bwk(const std::filesystem::path& path) {
  auto archive = open_workspace(path);
  if (!archive) {
    write_stderr(message_line("error: ", archive.error()));
    return 1;
  }
  write_stdout(workspace_summary(path_text(path), *archive));
  const auto totals = parsed_totals(*archive);
  if (!totals) {
    // One source that cannot be counted leaves the rest of the report standing; a workspace
    // past its allowance is refused whole, and its totals are never printed.
    if (totals.error().is<workspace::BwkError::WorkspaceTooLarge>()) {
      write_stderr(message_line("error: ", totals.error().message()));
      return 1;
    }
    write_stderr(message_line("warning: could not aggregate parsed stats: ", totals.error().message()));
    return 0;
  }
  write_stdout(totals_text(archive->manifest.documents.size(), *totals));
  return 0;
}

}  // namespace brelo::app
