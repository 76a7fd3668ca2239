#include "ifc/geometry/tapered.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/decode/profiles.hpp"
#include "ifc/geometry/primitives.hpp"
#include "ifc/geometry/rings.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

// A copy of the ring without its closing copy of the first point.
Ring opened(const Ring& ring) {
  const std::span<const Vec2> open = open_ring(ring);
  return Ring(open.begin(), open.end());
}

// One part of a profile as open rings, the outer ring first; rings of fewer than 3 points
// bound nothing and are left out. Empty when the outer ring is one of them.
std::vector<Ring> section_rings(const ProfileDef& part, bool with_holes) {
  const Outlines outlines = profile_def_to_outlines(part);
  std::vector<Ring> rings;
  Ring outer = opened(outlines.outer);
  if (outer.size() < 3) return rings;
  rings.push_back(std::move(outer));
  if (!with_holes) return rings;
  for (const Ring& hole : outlines.holes) {
    Ring ring = opened(hole);
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  return rings;
}

// The pairs of start and end rings of every part, or none when the two profiles do not
// correspond point for point: as many parts, as many rings per part, as many points per ring.
struct Section {
  std::vector<Ring> start;
  std::vector<Ring> end;
};

std::optional<std::vector<Section>> corresponding_sections(const ProfileDef& start, const ProfileDef& end,
                                                           bool with_holes) {
  const std::span<const ProfileDef> starts = profile_parts(start), ends = profile_parts(end);
  if (starts.size() != ends.size()) return std::nullopt;
  std::vector<Section> sections;
  sections.reserve(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    Section s{section_rings(starts[k], with_holes), section_rings(ends[k], with_holes)};
    if (s.start.empty() || s.start.size() != s.end.size()) return std::nullopt;
    for (std::size_t r = 0; r < s.start.size(); ++r) {
      if (s.start[r].size() != s.end[r].size()) return std::nullopt;
    }
    sections.push_back(std::move(s));
  }
  return sections;
}

// Vertices and triangles a section adds, or none past 32-bit vertex numbers.
bool fits(std::size_t vertices_so_far, std::size_t more) {
  return more <= std::numeric_limits<std::uint32_t>::max() - vertices_so_far;
}

// One part of the tapered extrusion from z = 0 to z = h, appended to `mesh`; false when a cap
// cannot be triangulated, the mesh would outgrow 32-bit vertex numbers or the file's budget
// refuses it.
bool append_frustum(const Ctx& ctx, LocalMesh& mesh, const Section& s, double h) {
  const auto bottom = counter_clockwise_cap(s.start);
  const auto top = counter_clockwise_cap(s.end);
  if (!bottom || !top) return false;
  std::size_t points = 0;
  for (const Ring& ring : s.start) points += ring.size();
  if (!fits(mesh.vertices.size(), 4 * points)) return false;
  if (!ctx.take_bytes(core::mesh_bytes(4 * points, bottom->size() + top->size() + 2 * points))) return false;

  // Caps: the bottom faces −z, the top +z. Their vertices are not shared with the walls.
  auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const Ring& ring : s.start) {
    for (const Vec2& p : ring) mesh.vertices.push_back({p.x, p.y, 0.0});
  }
  for (const core::Triangle& t : *bottom) {
    mesh.triangles.push_back({{base + t.indices[0], base + t.indices[2], base + t.indices[1]}});
  }
  base = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const Ring& ring : s.end) {
    for (const Vec2& p : ring) mesh.vertices.push_back({p.x, p.y, h});
  }
  for (const core::Triangle& t : *top) {
    mesh.triangles.push_back({{base + t.indices[0], base + t.indices[1], base + t.indices[2]}});
  }

  // Walls: the outer ring faces away from its inside, holes towards theirs, whichever way the
  // start ring runs.
  for (std::size_t r = 0; r < s.start.size(); ++r) append_walls(mesh, s.start[r], s.end[r], r == 0, h);
  return true;
}

// EndSweptArea (attribute 4), or none when it cannot be read: the solid is then drawn
// untapered rather than lost.
std::optional<ProfileDef> end_swept_area(const Ctx& ctx, DecodeCache& cache, const Args& args) {
  const auto ref = args.require_reference(4);
  if (!ref) return std::nullopt;
  auto profile = decode_profile_def(ctx, cache, *ref);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

}  // namespace

// g++ 12 at -O2 reports the profile moved into the result as possibly uninitialised: a false
// alarm about the variant's inactive members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Decoded<ExtrudedAreaSolidTapered> decode_extruded_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                     std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcExtrudedAreaSolidTapered"}));
  const Args args(e);
  ExtrudedAreaSolid solid = BRELO_TRY(decode_extruded_area_solid_attributes(ctx, cache, args));
  return ExtrudedAreaSolidTapered{std::move(solid), end_swept_area(ctx, cache, args)};
}

Decoded<RevolvedAreaSolidTapered> decode_revolved_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                     std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcRevolvedAreaSolidTapered"}));
  const Args args(e);
  RevolvedAreaSolid solid = BRELO_TRY(decode_revolved_area_solid_attributes(ctx, cache, args));
  return RevolvedAreaSolidTapered{std::move(solid), end_swept_area(ctx, cache, args)};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

LocalMesh tapered_extrusion_mesh(const Ctx& ctx, const ExtrudedAreaSolidTapered& tapered) {
  const ExtrudedAreaSolid& solid = tapered.solid;
  if (!tapered.end_swept_area || !std::isfinite(solid.depth)) return extrusion_mesh(ctx, solid);
  const auto sections = corresponding_sections(solid.swept_area, *tapered.end_swept_area, true);
  if (!sections) return extrusion_mesh(ctx, solid);
  const double h = std::max(solid.depth, 0.0);
  LocalMesh mesh;
  for (const Section& s : *sections) {
    if (!append_frustum(ctx, mesh, s, h)) return extrusion_mesh(ctx, solid);
  }
  // The end profile stands in the plane the start's is carried to along the direction, so
  // the same shear as the untapered extrusion's takes z to the direction.
  place_extrusion(ctx, mesh, solid);
  return mesh;
}

LocalMesh tapered_revolution_mesh(const Ctx& ctx, const RevolvedAreaSolidTapered& tapered) {
  const RevolvedAreaSolid& solid = tapered.solid;
  if (!tapered.end_swept_area || !std::isfinite(solid.angle)) return revolution_mesh(ctx, solid);
  // Profiles whose holes do not correspond are tapered by their outer rings alone, as
  // revolutions were before they turned holes: the taper is kept, the hole is lost.
  auto sections = corresponding_sections(solid.swept_area, *tapered.end_swept_area, true);
  if (!sections) sections = corresponding_sections(solid.swept_area, *tapered.end_swept_area, false);
  if (!sections) return revolution_mesh(ctx, solid);

  // The same steps as the untapered revolution. A whole turn does not come back to its start
  // profile, so it keeps its two caps like a partial one.
  const double two_pi = 2.0 * std::numbers::pi;
  const double angle = solid.angle;
  const double step = (full_turn(angle) ? std::copysign(two_pi, angle) : angle) / kRevolutionSteps;
  const RevolutionAxis axis = revolution_axis(solid);

  LocalMesh mesh;
  for (Section& s : *sections) {
    // A hole runs against the outer ring so that the bands face into it; its end ring is
    // turned with its start ring so that their points still correspond.
    for (std::size_t r = 1; r < s.start.size(); ++r) {
      if (!runs_like(s.start[r], s.start.front())) continue;
      std::reverse(s.start[r].begin(), s.start[r].end());
      std::reverse(s.end[r].begin(), s.end[r].end());
    }
    const auto start_cap = profile_cap(s.start);
    const auto end_cap = profile_cap(s.end);
    if (!start_cap || !end_cap) return revolution_mesh(ctx, solid);
    const auto part = turned_part(ctx, s.start, s.end, axis, step, false, *start_cap, *end_cap);
    if (!part || !fits(mesh.vertices.size(), part->vertices.size())) return revolution_mesh(ctx, solid);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), part->vertices.begin(), part->vertices.end());
    for (const core::Triangle& t : part->triangles) {
      mesh.triangles.push_back({{t.indices[0] + base, t.indices[1] + base, t.indices[2] + base}});
    }
  }
  return mesh;
}

std::optional<LocalMesh> tessellate_extruded_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                std::uint32_t id) {
  const auto solid = decode_extruded_area_solid_tapered(ctx, cache, id);
  if (!solid) return std::nullopt;
  return tapered_extrusion_mesh(ctx, *solid);
}

std::optional<LocalMesh> tessellate_revolved_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                std::uint32_t id) {
  const auto solid = decode_revolved_area_solid_tapered(ctx, cache, id);
  if (!solid) return std::nullopt;
  return tapered_revolution_mesh(ctx, *solid);
}

}  // namespace brelo::ifc
