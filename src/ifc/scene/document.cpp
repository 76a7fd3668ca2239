#include "ifc/scene/document.hpp"

#include <cmath>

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
  doc.source_application = source_application(table, file.header);
  const AuthoringApp application = classify_application(doc.source_application);

  // Final passes: metres, then document coordinates, then the winding the matrix implies.
  for (core::MeshPrototype& p : bctx.prototypes) core::scale_in_place(p.vertices, bctx.length_factor);
  for (core::IfcNode& root : roots) core::scale_linear_in_place(root, bctx.length_factor);
  const core::Matrix4 matrix = document_matrix(ctx, bctx.length_factor);
  // Documents hold x as the northing and y as the easting, so a mesh faces outward when its
  // points are read as (y, x, z) = (east, north, up). Item meshes face outward in the file's
  // own axes and node geometry and prototypes hold them with x and y exchanged, triangle order
  // kept; the matrix takes them on to the document, and the triangles turn exactly when it
  // mirrors (the default exchange back does, a map conversion onto north and east does not).
  const bool flip = core::determinant3(matrix) < 0.0;
  for (core::IfcNode& root : roots) core::apply_affine_in_place(root, matrix, flip);
  if (flip) {
    for (core::MeshPrototype& p : bctx.prototypes) flip_triangles(p.triangles);
  }
  for (core::IfcNode& root : roots) tint_earthworks(root);
  for (core::IfcNode& root : roots) tint_courses(root, ctx);
  for (core::IfcNode& root : roots) surface_facility_type(root, ctx);
  adjust_for_application(application, roots, ctx);

  doc.roots = std::move(roots);
  doc.prototypes = std::move(bctx.prototypes);
  // Last, once every placement, scale and matrix has reached the coordinates: whatever overflowed
  // on the way is left out here and named with the items the builder could not draw.
  for (std::string& line : core::leave_out_non_finite(doc)) doc.unhandled_item_types.push_back(std::move(line));
  // The passes after the tree read the file too: past its work they read nothing, and the
  // document they leave is not the file's.
  if (budget.passed()) return std::unexpected(parse::ParseError::Step{0, budget.message()});
  return doc;
}

void dedupe(core::IfcDocument& doc) {
  std::size_t triangles = 0;
  for (const core::IfcNode& root : doc.roots) triangles += mesh_triangle_count(root);
  TriangleKeySet keys;
  keys.reserve(triangles);
  for (core::IfcNode& root : doc.roots) dedupe_node_triangles(root, keys);
}

}  // namespace

std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file) {
  core::ExpansionBudget unbounded;
  return build_document(file, unbounded);
}

std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file, core::ExpansionBudget& budget) {
  core::IfcDocument doc = BRELO_TRY(build_scene(file, budget));
  dedupe(doc);
  return doc;
}

std::expected<core::IfcDocument, parse::ParseError> build_document(StepFile&& file, core::ExpansionBudget& budget) {
  core::IfcDocument doc = BRELO_TRY(build_scene(file, budget));
  // The key set of the last pass is as large as the meshes' triangles; the table, which no
  // pass reads any more, is let go first.
  file.table.reset();
  dedupe(doc);
  return doc;
}

}  // namespace brelo::ifc
