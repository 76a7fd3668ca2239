#include "ifc/geometry/items.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/csg/bsp.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/geometry/directrix_sweeps.hpp"
#include "ifc/geometry/half_space.hpp"
#include "ifc/geometry/mapped_items.hpp"
#include "ifc/geometry/primitives.hpp"
#include "ifc/geometry/sweeps.hpp"
#include "ifc/geometry/tapered.hpp"
#include "ifc/infra/sectioned_solid.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc {

namespace {

enum class Kind : std::uint8_t {
  Other,
  Block,
  Sphere,
  Cylinder,
  Cone,
  Pyramid,
  BoundingBox,
  CsgSolid,
  Boolean,
  Extrusion,
  Revolution,
  SweptDisk,
  DirectrixSweep,
  Brep,
  FaceBasedSurfaceModel,
  ShellBasedSurfaceModel,
  PolygonalFaceSet,
  TriangulatedFaceSet,
  TrimmedSurface,
  Polyline,
  MappedItem,
  GeometricSet,
  SectionedSolid,
  TaperedExtrusion,
  TaperedRevolution,
};

Kind kind_of(std::string_view upper) {
  struct Row {
    std::string_view name;
    Kind kind;
  };
  static constexpr Row kRows[] = {
      {"IFCBLOCK", Kind::Block},
      {"IFCSPHERE", Kind::Sphere},
      {"IFCRIGHTCIRCULARCYLINDER", Kind::Cylinder},
      {"IFCRIGHTCIRCULARCONE", Kind::Cone},
      {"IFCRECTANGULARPYRAMID", Kind::Pyramid},
      {"IFCBOUNDINGBOX", Kind::BoundingBox},
      {"IFCCSGSOLID", Kind::CsgSolid},
      {"IFCBOOLEANRESULT", Kind::Boolean},
      {"IFCBOOLEANCLIPPINGRESULT", Kind::Boolean},
      {"IFCEXTRUDEDAREASOLID", Kind::Extrusion},
      {"IFCSURFACECURVESWEPTAREASOLID", Kind::DirectrixSweep},
      {"IFCFIXEDREFERENCESWEPTAREASOLID", Kind::DirectrixSweep},
      {"IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID", Kind::DirectrixSweep},
      {"IFCREVOLVEDAREASOLID", Kind::Revolution},
      {"IFCSWEPTDISKSOLID", Kind::SweptDisk},
      {"IFCSWEPTDISKSOLIDPOLYGONAL", Kind::SweptDisk},
      {"IFCFACETEDBREP", Kind::Brep},
      {"IFCFACETEDBREPWITHVOIDS", Kind::Brep},
      {"IFCADVANCEDBREP", Kind::Brep},
      {"IFCADVANCEDBREPWITHVOIDS", Kind::Brep},
      {"IFCMANIFOLDSOLIDBREP", Kind::Brep},
      {"IFCFACEBASEDSURFACEMODEL", Kind::FaceBasedSurfaceModel},
      {"IFCSHELLBASEDSURFACEMODEL", Kind::ShellBasedSurfaceModel},
      {"IFCPOLYGONALFACESET", Kind::PolygonalFaceSet},
      {"IFCTRIANGULATEDFACESET", Kind::TriangulatedFaceSet},
      {"IFCTRIANGULATEDIRREGULARNETWORK", Kind::TriangulatedFaceSet},
      {"IFCRECTANGULARTRIMMEDSURFACE", Kind::TrimmedSurface},
      {"IFCPOLYLINE", Kind::Polyline},
      {"IFCMAPPEDITEM", Kind::MappedItem},
      {"IFCGEOMETRICSET", Kind::GeometricSet},
      {"IFCGEOMETRICCURVESET", Kind::GeometricSet},
      {"IFCSECTIONEDSOLIDHORIZONTAL", Kind::SectionedSolid},
      {"IFCEXTRUDEDAREASOLIDTAPERED", Kind::TaperedExtrusion},
      {"IFCREVOLVEDAREASOLIDTAPERED", Kind::TaperedRevolution},
  };
  for (const Row& row : kRows) {
    if (row.name == upper) return row.kind;
  }
  return Kind::Other;
}

Kind kind_of(const Entity& e) { return kind_of(e.table().type_upper(e.type())); }

bool has_operands(Kind k) { return k == Kind::Boolean || k == Kind::CsgSolid; }

using SharedMesh = std::shared_ptr<const LocalMesh>;

// The mesh is made mutable, though handed out as const, so that a top-level item's mesh that
// no one else holds can be placed where it lies (placed_in_node).
SharedMesh share(LocalMesh mesh) { return std::make_shared<LocalMesh>(std::move(mesh)); }
SharedMesh share(std::optional<LocalMesh> mesh) { return mesh ? share(std::move(*mesh)) : nullptr; }

// A mesh whose size is fixed and small (the primitives) or follows from input already decoded
// into memory (face loops, boolean results), taken from the file's budget once built: none when
// the budget refuses it. The sweeps take theirs before they build them.
SharedMesh taken(const Ctx& ctx, std::optional<LocalMesh> mesh) {
  if (!mesh) return nullptr;
  if (!ctx.take_bytes(core::mesh_bytes(mesh->vertices.size(), mesh->triangles.size()))) return nullptr;
  return share(std::move(*mesh));
}

// The walk of one top-level item through its operands: the ids of the items being built,
// outermost first, so that an item met again on its own path is seen as a cycle.
struct Walk {
  BuildContext& bctx;
  std::vector<std::uint32_t> path;
};

// What the report says of an item whose operands nest past kMaxOperandDepth or round a cycle
// (which nests without end).
constexpr std::string_view kOperandsTooDeep = "operands nested more than 256 levels deep";

ItemMeshEntry cut_entry(unsigned height) {
  return ItemMeshEntry{nullptr, std::min(height, kMaxOperandDepth + 1), true, kOperandsTooDeep};
}

ItemMeshEntry item_entry(Walk& walk, const Entity& item);

// Whether the entry's item gives a triangle: a face-based item whose faces all failed has a
// mesh without one.
bool draws(const ItemMeshEntry& entry) { return entry.mesh && !entry.mesh->triangles.empty(); }

// The entry of an operand reference, one level below the item that names it.
ItemMeshEntry operand_entry(Walk& walk, std::uint32_t id) {
  const auto e = walk.bctx.table.find(id);
  if (!e) return ItemMeshEntry{};
  return item_entry(walk, *e);
}

// The primitive placed by its Position (position 0): absent gives nothing, present but
// unreadable the identity.
std::optional<LocalMesh> positioned(const Ctx& ctx, const Args& args, LocalMesh mesh) {
  const auto position = args.opt_reference(0);
  if (!position || !*position) return std::nullopt;
  bake_placement(mesh.vertices, decode_position(ctx, **position));
  return mesh;
}

// A primitive placed as `positioned` places it. Its own builder empties it when a dimension
// overflows, which is named as coordinates out of range are.
SharedMesh primitive(const Ctx& ctx, const Args& args, LocalMesh mesh) {
  const bool overflowed = mesh.vertices.empty();
  std::optional<LocalMesh> placed = positioned(ctx, args, std::move(mesh));
  if (placed && overflowed) ctx.leave_out(core::kCoordinatesOutOfRange);
  return taken(ctx, std::move(placed));
}

std::optional<LocalMesh> trimmed_surface(const Ctx& ctx, const Args& args) {
  const auto basis = args.require_reference(0);
  if (!basis) return std::nullopt;
  const auto plane = ctx.entities->find(*basis);
  if (!plane || !ctx.entities->is(*plane, "IFCPLANE")) return std::nullopt;
  const auto position = Args(*plane).require_reference(0);
  if (!position) return std::nullopt;
  const auto placement = decode_axis2_placement_3d(ctx, *position);
  if (!placement) return std::nullopt;
  const auto u1 = args.require_real(1);
  const auto v1 = args.require_real(2);
  const auto u2 = args.require_real(3);
  const auto v2 = args.require_real(4);
  if (!u1 || !v1 || !u2 || !v2) return std::nullopt;
  const core::Matrix4 m = placement_to_matrix(*placement);
  LocalMesh mesh;
  for (const auto& [u, v] : {std::pair{*u1, *v1}, {*u2, *v1}, {*u2, *v2}, {*u1, *v2}}) {
    mesh.vertices.push_back(core::transform_point(m, core::Point3{u, v, 0.0}));
  }
  mesh.triangles = {core::Triangle{{0, 1, 2}}, core::Triangle{{0, 2, 3}}};
  return mesh;
}

std::uint8_t boolean_code(const Args& args) {
  const auto op = args.opt_enum(0);
  if (!op || !*op) return kBooleanDifference;
  if (support::ascii_iequals(**op, "UNION")) return kBooleanUnion;
  if (support::ascii_iequals(**op, "INTERSECTION")) return kBooleanIntersection;
  return kBooleanDifference;
}

// The operand as the boolean takes it: a closed surface wound inward (enclosing a negative
// volume) turned outward into `turned`, for the boolean would take it for all of space but its
// solid; anything else as it stands. The look costs a step for each vertex and triangle.
MeshRef outward(const Ctx& ctx, const LocalMesh& mesh, std::vector<core::Triangle>& turned) {
  const MeshRef ref{mesh.vertices, mesh.triangles};
  if (!ctx.take_work(mesh.vertices.size() + mesh.triangles.size()) ||
      surface_facing(mesh.vertices, mesh.triangles) != Facing::Negative) {
    return ref;
  }
  turned = mesh.triangles;
  reverse_winding(turned);
  return MeshRef{mesh.vertices, turned};
}

ItemMeshEntry boolean_entry(Walk& walk, const Entity& item) {
  const Args args(item);
  const auto first_id = args.require_reference(1);
  if (!first_id) return ItemMeshEntry{};
  const auto first_entity = walk.bctx.table.find(*first_id);
  if (!first_entity) return ItemMeshEntry{};
  const ItemMeshEntry first = item_entry(walk, *first_entity);
  if (first.cut) return cut_entry(first.height + 1);
  if (!first.mesh) return ItemMeshEntry{nullptr, first.height + 1, false};
  ItemMeshEntry kept{first.mesh, first.height + 1, false};

  const auto second_id = args.opt_reference(2);
  if (!second_id || !*second_id) return kept;
  const auto second_entity = walk.bctx.table.find(**second_id);
  if (!second_entity) return kept;
  const std::string_view type = walk.bctx.table.type_upper(second_entity->type());
  const Ctx& ctx = walk.bctx.ctx;
  SharedMesh second;
  unsigned height = kept.height;
  if (type == "IFCPOLYGONALBOUNDEDHALFSPACE") {
    second = taken(ctx, tessellate_polygonal_bounded_half_space(ctx, walk.bctx.decode_cache, *second_entity,
                                                                first.mesh->vertices));
  } else if (type == "IFCHALFSPACESOLID") {
    second = taken(ctx, tessellate_half_space(ctx, *second_entity, first.mesh->vertices));
  } else {
    const ItemMeshEntry entry = item_entry(walk, *second_entity);
    if (entry.cut) return cut_entry(entry.height + 1);
    second = entry.mesh;
    height = std::max(height, entry.height + 1);
  }
  kept.height = height;
  if (!second) return kept;
  std::vector<core::Triangle> first_turned, second_turned;
  const MeshRef first_ref = outward(ctx, *first.mesh, first_turned);
  const MeshRef second_ref = outward(ctx, *second, second_turned);
  auto result = boolean_op(boolean_code(args), first_ref, second_ref, boolean_tolerance(walk.bctx.length_factor),
                           ctx.budget);
  if (!result) return kept;
  return ItemMeshEntry{taken(ctx, std::move(*result)), height, false};
}

// The item's own mesh, its operands built through the walk.
ItemMeshEntry build_entry(Walk& walk, const Entity& item, Kind kind) {
  BuildContext& bctx = walk.bctx;
  const Ctx& ctx = bctx.ctx;
  const Args args(item);
  const std::uint32_t id = item.id();
  switch (kind) {
    case Kind::Block: {
      const auto x = args.require_real(1);
      const auto y = args.require_real(2);
      const auto z = args.require_real(3);
      if (!x || !y || !z) return {};
      return {primitive(ctx, args, tessellate_axis_aligned_box(core::Point3{0, 0, 0}, *x, *y, *z))};
    }
    case Kind::Sphere: {
      const auto r = args.require_real(1);
      if (!r) return {};
      return {primitive(ctx, args, tessellate_sphere(*r))};
    }
    case Kind::Cylinder: {
      const auto h = args.require_real(1);
      const auto r = args.require_real(2);
      if (!h || !r) return {};
      return {primitive(ctx, args, tessellate_circle_extrusion(*r, *h))};
    }
    case Kind::Cone: {
      const auto h = args.require_real(1);
      const auto r = args.require_real(2);
      if (!h || !r) return {};
      return {primitive(ctx, args, tessellate_cone(*r, *h))};
    }
    case Kind::Pyramid: {
      const auto x = args.require_real(1);
      const auto y = args.require_real(2);
      const auto h = args.require_real(3);
      if (!x || !y || !h) return {};
      return {primitive(ctx, args, tessellate_rectangular_pyramid(*x, *y, *h))};
    }
    case Kind::BoundingBox: {
      const auto corner_id = args.require_reference(0);
      if (!corner_id) return {};
      const auto corner = decode_cartesian_point(ctx, *corner_id);
      const auto x = args.require_real(1);
      const auto y = args.require_real(2);
      const auto z = args.require_real(3);
      if (!corner || !x || !y || !z) return {};
      LocalMesh box = tessellate_axis_aligned_box(core::Point3{corner->x, corner->y, corner->z}, *x, *y, *z);
      if (box.vertices.empty()) ctx.leave_out(core::kCoordinatesOutOfRange);
      return {taken(ctx, std::move(box))};
    }
    case Kind::CsgSolid: {
      const auto root = args.require_reference(0);
      if (!root) return {};
      ItemMeshEntry entry = operand_entry(walk, *root);
      entry.height = std::min(entry.height + 1, kMaxOperandDepth + 1);
      return entry;
    }
    case Kind::Boolean:
      return boolean_entry(walk, item);
    case Kind::Extrusion:
      return {share(tessellate_extruded_area_solid(ctx, bctx.decode_cache, id))};
    case Kind::Revolution:
      return {share(tessellate_revolved_area_solid(ctx, bctx.decode_cache, id))};
    case Kind::SweptDisk:
      return {share(tessellate_swept_disk(ctx, bctx.decode_cache, id))};
    case Kind::DirectrixSweep:
      return {share(tessellate_directrix_sweep(bctx, item))};
    case Kind::Brep: {
      const auto outer = args.require_reference(0);
      if (!outer) return {};
      auto faces = decode_shell_faces(ctx, *outer, bctx.surface_budget);
      if (!faces) return {};
      LocalMesh mesh;
      append_brep_faces(ctx, mesh, std::move(*faces), bctx.surface_budget);
      return {taken(ctx, std::move(mesh))};
    }
    case Kind::FaceBasedSurfaceModel: {
      auto faces = decode_face_based_surface_model(ctx, id, bctx.surface_budget);
      if (!faces) return {};
      LocalMesh mesh;
      append_brep_faces(ctx, mesh, std::move(*faces));
      return {taken(ctx, std::move(mesh))};
    }
    case Kind::ShellBasedSurfaceModel: {
      const auto shells = args.opt_list_reference(0);
      if (!shells || !*shells) return {};
      LocalMesh mesh;
      for (const std::uint32_t shell : **shells) {
        auto faces = decode_shell_faces(ctx, shell, bctx.surface_budget);
        if (faces) append_brep_faces(ctx, mesh, std::move(*faces), bctx.surface_budget);
      }
      return {taken(ctx, std::move(mesh))};
    }
    case Kind::PolygonalFaceSet: {
      const auto set = decode_polygonal_face_set(ctx, id);
      if (!set) return {};
      return {taken(ctx, polygonal_face_set_to_mesh(*set))};
    }
    case Kind::TriangulatedFaceSet: {
      const auto set = decode_triangulated_face_set(ctx, id);
      if (!set || !ctx.take_bytes(core::mesh_bytes(set->coordinates.size(), set->triangles.size()))) return {};
      return {share(triangulated_face_set_to_mesh(*set))};
    }
    case Kind::TrimmedSurface:
      return {taken(ctx, trimmed_surface(ctx, args))};
    case Kind::SectionedSolid:
      return {share(loft_sectioned_solid(bctx, item))};
    case Kind::TaperedExtrusion:
      return {share(tessellate_extruded_area_solid_tapered(ctx, bctx.decode_cache, id))};
    case Kind::TaperedRevolution:
      return {share(tessellate_revolved_area_solid_tapered(ctx, bctx.decode_cache, id))};
    default:
      return {};
  }
}

ItemMeshEntry item_entry(Walk& walk, const Entity& item) {
  const std::uint32_t id = item.id();
  const unsigned depth = static_cast<unsigned>(walk.path.size()) + 1;
  ItemMeshMemo& memo = walk.bctx.item_meshes;
  if (const ItemMeshEntry* hit = memo.find(id)) {
    // A height known to fit from the top may still not fit below this many levels.
    if (depth - 1 + hit->height > kMaxOperandDepth) return cut_entry(hit->height);
    if (!hit->cut) {
      if (draws(*hit)) {
        walk.bctx.ctx.fall_back(hit->fell_back);
      } else {
        walk.bctx.ctx.leave_out(hit->left_out);
      }
      return *hit;
    }
  }
  // An item met again on its own path: the chain never ends.
  if (std::find(walk.path.begin(), walk.path.end(), id) != walk.path.end()) return cut_entry(kMaxOperandDepth + 1);
  if (depth > kMaxOperandDepth) return cut_entry(1);
  const Kind kind = kind_of(item);
  walk.path.push_back(id);
  // The bound this item meets is its own: what an operand built before it met does not count,
  // nor what this one met when it draws after all.
  std::string_view& reason = walk.bctx.left_out_reason;
  const std::string_view outer = std::exchange(reason, std::string_view());
  std::string_view& otherwise = walk.bctx.fell_back_reason;
  const std::string_view outer_otherwise = std::exchange(otherwise, std::string_view());
  ItemMeshEntry entry = build_entry(walk, item, kind);
  if (!draws(entry) && entry.left_out.empty()) entry.left_out = reason;
  if (draws(entry)) entry.fell_back = otherwise;
  reason = draws(entry) || entry.left_out.empty() ? outer : entry.left_out;
  otherwise = outer_otherwise.empty() ? entry.fell_back : outer_otherwise;
  walk.path.pop_back();
  // What was built is work whether the mesh is kept or only an operand: a boolean's operands
  // rebuilt under many items would otherwise be free.
  if (entry.mesh) {
    walk.bctx.ctx.take_work(
        core::times(entry.mesh->vertices.size() + entry.mesh->triangles.size(), core::kWorkPerMeshItem));
  }
  // A top-level item without operands is mostly listed once, by one representation, and
  // keeping its mesh would only double the memory of the model: it is kept once it is built a
  // second time, so that an item listed thousands of times is built twice. A failure costs
  // nothing to keep, and is kept at once.
  if (depth > 1 || has_operands(kind) || !entry.mesh || memo.built_before(id)) memo.store(id, entry);
  return entry;
}

// The mesh of a top-level item, shared with the memo where it is kept there; none, with the
// report's words in `left_out` when a bound is the cause, when it yields nothing. When it draws,
// `left_out` gets the words for a bound that had part of it drawn otherwise, if one did.
SharedMesh top_level_mesh(BuildContext& bctx, const Entity& item, std::string_view* left_out = nullptr) {
  Walk walk{bctx, {}};
  bctx.left_out_reason = {};
  bctx.fell_back_reason = {};
  ItemMeshEntry entry = item_entry(walk, item);
  bctx.left_out_reason = {};
  bctx.fell_back_reason = {};
  if (left_out) *left_out = entry.cut || !draws(entry) ? entry.left_out : entry.fell_back;
  return entry.cut ? nullptr : std::move(entry.mesh);
}

bool is_curve_member(std::string_view upper) {
  static constexpr std::string_view kCurves[] = {
      "IFCCIRCLE",           "IFCELLIPSE",         "IFCPOLYLINE",          "IFCTRIMMEDCURVE",
      "IFCBSPLINECURVE",     "IFCBSPLINECURVEWITHKNOTS", "IFCCOMPOSITECURVE", "IFCINDEXEDPOLYCURVE",
      "IFCOFFSETCURVE2D",    "IFCOFFSETCURVE3D",
  };
  return std::find(std::begin(kCurves), std::end(kCurves), upper) != std::end(kCurves);
}

core::Polyline placed_polyline(const std::vector<Vec3>& points, const core::Matrix4& node_matrix) {
  core::Polyline line;
  line.points.reserve(points.size());
  for (const Vec3& p : points) line.points.push_back(place_local(node_matrix, core::Point3{p.x, p.y, p.z}));
  return line;
}

// The members of a curve type of an IfcGeometricSet or IfcGeometricCurveSet, at
// bctx.walks.ids, the set's list walked on first use.
WalkRange curve_set_members(BuildContext& bctx, const Entity& set) {
  RepresentationWalks& walks = bctx.walks;
  const auto [it, added] = walks.curve_sets.try_emplace(set.id());
  if (!added) return it->second;
  const auto first = static_cast<std::uint32_t>(walks.ids.size());
  for (const std::uint32_t member : lenient_references(Args(set), 0).value_or(RefList())) {
    ++walks.looked_up;
    const auto e = bctx.table.find(member);
    if (e && is_curve_member(bctx.table.type_upper(e->type()))) walks.ids.push_back(member);
  }
  it->second = WalkRange{first, static_cast<std::uint32_t>(walks.ids.size() - first)};
  return it->second;
}

void curve_members(BuildContext& bctx, const Entity& set, const core::Matrix4& node_matrix,
                   std::vector<core::IfcGeometry>& out) {
  const WalkRange members = curve_set_members(bctx, set);
  for (std::uint32_t k = 0; k < members.count; ++k) {
    if (bctx.ctx.budget_passed()) return;
    const std::uint32_t member = bctx.walks.ids[members.first + k];
    const auto points = decode_directrix_polyline(bctx.ctx, bctx.decode_cache, member);
    if (!points) note_left_out(bctx, points.error().left_out());
    if (!points || points->size() < 2) continue;
    out.emplace_back(placed_polyline(*points, node_matrix));
  }
}

ItemDraw draw_of(Kind kind) {
  switch (kind) {
    case Kind::Polyline: return ItemDraw::Polyline;
    case Kind::MappedItem: return ItemDraw::MappedItem;
    case Kind::GeometricSet: return ItemDraw::CurveSet;
    default: return ItemDraw::Mesh;
  }
}

}  // namespace

std::optional<core::Mesh> place_local_mesh(const LocalMesh& mesh, const core::Matrix4& node_matrix,
                                           const std::optional<core::Rgba>& color) {
  core::Mesh placed;
  placed.color = color;
  const std::size_t n = mesh.vertices.size();
  placed.triangles.reserve(mesh.triangles.size());
  for (const core::Triangle& t : mesh.triangles) {
    if (t.indices[0] < n && t.indices[1] < n && t.indices[2] < n) placed.triangles.push_back(t);
  }
  if (placed.triangles.empty()) return std::nullopt;
  placed.vertices.reserve(n);
  for (const core::Point3& p : mesh.vertices) placed.vertices.push_back(place_local(node_matrix, p));
  return placed;
}

std::optional<core::Mesh> place_local_mesh(LocalMesh&& mesh, const core::Matrix4& node_matrix,
                                           const std::optional<core::Rgba>& color) {
  const std::size_t n = mesh.vertices.size();
  std::erase_if(mesh.triangles, [n](const core::Triangle& t) {
    return !(t.indices[0] < n && t.indices[1] < n && t.indices[2] < n);
  });
  if (mesh.triangles.empty()) return std::nullopt;
  for (core::Point3& p : mesh.vertices) p = place_local(node_matrix, p);
  core::Mesh placed;
  placed.color = color;
  placed.vertices = std::move(mesh.vertices);
  placed.triangles = std::move(mesh.triangles);
  return placed;
}

std::optional<LocalMesh> tessellate_representation_item(BuildContext& bctx, const Entity& item,
                                                        std::string_view* left_out) {
  SharedMesh mesh = top_level_mesh(bctx, item, left_out);
  if (!mesh) return std::nullopt;
  // Built for this call alone, and mutable (share): handed over rather than copied.
  if (mesh.use_count() == 1) return std::move(const_cast<LocalMesh&>(*mesh));
  return *mesh;
}

WalkRange walk_representation_items(BuildContext& bctx, const Entity& representation) {
  RepresentationWalks& walks = bctx.walks;
  const auto first = static_cast<std::uint32_t>(walks.items.size());
  for (const std::uint32_t item_id : lenient_references(Args(representation), 3).value_or(RefList())) {
    ++walks.looked_up;
    const auto item = bctx.table.find(item_id);
    if (!item) continue;
    const Kind kind = kind_of(*item);
    if (kind == Kind::Other) continue;
    if (kind == Kind::GeometricSet && curve_set_members(bctx, *item).count == 0) continue;
    walks.items.push_back(WalkedItem{item_id, draw_of(kind)});
  }
  return WalkRange{first, static_cast<std::uint32_t>(walks.items.size() - first)};
}

RepresentationWalk& walk_representation(BuildContext& bctx, std::uint32_t representation) {
  const auto [it, added] = bctx.walks.representations.try_emplace(representation);
  if (!added) return it->second;
  if (const auto rep = bctx.table.find(representation)) it->second.items = walk_representation_items(bctx, *rep);
  return it->second;
}

void process_representation_items(BuildContext& bctx, WalkRange items, const core::Matrix4& node_matrix,
                                  const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out) {
  for (std::uint32_t k = 0; k < items.count; ++k) {
    // A file the budget refuses is not drawn further.
    if (bctx.ctx.budget_passed()) return;
    const WalkedItem walked = bctx.walks.items[items.first + k];
    const std::uint32_t item_id = walked.id;
    const auto item = bctx.table.find(item_id);
    if (!item) continue;
    switch (walked.draw) {
      case ItemDraw::Polyline: {
        const auto points = decode_polyline(bctx.ctx, item_id);
        if (points && points->size() >= 2) out.emplace_back(placed_polyline(*points, node_matrix));
        break;
      }
      case ItemDraw::MappedItem:
        instance_mapped_item(bctx, *item, node_matrix, fallback, out);
        break;
      case ItemDraw::CurveSet:
        curve_members(bctx, *item, node_matrix, out);
        break;
      case ItemDraw::Mesh: {
        std::string_view left_out;
        const SharedMesh mesh = top_level_mesh(bctx, *item, &left_out);
        if (!mesh) {
          note_left_out(bctx, left_out);
          break;
        }
        // A mesh the memo keeps (a boolean's, an operand's) stays there: the node's copy is
        // taken again. Any other was taken when it was built and goes to the node alone.
        const ItemMeshEntry* kept = bctx.item_meshes.find(item_id);
        if (kept && kept->mesh == mesh &&
            !bctx.ctx.take_bytes(core::mesh_bytes(mesh->vertices.size(), mesh->triangles.size()))) {
          break;
        }
        // Placing is a pass over the mesh, however often the item is placed.
        if (!bctx.ctx.take_work(core::times(mesh->vertices.size() + mesh->triangles.size(), core::kWorkPerMeshItem))) {
          break;
        }
        std::optional<core::Rgba> color = fallback;
        if (const auto it = bctx.item_colors.find(item_id); it != bctx.item_colors.end()) color = it->second;
        const bool drew = !mesh->triangles.empty();
        std::optional<core::Mesh> placed;
        if (mesh.use_count() == 1) {
          // Built for this item alone, and mutable (share): placed where it lies rather than
          // copied, which would hold a large mesh twice at once.
          placed = place_local_mesh(std::move(const_cast<LocalMesh&>(*mesh)), node_matrix, color);
        } else {
          placed = place_local_mesh(*mesh, node_matrix, color);
        }
        // Placed, a drawn item may still name a part a bound had drawn otherwise.
        if (!placed || drew) note_left_out(bctx, left_out);
        if (placed) out.emplace_back(std::move(*placed));
        break;
      }
    }
  }
}

void process_representation_items(BuildContext& bctx, std::uint32_t representation, const core::Matrix4& node_matrix,
                                  const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out) {
  process_representation_items(bctx, walk_representation(bctx, representation).items, node_matrix, fallback, out);
}

}  // namespace brelo::ifc
