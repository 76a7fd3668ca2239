#include "ifc/scene/document.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>

#include "ifc/context/context.hpp"
#include "ifc/decode/units.hpp"
#include "ifc/infra/tints.hpp"
#include "ifc/scene/application.hpp"
#include "ifc/scene/dedupe.hpp"
#include "ifc/scene/georef.hpp"
#include "ifc/scene/instancing.hpp"
#include "ifc/scene/materials.hpp"
#include "ifc/scene/properties.hpp"
#include "ifc/scene/report.hpp"
#include "ifc/scene/styles.hpp"
#include "ifc/scene/tree.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

// The exchange of the first two axes, which takes node geometry back to the file's axes.
constexpr core::Matrix4 kExchange = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The matrix from node geometry (in metres) to document coordinates: the map conversion's
// when the file has a usable one, else the exchange back to the file's own axes.
core::Matrix4 document_matrix(const Ctx& ctx, double length_factor) {
  const auto conversions = ctx.entities->ids_of("IFCMAPCONVERSION");
  if (conversions.empty()) return kExchange;
  const auto conversion = decode_map_conversion(ctx, conversions.front());
  if (!conversion) return kExchange;
  return map_conversion_matrix(*conversion, length_factor).value_or(kExchange);
}

void flip_triangles(std::vector<core::Triangle>& triangles) {
  for (core::Triangle& t : triangles) std::swap(t.indices[1], t.indices[2]);
}

// What the passes after the tree walk, counted in one walk of the nodes: each pass takes a
// step for every node it visits and every geometry, vertex, triangle, point and placement it
// handles, in one take before it runs.
struct SceneSize {
  std::uint64_t nodes = 0;
  std::uint64_t geometries = 0;
  std::uint64_t vertices = 0;   // of the nodes' meshes
  std::uint64_t triangles = 0;  // of the nodes' meshes
  std::uint64_t points = 0;     // of the nodes' polylines
  std::uint64_t instances = 0;
  std::uint64_t prototype_vertices = 0;
  std::uint64_t prototype_triangles = 0;
};

SceneSize scene_size(std::span<const core::IfcNode> roots, std::span<const core::MeshPrototype> prototypes) {
  SceneSize size;
  for (const core::IfcNode& root : roots) {
    core::walk_nodes(root, [&](const core::IfcNode& node) {
      ++size.nodes;
      size.geometries += node.geometries.size();
      for (const core::IfcGeometry& g : node.geometries) {
        if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
          size.vertices += mesh->vertices.size();
          size.triangles += mesh->triangles.size();
        } else if (const auto* line = std::get_if<core::Polyline>(&g)) {
          size.points += line->points.size();
        } else {
          ++size.instances;
        }
      }
    });
  }
  for (const core::MeshPrototype& p : prototypes) {
    size.prototype_vertices += p.vertices.size();
    size.prototype_triangles += p.triangles.size();
  }
  return size;
}

// The placements and coordinates of the nodes, which the scale and the matrix each move.
std::uint64_t placed_elements(const SceneSize& size) {
  return size.nodes + size.geometries + size.vertices + size.points + size.instances;
}

// The document before de-duplication. Everything the phases share (relationship indices,
// memos, colour tables) is gone when it returns.
std::expected<core::IfcDocument, parse::ParseError> build_scene(const StepFile& file, core::ExpansionBudget& budget) {
  const core::BudgetScope scope(budget);
  const EntityTable& table = *file.table;
  const MeteredReads metered(table, budget);
  core::IfcDocument doc;
  doc.schema = schema_text(table, file.header);

  const Ctx ctx{&table, schema_version_from_string(doc.schema), plane_angle_factor(table), length_unit_factor(table),
                &budget};
  BuildContext bctx(ctx);
  // First, so that a file whose properties would pass their budget is refused before any
  // other phase works for it.
  bctx.element_properties = BRELO_TRY(build_element_properties(table, &budget));
  bctx.length_factor = ctx.length_factor;
  bctx.relations = build_relations(table);
  doc.coordinate_system = georeference_summary(ctx);
  {
    // Material colours serve only to colour elements.
    StyleColors styles = build_style_colors(table);
    bctx.item_colors = std::move(styles.item_colors);
    bctx.element_colors = build_element_colors(table, styles.material_colors);
  }
  build_representation_maps(bctx);

  const SpatialIndex spatial = build_spatial_index(table);
  std::vector<core::IfcNode> roots = build_tree(bctx, spatial);
  bctx.item_meshes.clear();
  bctx.walks = RepresentationWalks{};
  if (budget.passed()) return std::unexpected(parse::ParseError::Step{0, budget.message()});

  doc.units.linear_unit =
      std::fabs(bctx.length_factor - 1000.0) < 1.0 ? core::LinearUnit::Kilometer : core::LinearUnit::Meter;
  doc.units.angular_unit = core::AngularUnit::Radians;
  doc.unhandled_item_types = unhandled_item_report(table, ctx.schema);
  // Coordinates a primitive's own builder saw overflow are named with those that overflow
  // later, in their lines.
  std::map<std::string, std::size_t> out_of_range;
  for (auto it = bctx.left_out.begin(); it != bctx.left_out.end();) {
    if (it->first.second != core::kCoordinatesOutOfRange) {
      ++it;
      continue;
    }
    std::size_t& n = out_of_range[std::string(it->first.first)];
    n = it->second > SIZE_MAX - n ? SIZE_MAX : n + static_cast<std::size_t>(it->second);
    it = bctx.left_out.erase(it);
  }
  for (std::string& line : left_out_report(bctx.left_out)) doc.unhandled_item_types.push_back(std::move(line));
  doc.source_application = source_application(table, file.header);
  const AuthoringApp application = classify_application(doc.source_application);

  // Final passes: metres, then document coordinates, then the winding the matrix implies.
  // They walk what the build made, so they take their steps like the build did.
  const SceneSize size = scene_size(roots, bctx.prototypes);
  const auto refused = [&] { return std::unexpected(parse::ParseError::Step{0, budget.message()}); };
  if (!budget.take_work(placed_elements(size) + size.prototype_vertices)) return refused();
  for (core::MeshPrototype& p : bctx.prototypes) core::scale_in_place(p.vertices, bctx.length_factor);
  for (core::IfcNode& root : roots) core::scale_linear_in_place(root, bctx.length_factor);
  const core::Matrix4 matrix = document_matrix(ctx, bctx.length_factor);
  // Documents hold x as the northing and y as the easting, so a mesh faces outward when its
  // points are read as (y, x, z) = (east, north, up). Item meshes face outward in the file's
  // own axes and node geometry and prototypes hold them with x and y exchanged, triangle order
  // kept; the matrix takes them on to the document, and the triangles turn exactly when it
  // mirrors (the default exchange back does, a map conversion onto north and east does not).
  const bool flip = core::determinant3(matrix) < 0.0;
  if (!budget.take_work(placed_elements(size) + (flip ? size.triangles + size.prototype_triangles : 0))) {
    return refused();
  }
  for (core::IfcNode& root : roots) core::apply_affine_in_place(root, matrix, flip);
  if (flip) {
    for (core::MeshPrototype& p : bctx.prototypes) flip_triangles(p.triangles);
  }
  // Four walks of the nodes, each of which may colour or name a node's geometries.
  if (!budget.take_work(core::times(size.nodes + size.geometries, 4))) return refused();
  for (core::IfcNode& root : roots) tint_earthworks(root);
  for (core::IfcNode& root : roots) tint_courses(root, ctx);
  for (core::IfcNode& root : roots) surface_facility_type(root, ctx);
  adjust_for_application(application, roots, ctx);

  doc.roots = std::move(roots);
  doc.prototypes = std::move(bctx.prototypes);
  // Last, once every placement, scale and matrix has reached the coordinates: whatever overflowed
  // on the way is left out here and named with the items the builder could not draw. The
  // prototypes' vertices are checked and then boxed.
  if (!budget.take_work(placed_elements(size) + 2 * size.prototype_vertices)) return refused();
  for (std::string& line : core::leave_out_non_finite(doc, out_of_range)) {
    doc.unhandled_item_types.push_back(std::move(line));
  }
  // The passes after the tree read the file too: past its work they read nothing, and the
  // document they leave is not the file's.
  if (budget.passed()) return std::unexpected(parse::ParseError::Step{0, budget.message()});
  return doc;
}

// The last pass, a step for each triangle it filters.
std::expected<void, parse::ParseError> dedupe(core::IfcDocument& doc, core::ExpansionBudget& budget) {
  std::size_t triangles = 0;
  for (const core::IfcNode& root : doc.roots) triangles += mesh_triangle_count(root);
  if (!budget.take_work(triangles)) return std::unexpected(parse::ParseError::Step{0, budget.message()});
  dedupe_triangles(doc.roots);
  return {};
}

}  // namespace

std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file) {
  core::ExpansionBudget unbounded;
  return build_document(file, unbounded);
}

std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file, core::ExpansionBudget& budget) {
  core::IfcDocument doc = BRELO_TRY(build_scene(file, budget));
  BRELO_TRY(dedupe(doc, budget));
  return doc;
}

std::expected<core::IfcDocument, parse::ParseError> build_document(StepFile&& file, core::ExpansionBudget& budget) {
  core::IfcDocument doc = BRELO_TRY(build_scene(file, budget));
  // The key set of the last pass is as large as the meshes' triangles; the table, which no
  // pass reads any more, is let go first.
  file.table.reset();
  BRELO_TRY(dedupe(doc, budget));
  return doc;
}

}  // namespace brelo::ifc
