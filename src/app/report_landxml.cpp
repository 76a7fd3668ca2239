/*
 * Builds the plain-text inspect report of a LandXML document as one string, then writes it to
 * standard output. landxml_report appends its sections in a fixed order: the header, then
 * surfaces, then points and alignments, then networks and optional tables, then the bounds block
 * if there is one, and last the surface totals. Each append_ helper writes its own lines and
 * usually ends with a blank line. Instance counts go through the saturating helpers, so a huge
 * product prints as the largest uint64 value instead of wrapping.
 */
#include "app/report_landxml.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "core/coord.hpp"
#include "core/units.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"

namespace brelo::app {

namespace {

using support::escaped;
using support::fixed;
using support::pad_left;
using support::pad_right;

std::string num(std::uint64_t n) { return std::to_string(n); }

// Clamps to the largest value instead of wrapping: with a = max - 1 and b = 2, the test max - b <
// a holds, so max is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Zero a skips the division and gives 0. With a = 2^33 and b = 2^31, max / a is 2^31 - 1, which is
// less than b, so the result clamps to max where a * b would wrap to 0.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Schema, project and coordinate-system lines appear only when their optional fields are present.
// Units and version are always printed.
void append_header(std::string& out, std::string_view path, const core::LandXmlDocument& doc) {
  out += "File:        ";
  out += path;
  out += "\nVersion:     ";
  out += core::label(doc.version);
  out += '\n';
  if (doc.application && doc.application->name) out += "Schema:      " + escaped(*doc.application->name) + '\n';
  if (doc.project.name) out += "Project:     " + escaped(*doc.project.name) + '\n';
  out += "Units:       ";
  out += core::unit_name(doc.units.linear_unit);
  out += " / ";
  out += core::unit_name(doc.units.angular_unit);
  out += '\n';
  const auto& cs = doc.coordinate_system;
  if (cs.name) out += "Coord sys:   " + escaped(*cs.name) + '\n';
  if (cs.epsg_code) {
    out += "EPSG:        " + num(*cs.epsg_code) + '\n';
  } else {
    // A name can stand in for a missing code; the most specific name is asked first.
    for (const auto* name : {&cs.horizontal_coordinate_system_name, &cs.name, &cs.desc}) {
      if (!*name) continue;
      // The first name that resolves wins and stops the search. If no name resolves, no EPSG line
      // is written at all.
      if (const auto code = core::resolve_crs_name(**name)) {
        out += "EPSG:        " + num(*code) + " (resolved from name)\n";
        break;
      }
    }
  }
  out += '\n';
}

void append_surfaces(std::string& out, const core::LandXmlDocument& doc) {
  out += "Surfaces:    " + num(doc.surfaces.size()) + '\n';
  for (const auto& s : doc.surfaces) {
    // A surface without a surf_type is shown as TIN.
    out += "  " + pad_right(escaped(s.name), 20) + " type=" + pad_right(s.surf_type ? escaped(*s.surf_type) : "TIN", 6) +
           " points=" + pad_left(num(s.points.size()), 6) + "  triangles=" + pad_left(num(s.faces.size()), 6) +
           "  boundaries=" + num(s.boundaries.size()) + "  breaklines=" + num(s.breaklines.size()) + '\n';
    std::string elev;
    // The elevation range needs both ends; a lone minimum or maximum is not shown.
    if (s.elev_min && s.elev_max) elev = "elev " + fixed(*s.elev_min, 2) + "\u2026" + fixed(*s.elev_max, 2);
    std::string area;
    // The subscript 2 marks the 2D area and the subscript 3 marks the 3D area. Either may be shown
    // alone.
    if (s.area_2d_surf && s.area_3d_surf) {
      area = "area\u2082=" + fixed(*s.area_2d_surf, 2) + ", area\u2083=" + fixed(*s.area_3d_surf, 2);
    } else if (s.area_2d_surf) {
      area = "area\u2082=" + fixed(*s.area_2d_surf, 2);
    } else if (s.area_3d_surf) {
      area = "area\u2083=" + fixed(*s.area_3d_surf, 2);
    }
    // The second line is written only if it carries something.
    if (elev.empty() && area.empty()) continue;
    // The 23 spaces are the two-space indent, the 20-column name and one space, so the line starts
    // under type= when the name fits its column.
    out += std::string(23, ' ') + elev + (!elev.empty() && !area.empty() ? "  " : "") + area + '\n';
  }
  out += '\n';
}

// Uses the stored length when there is one. Otherwise it sums the length of each geometry element,
// whatever its alternative in the variant: a 100.0 line and a 50.5 curve give 150.5.
double shown_length(const core::Alignment& a) {
  if (a.length) return *a.length;
  double sum = 0.0;
  for (const auto& element : a.coord_geom) {
    sum += std::visit([](const auto& e) { return e.length; }, element);
  }
  return sum;
}

void append_points_and_alignments(std::string& out, const core::LandXmlDocument& doc) {
  out += "CgPoints:    " + num(doc.cg_points.size()) + '\n';
  out += "Monuments:   " + num(doc.monuments.size()) + '\n';
  out += "Alignments:  " + num(doc.alignments.size()) + '\n';
  for (const auto& a : doc.alignments) {
    out += "  " + pad_right(escaped(a.name), 20) + " segments=" + pad_left(num(a.coord_geom.size()), 4) +
           "  length=" + pad_left(fixed(shown_length(a), 3), 10) + "  profile=" + (a.profile ? "true" : "false") +
           "  sta_eqs=" + num(a.sta_equations.size()) + "  prof_surfs=" + num(a.prof_surfs.size()) + '\n';
  }
  out += '\n';
}

void append_instances(std::string& out, const core::LandXmlDocument& doc) {
  // The whole instances section, heading included, is left out when there are no instanced meshes.
  if (doc.instanced_meshes.empty()) return;
  std::uint64_t instances = 0;
  std::uint64_t world_triangles = 0;
  std::uint64_t coloured = 0;
  for (const auto& mesh : doc.instanced_meshes) {
    instances = saturating_add(instances, mesh.instances.size());
    // The world triangle count is prototype triangles times instances: 2^40 triangles times 2^30
    // instances would wrap, so it saturates instead.
    world_triangles =
        saturating_add(world_triangles, saturating_mul(mesh.prototype.triangles.size(), mesh.instances.size()));
    // This counts prototypes that carry a colour, not their instances.
    if (mesh.color) ++coloured;
  }
  out += "Instances:   " + num(doc.instanced_meshes.size()) + " prototype(s), " + num(instances) + " instances, " +
         num(world_triangles) + " world triangles (" + num(coloured) + " coloured)\n";
  for (const auto& mesh : doc.instanced_meshes) {
    out += "  " + pad_right(escaped(mesh.name), 32) + " prototype: " + num(mesh.prototype.vertices.size()) + " verts, " +
           num(mesh.prototype.triangles.size()) + " tris  \u00d7 " + num(mesh.instances.size()) + " instances";
    if (const auto& c = mesh.color) {
      out += " color=rgba(" + fixed((*c)[0], 2) + ", " + fixed((*c)[1], 2) + ", " + fixed((*c)[2], 2) + ", " +
             fixed((*c)[3], 2) + ")";
    }
    out += '\n';
  }
}

void append_networks_and_tables(std::string& out, const core::LandXmlDocument& doc) {
  out += "Parcels:     " + num(doc.parcels.size()) + '\n';
  std::uint64_t structures = 0;
  std::uint64_t pipes = 0;
  for (const auto& net : doc.pipe_networks) {
    structures += net.structures.size();
    pipes += net.pipes.size();
  }
  out += "Pipe nets:   " + num(doc.pipe_networks.size()) + "  (" + num(structures) + " structures, " + num(pipes) +
         " pipes)\n";
  std::uint64_t junctions = 0;
  std::uint64_t press_pipes = 0;
  std::uint64_t appurtenances = 0;
  for (const auto& net : doc.pressure_pipe_networks) {
    junctions += net.junctions.size();
    press_pipes += net.pipes.size();
    appurtenances += net.appurtenances.size();
  }
  out += "Press nets:  " + num(doc.pressure_pipe_networks.size()) + "  (" + num(junctions) + " junctions, " +
         num(press_pipes) + " pipes, " + num(appurtenances) + " appurtenances)\n";
  out += "Roadways:    " + num(doc.roadways.size()) + '\n';

  // The PlanFeatures line appears only if there are features. Its point total sums the vertices of
  // every polyline of every feature.
  if (!doc.plan_features.empty()) {
    std::uint64_t polylines = 0;
    std::uint64_t points = 0;
    for (const auto& feature : doc.plan_features) {
      polylines += feature.polylines.size();
      for (const auto& line : feature.polylines) points += line.size();
    }
    out += "PlanFeatures: " + num(doc.plan_features.size()) + " (" + num(polylines) + " polylines, " + num(points) +
           " points)\n";
  }
  // The instances block sits between the Roadways count and the feature dictionary, so the
  // per-roadway rows written at the end are separated from the Roadways line.
  append_instances(out, doc);
  if (const auto& dict = doc.feature_dictionary) {
    out += "FeatureDict: " + escaped(dict->name.value_or("-")) + "  v" + escaped(dict->version.value_or("-")) + "  (" +
           num(dict->doc_file_refs.size()) + " refs)\n";
  }
  if (!doc.materials.empty()) {
    out += "MaterialTable: " + num(doc.materials.size()) + " entries\n";
    for (const auto& m : doc.materials) {
      // A texture reference is shown in preference to a symbol reference; with neither, the column
      // shows -.
      const std::string shown = m.texture_image_ref ? "texture=" + escaped(*m.texture_image_ref)
                                : m.symbol_ref      ? "symbol=" + escaped(*m.symbol_ref)
                                                    : std::string("-");
      out += "  index=" + pad_right(num(m.index), 4) + " color=" + pad_right(escaped(m.color.value_or("-")), 14) + " " + shown +
             '\n';
    }
  }
  if (!doc.texture_images.empty()) {
    std::uint64_t with_hex = 0;
    for (const auto& t : doc.texture_images) with_hex += t.hex_string ? 1 : 0;
    // Every image without a hex payload is counted as a stub, so the two counts always add up to
    // the table size.
    out += "TextureImageTable: " + num(doc.texture_images.size()) + " (" + num(with_hex) + " with hex payload, " +
           num(doc.texture_images.size() - with_hex) + " stub)\n";
  }
  if (!doc.symbols.empty()) {
    std::uint64_t with_hex = 0;
    for (const auto& s : doc.symbols) with_hex += s.hex_string ? 1 : 0;
    out += "SymbolTable: " + num(doc.symbols.size()) + " (" + num(with_hex) + " with hex payload)\n";
  }
  // The signature is only reported as present; nothing in it is shown.
  if (doc.signature) out += "Signature:   present (XMLDSig, captured opaquely)\n";
  // One row per roadway. A missing alignment reference is shown as -.
  for (const auto& r : doc.roadways) {
    out += "  " + pad_right(escaped(r.name), 20) + " alignment=" + pad_right(escaped(r.alignment_refs.value_or("-")), 20) +
           " surfaces=" + num(r.surfaces.size()) + '\n';
  }
}

}  // namespace

std::string landxml_report(std::string_view path, const core::LandXmlDocument& document) {
  std::string out;
  append_header(out, path, document);
  append_surfaces(out, document);
  append_points_and_alignments(out, document);
  append_networks_and_tables(out, document);
  // The bounds block, with a blank line before it, is written only when core::bounds yields a box.
  if (const auto box = core::bounds(document)) {
    out += '\n';
    append_bounds_block(out, *box);
  }
  out += '\n';
  // The totals count only surface faces and surface points. Instanced meshes and plan features are
  // not included.
  std::uint64_t triangles = 0;
  std::uint64_t points = 0;
  for (const auto& s : document.surfaces) {
    triangles += s.faces.size();
    points += s.points.size();
  }
  out += "Totals:      " + num(triangles) + " triangles across " + num(points) + " surface points\n";
  return out;
}

void print_landxml_report(const std::filesystem::path& path, const core::LandXmlDocument& document) {
  // path_text turns the path into the text the header shows, and write_stdout escapes any stray
  // control characters on the way out.
  write_stdout(landxml_report(path_text(path), document));
}

}  // namespace brelo::app
