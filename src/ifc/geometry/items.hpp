#pragma once
// The items of one shape representation turned into geometry: each item read by its type,
// tessellated into a local mesh in its representation's coordinates, then placed by the
// product's node matrix and coloured.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "ifc/context/context.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc {

// The local mesh of one item, or none when it cannot be read or its type is not tessellated.
// Boolean and CSG operands are followed at most kMaxOperandDepth levels deep and never round a
// cycle; an item beyond that yields none. Operand meshes are kept in bctx.item_meshes, so an
// operand named many times is built once.
// When it gives none because a bound turned it away, `left_out` (if given) receives the
// report's words for the bound; when it gives a mesh of which a bound had part drawn otherwise,
// the words for that bound.
std::optional<LocalMesh> tessellate_representation_item(BuildContext& bctx, const Entity& item,
                                                        std::string_view* left_out = nullptr);

// A walk of the Items of `representation` (whatever its type): the items that may draw
// something, each with how it draws, added to bctx.walks.items. Entries that name no instance,
// an item of a kind not drawn or a curve set without curves are left out.
WalkRange walk_representation_items(BuildContext& bctx, const Entity& representation);
// The entry of `representation` in bctx.walks.representations, its Items walked when it is
// made: once, however many uses ask.
RepresentationWalk& walk_representation(BuildContext& bctx, std::uint32_t representation);

// Appends the geometry of the items a walk of a shape representation kept, in item order:
// meshes and polylines placed as node_matrix × (p.y, p.x, p.z, 1), instances of mapped items.
// A mesh takes its item's colour, else `fallback`. Never fails.
void process_representation_items(BuildContext& bctx, WalkRange items, const core::Matrix4& node_matrix,
                                  const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out);
// The same for the items of the shape representation `representation`, walked first.
void process_representation_items(BuildContext& bctx, std::uint32_t representation, const core::Matrix4& node_matrix,
                                  const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out);

// The mesh placed in the node, its triangles that index outside the vertex list dropped;
// none when no triangle is left.
std::optional<core::Mesh> place_local_mesh(const LocalMesh& mesh, const core::Matrix4& node_matrix,
                                           const std::optional<core::Rgba>& color);
// The same, placing the mesh where it lies: its storage becomes the node's.
std::optional<core::Mesh> place_local_mesh(LocalMesh&& mesh, const core::Matrix4& node_matrix,
                                           const std::optional<core::Rgba>& color);

}  // namespace brelo::ifc
