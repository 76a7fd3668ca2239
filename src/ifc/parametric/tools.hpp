#pragma once
// What the parametric synthesizers share: their metre-sized defaults in the file's unit, the
// placement of local points by the node matrix, boxes, the walk from an element to its
// representation items, and attribute reads that never fail.
//
// Every synthesizer works in the element's local frame in the file's length unit and places
// each local point p as node_matrix × (p.y, p.x, p.z, 1), the frame of the rest of the node's
// geometry.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "ifc/context/context.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// A size the synthesizers assume in metres, in the file's length unit: a millimetre file
// must get a 0.2 m wall, which is 200 of its units, not 0.2 mm.
inline double in_file_units(const BuildContext& bctx, double metres) { return metres / bctx.length_factor; }

// Takes a mesh of `vertices` points and `triangles` triangles from the file's budget before it
// is built: false when the file is being refused, and the synthesizer then builds nothing.
inline bool take_mesh(const BuildContext& bctx, std::uint64_t vertices, std::uint64_t triangles) {
  return bctx.ctx.take_bytes(core::mesh_bytes(vertices, triangles));
}

// Places every vertex of a local mesh in turn; triangles are left as they are.
void place_local(const core::Matrix4& node_matrix, core::Mesh& mesh);

// The result of a synthesizer that makes one mesh: the mesh, placed.
std::vector<core::IfcGeometry> one_placed_mesh(core::Mesh mesh, const core::Matrix4& node_matrix);

// The triangles of a box whose eight corners are laid out as append_box lays them out: bottom,
// top, side y_a, side y_b, side x_a, side x_b, two triangles each, outward for x_a < x_b,
// y_a < y_b and z_a < z_b.
inline constexpr std::array<core::Triangle, 12> kBoxTriangles = {{
    {{0, 2, 1}}, {{0, 3, 2}}, {{4, 5, 6}}, {{4, 6, 7}}, {{0, 1, 5}}, {{0, 5, 4}},
    {{2, 3, 7}}, {{2, 7, 6}}, {{0, 4, 7}}, {{0, 7, 3}}, {{1, 2, 6}}, {{1, 6, 5}},
}};

// Appends the corners (x_a, y_a, z_a), (x_b, y_a, z_a), (x_b, y_b, z_a), (x_a, y_b, z_a), then the
// same four at z_b, and the box triangles over them, to a local mesh. The ranges are taken as
// given, not ordered.
void append_box(core::Mesh& mesh, double x_a, double x_b, double y_a, double y_b, double z_a, double z_b);

// One placed box of the given colour.
core::IfcGeometry emit_box(const core::Matrix4& node_matrix, const core::Rgba& color, double x_a, double x_b,
                           double y_a, double y_b, double z_a, double z_b);

// Calls visit(item) for every existing item of the element's representations, in order,
// until it returns true; gives whether it did. The Representation (position 6) must name an
// entity whose Representations (position 2) can be read; a representation is taken only when
// accept(representation) holds and its Items (position 3) can be read; items that name no
// entity are passed over.
template <class Accept, class Visit>
bool visit_representation_items(const EntityTable& table, const Entity& element, Accept&& accept, Visit&& visit) {
  const auto shape = Args(element).opt_reference(6);
  if (!shape || !*shape) return false;
  const auto shape_entity = table.find(**shape);
  if (!shape_entity) return false;
  // Read as the walk goes: it stops at its first find, and a list is unreadable from its
  // first element that is not a reference.
  const auto representations = lenient_references_as_read(Args(*shape_entity), 2);
  if (!representations) return false;
  for (std::size_t r = 0; r < representations->size(); ++r) {
    const auto rep_id = representations->reference(r);
    if (!rep_id) return false;
    const auto rep = table.find(*rep_id);
    if (!rep || !accept(*rep)) continue;
    const auto items = lenient_references_as_read(Args(*rep), 3);
    if (!items) continue;
    for (std::size_t k = 0; k < items->size(); ++k) {
      const auto item_id = items->reference(k);
      if (!item_id) break;
      const auto item = table.find(*item_id);
      if (item && visit(*item)) return true;
    }
  }
  return false;
}

// Dimensions of an IfcBoundingBox; one that is not required counts as 0 when absent or
// unreadable.
struct BoxDims {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// The first IfcBoundingBox item of the element whose XDim and the dimension at position
// `second` (2 for YDim, 3 for ZDim) are both above 0, looking only at IfcShapeRepresentations
// when `shape_representations_only`. A box met first without both of these dimensions
// readable ends the search with nothing: it was meant to be the element's size. Found once per
// product shape, however many elements share it.
std::optional<BoxDims> find_bounding_box(const BuildContext& bctx, const Entity& element,
                                         bool shape_representations_only, std::size_t second);

// The value at `index` when the entity has it and it is an enumeration (through typed
// wrappers), upper-cased.
std::optional<std::string> enum_upper(const Entity& entity, std::size_t index);

// An attribute read as a real: none when absent or unreadable.
std::optional<double> real_or_none(const Args& args, std::size_t index);

}  // namespace brelo::ifc
