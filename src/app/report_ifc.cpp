/*
 * Builds a plain-text report of an IFC document and writes it to standard output. `ifc_report`
 * assembles the whole text in one string, section by section: the header with schema, units and
 * coordinate system, then the prototypes, then a per-type histogram of the node tree, then the
 * roots, the bounds, the triangle total and any unhandled item types. `type_histogram` walks every
 * node once for the histogram and its totals. `print_ifc_report` turns the path into text and
 * hands the finished string to `write_stdout`.
 */
#include "app/report_ifc.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "core/units.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"

namespace brelo::app {

namespace {

using support::escaped;
using support::pad_left;
using support::pad_right;

std::string num(std::uint64_t n) { return std::to_string(n); }

// Per entity type: how many nodes have it, and how many of those carry at least one geometry.
struct TypeCount {
  std::uint64_t nodes = 0;
  std::uint64_t with_geometry = 0;
};

// Keyed by the type name; std::string orders its bytes as unsigned, so "IFCDOOR" comes before
// "IFCWALL" and every upper-case name before a lower-case one. Trees read from files can be
// arbitrarily deep, so the walk keeps its own stack.
std::map<std::string, TypeCount> type_histogram(const core::IfcDocument& doc, std::uint64_t& nodes,
                                                std::uint64_t& with_geometry) {
  std::map<std::string, TypeCount> types;
  // Nodes come off the back, so children are visited before later siblings, but only counts are
  // kept, so the order never changes the result.
  std::vector<const core::IfcNode*> pending;
  for (const auto& root : doc.roots) pending.push_back(&root);
  while (!pending.empty()) {
    const core::IfcNode* node = pending.back();
    pending.pop_back();
    // `operator[]` inserts a zeroed count the first time a type is seen.
    auto& entry = types[node->entity_type];
    ++entry.nodes;
    // The totals are added to, not reset, so the caller must start them at zero, as `ifc_report`
    // does.
    ++nodes;
    if (!node->geometries.empty()) {
      ++entry.with_geometry;
      ++with_geometry;
    }
    for (const auto& child : node->children) pending.push_back(&child);
  }
  return types;
}

}  // namespace

std::string ifc_report(std::string_view path, const core::IfcDocument& doc) {
  std::string out;
  out += "File:        ";
  out += path;
  out += "\nSchema:      " + escaped(doc.schema) + '\n';
  if (doc.source_application) out += "Source app:  " + escaped(*doc.source_application) + '\n';
  out += "Units:       ";
  out += core::unit_name(doc.units.linear_unit);
  out += " / ";
  out += core::unit_name(doc.units.angular_unit);
  out += '\n';
  const auto& cs = doc.coordinate_system;
  if (cs.name) out += "Coord sys:   " + escaped(*cs.name) + '\n';
  if (cs.epsg_code) out += "EPSG:        " + num(*cs.epsg_code) + '\n';
  out += '\n';

  out += "Prototypes:  " + num(doc.prototypes.size()) + '\n';
  for (std::size_t i = 0; i < doc.prototypes.size(); ++i) {
    const auto& p = doc.prototypes[i];
    out += "  #" + pad_right(num(i), 3) + " " + pad_left(num(p.vertices.size()), 5) + " verts, " +
           pad_left(num(p.triangles.size()), 5) + " tris\n";
  }
  out += '\n';

  std::uint64_t nodes = 0;
  std::uint64_t with_geometry = 0;
  const auto types = type_histogram(doc, nodes, with_geometry);
  // Both totals count every node at any depth, not only the roots listed below.
  out += "Entity types (" + num(nodes) + " nodes, " + num(with_geometry) + " geometry-bearing):\n";
  for (const auto& [type, count] : types) {
    out += "  " + pad_right(escaped(type), 32) + " " + pad_left(num(count.nodes), 6) + "  geom=" + num(count.with_geometry) +
           '\n';
  }
  out += '\n';

  out += "Roots:       " + num(doc.roots.size()) + '\n';
  for (const auto& root : doc.roots) {
    // A root without a name shows "-", and the child count covers direct children only.
    out += "  " + pad_right(escaped(root.entity_type), 24) + " " + escaped(root.name.value_or("-")) + "  (" +
           num(root.children.size()) + " children)\n";
  }
  out += '\n';

  // The bounds block appears only when `core::bounds` yields a box, but the blank line after it is
  // always written.
  if (const auto box = core::bounds(doc)) append_bounds_block(out, *box);
  out += '\n';
  out += "Total triangles (expanded): " + num(core::triangle_count(doc)) + '\n';
  // This section is written only when the document recorded unhandled item types.
  if (!doc.unhandled_item_types.empty()) {
    out += "\nUnhandled representation item types (" + num(doc.unhandled_item_types.size()) + "):\n";
    for (const auto& line : doc.unhandled_item_types) out += "  " + escaped(line) + '\n';
  }
  return out;
}

void print_ifc_report(const std::filesystem::path& path, const core::IfcDocument& document) {
  write_stdout(ifc_report(path_text(path), document));
}

}  // namespace brelo::app
