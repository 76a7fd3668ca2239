#pragma once
// What the phases of one document build share: the decoding context, the relationship
// indices and the tables each phase fills for the ones after it. Created once per document
// by build_document, filled phase by phase, read-only once the tree is built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "core/instanced.hpp"
#include "ifc/context/alignment_layouts.hpp"
#include "ifc/context/item_memo.hpp"
#include "ifc/context/linear_placement.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/context/property_rows.hpp"
#include "ifc/context/relations.hpp"
#include "ifc/context/representation_walks.hpp"
#include "ifc/decode/advanced_faces.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

// Items a bound left without geometry, by the report's words for the bound: a handful of
// distinct reasons at most.
using LeftOutCounts = std::vector<std::pair<std::string_view, std::uint64_t>>;

struct BuildContext {
  explicit BuildContext(const Ctx& c)
      : ctx(c), table(*c.entities), alignments(c, relations), placements(c, basis_curve_sampler(alignments)) {
    ctx.left_out = &left_out_reason;
    ctx.fell_back = &fell_back_reason;
    // Each product shape is walked once: room for all of them spares rehashing a table that
    // grows with the model.
    walks.shapes.reserve(table.ids_of("IFCPRODUCTDEFINITIONSHAPE").size() +
                         table.ids_of("IFCPRODUCTREPRESENTATION").size());
  }
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;

  // The bound the item being built met first (ctx.leave_out names it); read when the item then
  // draws nothing. Declared before ctx, which points at it.
  std::string_view left_out_reason;
  // The bound that had part of the item being built drawn otherwise (ctx.fall_back names it);
  // read when the item draws.
  std::string_view fell_back_reason;
  Ctx ctx;
  const EntityTable& table;
  // Metres per length unit of the file, known before the tree is built: defaults that later
  // phases give in metres are divided by it.
  double length_factor = 1.0;
  Relations relations;
  // Decoded profiles and curves, each instance once per document.
  DecodeCache decode_cache;
  // Triangles the document's curved B-rep faces may still take.
  SurfaceBudget surface_budget;
  // Local meshes of representation items, each built once (boolean operands above all).
  ItemMeshMemo item_meshes;
  // Product shapes, shape representations and curve sets, each list walked once however many
  // products use it. A shape that several products share has its items' meshes kept with
  // item_meshes, so that it is tessellated once, not once per product.
  RepresentationWalks walks;
  // Alignment layouts read and sampled once each; linear placements sample them.
  AlignmentCache alignments;
  PlacementResolver placements;

  // Representation item → colour (styles).
  std::unordered_map<std::uint32_t, core::Rgba, support::KeyedHash> item_colors;
  // Object → colour (materials).
  std::unordered_map<std::uint32_t, core::Rgba, support::KeyedHash> element_colors;
  // Object → its property rows (property sets, quantities, classifications), each set held
  // once however many objects share it; build_node takes an object's rows into its node.
  ElementProperties element_properties;
  // Walls rebuilt from their axis, in the wall's own frame, by product shape and the layers'
  // thickness, offset (as bits) and sense: walls sharing one axis shape are built once and
  // placed each on its own. None where the shape makes no wall.
  mutable std::map<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, bool>, std::shared_ptr<const core::Mesh>>
      parametric_walls;
  // Mesh prototypes of representation maps, indexed from 0.
  std::vector<core::MeshPrototype> prototypes;
  // Representation map → its prototypes.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>, support::KeyedHash> map_prototypes;
  // Prototype index → colour.
  std::unordered_map<std::size_t, core::Rgba> prototype_colors;
  // Prototype index → the box of its vertices (none without vertices), worked out when an
  // element's opening first looks at an instance of it.
  std::unordered_map<std::size_t, std::optional<core::Aabb>> prototype_boxes;
  // Transformation operators as matrices, each read once: a representation may list one
  // mapped item, or a map hold one, thousands of times, many mapped items share an operator,
  // and an operator's point may be long.
  std::unordered_map<std::uint32_t, core::Matrix4, support::KeyedHash> operator_matrices;

  // What the parametric builders read from an entity that many products share, kept by its
  // instance number: thousands of walls naming one layer set, or windows of one style, sum
  // its layers or scan its property sets once. Filled as builders that see the context as
  // read-only ask, hence mutable.
  // IfcMaterialLayerSet → its thickness (none when it has none).
  mutable std::unordered_map<std::uint32_t, std::optional<double>, support::KeyedHash> layer_set_thickness;
  // (type or style, lining entity type) → its first property set of that type.
  mutable std::unordered_map<std::uint64_t, std::optional<std::uint32_t>, support::KeyedHash> type_linings;
  // (product shape, which representations and dimensions are read) → the dimensions (XDim,
  // YDim, ZDim) of its bounding box item, found once for every element that shares the shape.
  mutable std::unordered_map<std::uint64_t, std::optional<std::array<double, 3>>, support::KeyedHash> shape_boxes;

  // Items a bound left without geometry while the product being drawn is, by reason; the
  // product's type takes them over (see note_left_out).
  LeftOutCounts left_out_items;
  // Representation map → the items a bound left out of its prototypes, those of the maps it
  // holds included: each product that places the map loses them too.
  std::unordered_map<std::uint32_t, LeftOutCounts, support::KeyedHash> map_left_out;
  // (product type, reason) → items a bound left out, for the report.
  std::map<std::pair<std::string_view, std::string_view>, std::uint64_t> left_out;
};

// Records that a bound left `count` items without geometry; nothing when `reason` is empty
// (the item could not be read, or draws nothing of itself). Counts stop at the largest number
// rather than wrap: maps nested in maps multiply them at every level.
inline void note_left_out(LeftOutCounts& counts, std::string_view reason, std::uint64_t count = 1) {
  if (reason.empty() || count == 0) return;
  for (auto& [known, n] : counts) {
    if (known == reason) {
      n = n > UINT64_MAX - count ? UINT64_MAX : n + count;
      return;
    }
  }
  counts.emplace_back(reason, count);
}
inline void note_left_out(BuildContext& bctx, std::string_view reason, std::uint64_t count = 1) {
  note_left_out(bctx.left_out_items, reason, count);
}

}  // namespace brelo::ifc
