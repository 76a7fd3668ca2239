#include "ifc/geometry/representation.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/csg/bsp.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/infra/alignment.hpp"
#include "ifc/infra/referent.hpp"
#include "ifc/parametric/doors.hpp"
#include "ifc/parametric/roofs.hpp"
#include "ifc/parametric/stairs.hpp"
#include "ifc/parametric/walls.hpp"
#include "ifc/parametric/windows.hpp"
#include "support/ascii.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

std::optional<core::Rgba> color_of(const BuildContext& bctx, std::uint32_t id) {
  const auto it = bctx.element_colors.find(id);
  if (it == bctx.element_colors.end()) return std::nullopt;
  return it->second;
}

// Whether a curve or point is written in the plane: a point of two coordinates, a point list
// of 2-D points, or a curve built on such points or on a 2-D placement. Trimmed and composite
// curves have the dimension of their basis (the schema holds a composite's segments alike, so
// the first one tells); the walk down that chain is bounded, so a curve that contains itself
// reads as not planar. Any other type reads as not planar, which keeps it drawn in place.
bool written_in_plane(const EntityTable& table, std::uint32_t id) {
  for (unsigned step = 0; step < kMaxCurveDepth; ++step) {
    const auto e = table.find(id);
    if (!e) return false;
    const std::string_view type = table.type_upper(e->type());
    const Args args(*e);
    std::optional<std::uint32_t> next;
    if (type == "IFCCARTESIANPOINT") {
      const auto coordinates = args.opt_list_real(0, 3);
      return coordinates && *coordinates && (*coordinates)->size() == 2;
    }
    if (type == "IFCCARTESIANPOINTLIST2D" || type == "IFCOFFSETCURVE2D") return true;
    if (type == "IFCCIRCLE" || type == "IFCELLIPSE" || type == "IFCCURVESEGMENT") {
      const auto position = lenient_reference(args, type == "IFCCURVESEGMENT" ? 1 : 0);
      const auto placement = position ? table.find(*position) : std::nullopt;
      return placement && table.is(*placement, "IFCAXIS2PLACEMENT2D");
    }
    if (type == "IFCPOLYLINE" || type == "IFCCOMPOSITECURVE" || type == "IFCBSPLINECURVE" ||
        type == "IFCBSPLINECURVEWITHKNOTS") {
      const auto list =
          lenient_references(args, type == "IFCBSPLINECURVE" || type == "IFCBSPLINECURVEWITHKNOTS" ? 1 : 0, 1);
      if (list && !list->empty()) next = (*list)[0];
    } else if (type == "IFCINDEXEDPOLYCURVE" || type == "IFCLINE" || type == "IFCTRIMMEDCURVE") {
      next = lenient_reference(args, 0);
    } else if (type == "IFCCOMPOSITECURVESEGMENT") {
      next = lenient_reference(args, 2);
    }
    if (!next) return false;
    id = *next;
  }
  return false;
}

// A representation item of plan linework (`as_item`): a planar curve or point, or a set
// holding only those; or a member of such a set: a planar curve or point, never a set. Each
// entity is looked at once however many representations and sets list it.
bool plan_linework(BuildContext& bctx, std::uint32_t id, bool as_item) {
  const EntityTable& table = bctx.table;
  const auto e = table.find(id);
  if (!e) return false;
  const bool set = table.is(*e, "IFCGEOMETRICCURVESET") || table.is(*e, "IFCGEOMETRICSET");
  if (set && !as_item) return false;
  RepresentationWalks& walks = bctx.walks;
  if (const auto known = walks.plan.find(id); known != walks.plan.end()) return known->second;
  bool planar = false;
  if (!set) {
    ++walks.looked_up;
    planar = written_in_plane(table, id);
  } else if (const auto elements = lenient_references(Args(*e), 0)) {
    planar = std::ranges::all_of(*elements, [&](std::uint32_t element) {
      ++walks.looked_up;
      return plan_linework(bctx, element, false);
    });
  }
  walks.plan.emplace(id, planar);
  return planar;
}

// Representations drawn only when nothing else gives the product geometry: boxes, and plan
// symbols (walking lines, boundaries, base curves). Both are drawn at the product's placement
// as written, so beside a body they only misplace: a plan curve lies at the placement's
// z = 0, metres below a landing, and a bounding box is often written about an origin the
// body is nowhere near.
bool deferred_representation(BuildContext& bctx, const Entity& rep, std::string_view identifier) {
  if (identifier == "BOX") return true;
  const Args args(rep);
  const std::string type = support::ascii_uppered(lenient_string(args, 2).value_or(""));
  if (type == "BOUNDINGBOX" || type == "CURVE2D") return true;
  const auto items = lenient_references(args, 3);
  if (!items || items->empty()) return false;
  const auto bounding_box = [&](std::uint32_t item_id) {
    ++bctx.walks.looked_up;
    const auto item = bctx.table.find(item_id);
    return item && bctx.table.is(*item, "IFCBOUNDINGBOX");
  };
  if (std::ranges::all_of(*items, bounding_box)) return true;
  if (type != "GEOMETRICCURVESET" && type != "GEOMETRICSET" && type != "ANNOTATION2D") return false;
  return std::ranges::all_of(*items, [&](std::uint32_t item_id) {
    ++bctx.walks.looked_up;
    return plan_linework(bctx, item_id, true);
  });
}

// The RepresentationIdentifier of `rep` in upper case; empty when it has none.
std::string identifier_of(const Entity& rep) {
  const auto text = Args(rep).opt_string(1);
  return text && *text ? support::ascii_uppered(**text) : std::string();
}

// How product shapes draw the shape representation `rep`, which they draw at all.
ShapeUse shape_use(BuildContext& bctx, const Entity& rep, std::string_view identifier) {
  return deferred_representation(bctx, rep, identifier) ? ShapeUse::Deferred : ShapeUse::Drawn;
}

// Whether the shape representation lists at most kFewItems items.
bool few_items(const Entity& rep) {
  const auto items = lenient_references(Args(rep), 3);
  return !items || items->size() <= kFewItems;
}

// The walk of a product shape's Representations, made when a product first names the shape:
// the items of its shape representations by how they are drawn.
ShapeWalk& walk_shape(BuildContext& bctx, const Entity& shape) {
  RepresentationWalks& walks = bctx.walks;
  const auto [known, added] = walks.shapes.try_emplace(shape.id());
  ShapeWalk& walk = known->second;
  if (!added) return walk;
  const auto representations = lenient_references(Args(shape), 2);
  if (!representations) return walk;
  walk.listed = true;
  // The drawn ones go to the storage as they are met, the deferred ones after them.
  std::vector<WalkRange>& deferred = walks.deferred_scratch;
  deferred.clear();
  const auto first = static_cast<std::uint32_t>(walks.shape_items.size());
  for (const std::uint32_t rep_id : *representations) {
    ++walks.looked_up;
    const auto rep = bctx.table.find(rep_id);
    if (!rep || !bctx.table.is(*rep, "IFCSHAPEREPRESENTATION")) continue;
    // Axes, footprints and annotations are never drawn: told at a glance, they are kept nowhere.
    const std::string identifier = identifier_of(*rep);
    if (identifier == "AXIS" || identifier == "FOOTPRINT" || identifier == "ANNOTATION") continue;
    ShapeUse use = ShapeUse::Unknown;
    WalkRange items;
    const auto known = walks.representations.find(rep_id);
    RepresentationWalk* kept = known != walks.representations.end() ? &known->second : nullptr;
    if (!kept && !few_items(*rep)) kept = &walk_representation(bctx, rep_id);
    if (kept) {
      if (kept->use == ShapeUse::Unknown) kept->use = shape_use(bctx, *rep, identifier);
      use = kept->use;
      items = kept->items;
    } else {
      use = shape_use(bctx, *rep, identifier);
      items = walk_representation_items(bctx, *rep);
    }
    // One that draws nothing is left out: a shape may list it thousands of times.
    if (items.count > 0) (use == ShapeUse::Drawn ? walks.shape_items : deferred).push_back(items);
  }
  const auto drawn = static_cast<std::uint32_t>(walks.shape_items.size());
  walk.drawn = WalkRange{first, drawn - first};
  walk.deferred = WalkRange{drawn, static_cast<std::uint32_t>(deferred.size())};
  walks.shape_items.insert(walks.shape_items.end(), deferred.begin(), deferred.end());
  return walk;
}

// The walk of the product shape of `product`; none when it has none or its list cannot be
// read.
ShapeWalk* product_shape(BuildContext& bctx, const Entity& product) {
  const auto shape_id = Args(product).opt_reference(6);
  if (!shape_id || !*shape_id) return nullptr;
  const auto shape = bctx.table.find(**shape_id);
  if (!shape || !is_product_shape(bctx.table, *shape)) return nullptr;
  ShapeWalk& walk = walk_shape(bctx, *shape);
  return walk.listed ? &walk : nullptr;
}

// What the meshes and polylines of `geometry` take in the document. Instances
// are left out: each takes its matrix when it is made.
std::uint64_t placed_bytes(std::span<const core::IfcGeometry> geometry) {
  std::uint64_t bytes = 0;
  for (const core::IfcGeometry& g : geometry) {
    if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
      bytes += core::mesh_bytes(mesh->vertices.size(), mesh->triangles.size());
    } else if (const auto* line = std::get_if<core::Polyline>(&g)) {
      bytes += core::times(line->points.size(), core::kPointBytes);
    }
  }
  return bytes;
}

// Whether the product shape is met for a second time, and so from now on its items' meshes
// are kept for every product that shares it.
bool keep_shared(ShapeWalk& shape) {
  if (shape.products >= 2) return false;
  return ++shape.products == 2;
}

// The meshes of the representation's items kept with the item meshes, so that every product
// that shares them copies them rather than building them again. Items the memo keeps of its
// own accord (operands, booleans) are there already; a mesh past the memo's budget is not
// kept, and is built again for each product as before.
void keep_item_meshes(BuildContext& bctx, WalkRange items) {
  for (std::uint32_t k = 0; k < items.count; ++k) {
    if (bctx.ctx.budget_passed()) return;
    const WalkedItem walked = bctx.walks.items[items.first + k];
    const std::uint32_t item_id = walked.id;
    if (walked.draw != ItemDraw::Mesh || bctx.item_meshes.find(item_id)) continue;
    const auto item = bctx.table.find(item_id);
    if (!item) continue;
    std::string_view fell_back;
    auto mesh = tessellate_representation_item(bctx, *item, &fell_back);
    if (!mesh || bctx.item_meshes.find(item_id)) continue;
    // Made mutable like every other kept mesh: one no one else holds any more is handed over.
    ItemMeshEntry entry{std::make_shared<LocalMesh>(std::move(*mesh)), 1, false};
    // A part a bound had drawn otherwise is named for every product that copies the mesh.
    if (!entry.mesh->triangles.empty()) entry.fell_back = fell_back;
    bctx.item_meshes.store(item_id, entry);
  }
}

// The items of one representation placed into `out`, each copy taken from the file's budget:
// a product shape that many products share is copied for each of them. Past the budget the
// copies are let go again and false returned.
bool place_representation(BuildContext& bctx, WalkRange items, const core::Matrix4& node_matrix,
                          const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out, bool keep) {
  if (keep) keep_item_meshes(bctx, items);
  const std::size_t first = out.size();
  process_representation_items(bctx, items, node_matrix, fallback, out);
  if (bctx.ctx.take_bytes(placed_bytes(std::span(out).subspan(first))) && !bctx.ctx.budget_passed()) return true;
  out.resize(first);
  return false;
}

// The chosen shape representations of a product tessellated into `out`: every one but the
// deferred ones (see above), drawn in their order only when nothing else gave geometry, and
// axes, footprints and annotations.
void product_representations(BuildContext& bctx, ShapeWalk& shape, const core::Matrix4& node_matrix,
                             const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out) {
  const bool keep = keep_shared(shape);
  const auto place_all = [&](WalkRange reps) {
    for (std::uint32_t k = 0; k < reps.count; ++k) {
      const WalkRange items = bctx.walks.shape_items[reps.first + k];
      if (!place_representation(bctx, items, node_matrix, fallback, out, keep)) return false;
    }
    return true;
  };
  if (!place_all(shape.drawn) || !out.empty()) return;
  place_all(shape.deferred);
}

// The bytes of a list of plain records.
template <class T>
std::string_view bytes_of(const std::vector<T>& list) {
  return {reinterpret_cast<const char*>(list.data()), list.size() * sizeof(T)};
}

// By position in `geometry`, the first mesh whose vertices and triangles are byte for byte
// those of the mesh there (itself when none before is); other geometry is its own.
std::vector<std::size_t> same_meshes(BuildContext& bctx, const std::vector<core::IfcGeometry>& geometry) {
  std::vector<std::size_t> first(geometry.size());
  std::unordered_map<std::uint64_t, std::size_t, support::KeyedHash> by_hash;
  for (std::size_t k = 0; k < geometry.size(); ++k) {
    first[k] = k;
    const auto* mesh = std::get_if<core::Mesh>(&geometry[k]);
    if (!mesh || !bctx.ctx.take_work(mesh->vertices.size() + mesh->triangles.size())) continue;
    const std::string_view vertices = bytes_of(mesh->vertices), triangles = bytes_of(mesh->triangles);
    const std::uint64_t hash = support::keyed_hash(vertices) ^ std::rotl(support::keyed_hash(triangles), 1);
    const auto [known, added] = by_hash.try_emplace(hash, k);
    if (added) continue;
    const auto& earlier = std::get<core::Mesh>(geometry[known->second]);
    if (bytes_of(earlier.vertices) == vertices && bytes_of(earlier.triangles) == triangles) first[k] = known->second;
  }
  return first;
}

// The triangles of the prototype that `instance` places, under its transform: what the instance
// draws, as a mesh of the node. A copy like every other, counted as one; none past the file's
// budget or for an index without a prototype.
std::optional<LocalMesh> placed_copy(BuildContext& bctx, const core::Instance& instance) {
  if (instance.prototype >= bctx.prototypes.size()) return std::nullopt;
  const core::MeshPrototype& p = bctx.prototypes[instance.prototype];
  if (!bctx.ctx.take_bytes(core::mesh_bytes(p.vertices.size(), p.triangles.size())) ||
      !bctx.ctx.take_work(core::times(p.vertices.size() + p.triangles.size(), core::kWorkPerMeshItem))) {
    return std::nullopt;
  }
  LocalMesh mesh;
  mesh.vertices.reserve(p.vertices.size());
  for (const core::Point3& v : p.vertices) mesh.vertices.push_back(core::transform_point(instance.transform, v));
  mesh.triangles = p.triangles;
  return mesh;
}

// Whether the box round the prototype's box as the instance places it meets an opening's box:
// the instance can only be cut then. The prototype's box is worked out once for all elements.
bool instance_reaches(BuildContext& bctx, const core::Instance& instance, const PreparedCutters& cutters) {
  if (instance.prototype >= bctx.prototypes.size()) return false;
  const auto [known, added] = bctx.prototype_boxes.try_emplace(instance.prototype);
  if (added) {
    const core::MeshPrototype& p = bctx.prototypes[instance.prototype];
    if (!bctx.ctx.take_work(p.vertices.size())) return false;
    known->second = core::points_bounds(p.vertices);
  }
  if (!known->second) return false;
  const core::Aabb& b = *known->second;
  std::optional<core::Aabb> placed;
  for (int corner = 0; corner < 8; ++corner) {
    const core::Point3 q{corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                         corner & 4 ? b.max.z : b.min.z};
    const core::Point3 at = core::transform_point(instance.transform, q);
    core::join_into(placed, core::Aabb{at, at});
  }
  return reaches_cutter(cutters, *placed, bctx.ctx.budget);
}

// Node geometry faces inward (see subtract_in_node_space), so a closed node mesh that encloses
// a positive volume has every face turned inward for the boolean, which would keep the wrong
// side of it. Whether the mesh is such a one; its look costs a step for each vertex and
// triangle. An open mesh is taken as it stands.
bool inside_out(BuildContext& bctx, std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles) {
  if (!bctx.ctx.take_work(vertices.size() + triangles.size())) return false;
  return surface_facing(vertices, triangles) == Facing::Positive;
}

// The cut of one mesh of the element, turned the right way round first when it is inside out
// (and left as it was when no cut changes it).
BooleanResult cut_mesh(BuildContext& bctx, std::span<const core::Point3> vertices,
                       std::span<const core::Triangle> triangles, PreparedCutters& cutters) {
  std::vector<core::Triangle> turned;
  if (const auto box = core::points_bounds(vertices); box && reaches_cutter(cutters, *box, bctx.ctx.budget) &&
                                                      inside_out(bctx, vertices, triangles)) {
    turned.assign(triangles.begin(), triangles.end());
    reverse_winding(turned);
    triangles = turned;
  }
  return subtract_all_in_node_space(MeshRef{vertices, triangles}, cutters, bctx.ctx.budget);
}

// Every opening of the element subtracted from each of its meshes: the openings that stand
// apart from one another in one operation, so that a slab with thousands of openings is not
// rebuilt for each of them. An opening cuts with all it draws, the prototypes its mapped items
// place included; an instance of the element that an opening reaches becomes a mesh of the
// element and is cut like the others, while the rest stay instances of their prototypes.
void subtract_openings(BuildContext& bctx, std::uint32_t element_id, std::vector<core::IfcGeometry>& result) {
  std::vector<LocalMesh> cutters;
  for (const std::uint32_t opening_id : bctx.relations.openings[element_id]) {
    if (bctx.ctx.budget_passed()) return;
    const auto opening = bctx.table.find(opening_id);
    if (!opening) continue;
    core::Matrix4 placement = core::kIdentity4;
    if (const auto p = Args(*opening).opt_reference(5); p && *p) {
      placement = bctx.placements.resolve_product_placement(**p);
    }
    std::vector<core::IfcGeometry> shapes;
    if (ShapeWalk* shape = product_shape(bctx, *opening)) {
      // An opening is no geometry of the product: what a bound leaves out of it is not named.
      LeftOutCounts product_items = std::move(bctx.left_out_items);
      product_representations(bctx, *shape, node_matrix(placement), color_of(bctx, opening_id), shapes);
      bctx.left_out_items = std::move(product_items);
    }
    LocalMesh cutter;
    // Each piece on its own is turned the right way round when it is inside out: a solid wound
    // inward would otherwise cut away all of the element but itself.
    const auto add = [&](std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles) {
      if (!bctx.ctx.take_work(vertices.size() + triangles.size())) return false;
      const bool turn = inside_out(bctx, vertices, triangles);
      const auto base = static_cast<std::uint32_t>(cutter.vertices.size());
      cutter.vertices.insert(cutter.vertices.end(), vertices.begin(), vertices.end());
      for (const core::Triangle& t : triangles) {
        const auto [a, b, c] = t.indices;
        cutter.triangles.push_back(turn ? core::Triangle{{a + base, c + base, b + base}}
                                        : core::Triangle{{a + base, b + base, c + base}});
      }
      return !bctx.ctx.budget_passed();
    };
    for (const core::IfcGeometry& g : shapes) {
      if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
        if (!add(mesh->vertices, mesh->triangles)) return;
      } else if (const auto* instance = std::get_if<core::Instance>(&g)) {
        const auto copy = placed_copy(bctx, *instance);
        if (bctx.ctx.budget_passed()) return;
        if (copy && !add(copy->vertices, copy->triangles)) return;
      }
    }
    if (!cutter.triangles.empty()) cutters.push_back(std::move(cutter));
  }
  if (cutters.empty()) return;
  std::vector<MeshRef> refs;
  refs.reserve(cutters.size());
  for (const LocalMesh& c : cutters) refs.push_back(MeshRef{c.vertices, c.triangles});
  // Sorted once for every mesh of the element: a body may list one item thousands of times.
  PreparedCutters prepared = prepare_cutters(refs, boolean_tolerance(bctx.length_factor), bctx.ctx.budget);
  // A mesh with the very vertices and triangles of an earlier one (an item listed again at the
  // same place) takes that one's cut rather than being cut again: by position in `result`, the
  // first mesh like it.
  const std::vector<std::size_t> first_like = same_meshes(bctx, result);
  std::vector<std::uint8_t> cut_done(result.size(), 0);
  for (std::size_t k = 0; k < result.size(); ++k) {
    if (bctx.ctx.budget_passed()) return;
    if (const auto* instance = std::get_if<core::Instance>(&result[k])) {
      // Placed only when an opening may reach it, and kept an instance unless a cut changes it.
      if (!instance_reaches(bctx, *instance, prepared)) continue;
      const auto copy = placed_copy(bctx, *instance);
      if (!copy) continue;
      auto cut = cut_mesh(bctx, copy->vertices, copy->triangles, prepared);
      if (!cut) continue;
      result[k] = core::Mesh{instance->color, std::move(cut->vertices), std::move(cut->triangles)};
      continue;
    }
    auto* mesh = std::get_if<core::Mesh>(&result[k]);
    if (!mesh) continue;
    if (first_like[k] != k) {
      if (!cut_done[first_like[k]]) continue;
      const auto& first = std::get<core::Mesh>(result[first_like[k]]);
      if (!bctx.ctx.take_work(first.vertices.size() + first.triangles.size())) return;
      mesh->vertices = first.vertices;
      mesh->triangles = first.triangles;
      continue;
    }
    // Node geometry faces inward; the node-space difference turns both operands outward
    // for the boolean and the result back.
    auto cut = cut_mesh(bctx, mesh->vertices, mesh->triangles, prepared);
    if (!cut) continue;
    mesh->vertices = std::move(cut->vertices);
    mesh->triangles = std::move(cut->triangles);
    cut_done[k] = 1;
  }
}

bool has_translucent(const std::vector<core::IfcGeometry>& result) {
  for (const core::IfcGeometry& g : result) {
    std::optional<core::Rgba> color;
    if (const auto* m = std::get_if<core::Mesh>(&g)) color = m->color;
    else if (const auto* i = std::get_if<core::Instance>(&g)) color = i->color;
    if (color && (*color)[3] < 0.9f) return true;
  }
  return false;
}

void append(std::vector<core::IfcGeometry>& out, std::vector<core::IfcGeometry> more) {
  for (core::IfcGeometry& g : more) out.push_back(std::move(g));
}

// The axes of a grid as polylines. An axis whose curve a bound turns away is named under the
// grid's type, each axis as one item.
std::vector<core::IfcGeometry> grid_axes(BuildContext& bctx, const Entity& grid, std::string_view type,
                                         const core::Matrix4& node_matrix) {
  std::vector<core::IfcGeometry> out;
  const Args args(grid);
  for (std::size_t list = 7; list <= 9; ++list) {
    const auto axes = args.opt_list_reference(list);
    if (!axes || !*axes) continue;
    for (const std::uint32_t axis_id : **axes) {
      const auto axis = bctx.table.find(axis_id);
      if (!axis || !bctx.table.is(*axis, "IFCGRIDAXIS")) continue;
      const auto curve = Args(*axis).opt_reference(1);
      if (!curve || !*curve) continue;
      const auto points = decode_curve_2d(bctx.ctx, bctx.decode_cache, **curve);
      if (!points && !points.error().left_out().empty()) ++bctx.left_out[{type, points.error().left_out()}];
      if (!points || points->size() < 2) continue;
      if (!bctx.ctx.take_bytes(core::times(points->size(), core::kPointBytes))) return out;
      core::Polyline line;
      line.points.reserve(points->size());
      for (const Vec2& p : *points) line.points.push_back(place_local(node_matrix, core::Point3{p.x, p.y, 0.0}));
      out.emplace_back(std::move(line));
    }
  }
  // What the curves named is counted above, not for the next product.
  bctx.left_out_reason = {};
  return out;
}

// The geometry built from a product's parameters when its shape gives none.
void append_substitute(BuildContext& bctx, const Entity& element, std::string_view type,
                       const core::Matrix4& node_matrix, std::vector<core::IfcGeometry>& result) {
  if (type == "IFCWALL" || type == "IFCWALLSTANDARDCASE") {
    append(result, synth_parametric_wall(bctx, element, node_matrix));
    return;
  }
  switch (bctx.ctx.schema) {
    case SchemaVersion::Ifc4x3:
      if (type == "IFCALIGNMENT") append(result, synth_alignment_polylines(bctx, element, node_matrix));
      else if (type == "IFCREFERENT") append(result, synth_referent_marker(bctx, element, node_matrix));
      break;
    case SchemaVersion::Ifc2x3:
      if (type == "IFCDOOR" || type == "IFCDOORSTANDARDCASE") {
        append(result, synth_parametric_door(bctx, element, node_matrix));
      } else if (type == "IFCROOF") {
        append(result, synth_parametric_roof(bctx, element, node_matrix));
      } else if (type == "IFCRAMPFLIGHT") {
        append(result, synth_parametric_ramp_flight(bctx, element, node_matrix));
      } else if (type == "IFCSTAIRFLIGHT") {
        append(result, synth_parametric_stair_flight(bctx, element, node_matrix));
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool is_product_shape(const EntityTable& table, const Entity& shape) {
  for (const std::string_view type : kProductShapeTypes) {
    if (table.is(shape, type)) return true;
  }
  return false;
}

std::vector<core::IfcGeometry> resolve_geometry_for_entity(BuildContext& bctx, const Entity& element,
                                                           const core::Matrix4& node_matrix) {
  const std::string_view type = bctx.table.type_upper(element.type());
  if (type == "IFCOPENINGELEMENT" || type == "IFCOPENINGSTANDARDCASE") return {};
  if (type == "IFCGRID") return grid_axes(bctx, element, type, node_matrix);
  const std::uint32_t id = element.id();

  // Without a product shape there is nothing to substitute for either.
  ShapeWalk* shape = product_shape(bctx, element);
  if (!shape) return {};

  std::vector<core::IfcGeometry> result;
  bctx.left_out_items.clear();
  product_representations(bctx, *shape, node_matrix, color_of(bctx, id), result);
  for (const auto& [reason, count] : bctx.left_out_items) {
    std::uint64_t& n = bctx.left_out[{type, reason}];
    n = n > UINT64_MAX - count ? UINT64_MAX : n + count;
  }
  bctx.left_out_items.clear();
  subtract_openings(bctx, id, result);

  if ((type == "IFCWINDOW" || type == "IFCWINDOWSTANDARDCASE") && !has_translucent(result)) {
    append(result, synth_parametric_window_glass(bctx, element, node_matrix));
  }
  if (!result.empty()) return result;
  // A substitute that a bound turns away says so, as an item would.
  bctx.left_out_reason = {};
  append_substitute(bctx, element, type, node_matrix, result);
  if (result.empty() && !bctx.left_out_reason.empty()) ++bctx.left_out[{type, bctx.left_out_reason}];
  bctx.left_out_reason = {};
  return result;
}

}  // namespace brelo::ifc
