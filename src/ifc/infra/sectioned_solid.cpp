#include "ifc/infra/sectioned_solid.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/context/linear_placement.hpp"
#include "ifc/decode/profiles.hpp"

namespace brelo::ifc {

namespace {

// DistanceAlong of a position given as an IfcAxis2PlacementLinear on an
// IfcPointByDistanceExpression; 0 for any other position.
double distance_of(const EntityTable& table, std::uint32_t position) {
  const auto axis = table.find(position);
  if (!axis || !table.is(*axis, "IfcAxis2PlacementLinear")) return 0.0;
  const auto location = Args(*axis).opt_reference(0).value_or(std::nullopt);
  const auto point = location ? table.find(*location) : std::nullopt;
  if (!point || !table.is(*point, "IfcPointByDistanceExpression")) return 0.0;
  return Args(*point).opt_real(0).value_or(std::nullopt).value_or(0.0);
}

// Twice the signed area of a ring; positive counter-clockwise.
double twice_area(const Ring& ring) {
  double sum = 0.0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    sum += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
  }
  return sum;
}

// Twice the signed area of the triangle (a, b, c) of a section ring, in its own plane.
double twice_area(const Ring& ring, const core::Triangle& t) {
  const Vec2 a = ring[t.indices[0]];
  const Vec2 b = ring[t.indices[1]];
  const Vec2 c = ring[t.indices[2]];
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The triangles of one cap as indices into its ring, found in the section's own plane: a
// section stands upright, and seen from above it is a line.
std::vector<core::Triangle> triangulate_cap(const Ring& section) {
  std::vector<core::Point3> flat;
  flat.reserve(section.size());
  for (const Vec2& p : section) flat.push_back({p.x, p.y, 0.0});
  if (auto t = core::triangulate_with_holes(flat, {})) return std::move(t->triangles);
  return {};
}

// The instance whose horizontal segments a directrix follows: a horizontal layout itself, the
// base of a gradient curve (whatever nests segments under it, else the layout it stands
// for), or a curve of an alignment's representation; none for anything else.
std::optional<std::uint32_t> directrix_layout(AlignmentCache& cache, std::uint32_t directrix) {
  const EntityTable& table = *cache.ctx().entities;
  const auto e = table.find(directrix);
  if (!e) return std::nullopt;
  const std::string_view type = table.type_upper(e->type());
  if (type == "IFCALIGNMENTHORIZONTAL") return directrix;
  if (type == "IFCGRADIENTCURVE") {
    const auto base = Args(*e).opt_reference(2);
    if (!base || !*base) return std::nullopt;
    if (!cache.horizontal_segments(**base).empty()) return **base;
    return cache.horizontal_layout_of(**base);
  }
  return cache.horizontal_layout_of(directrix);
}

// A ring's place: a section's distance along the directrix, or one between two sections.
struct Station {
  double distance;
  std::size_t section;
  // The share of the next section in the ring.
  double next_share;
};

// Where a ring stands on the directrix, which way the directrix runs there, and what it is
// made of.
struct Frame {
  Vec2 origin;
  Vec2 tangent;
  double z;
  std::size_t section;
  double next_share;
};

// Lofts part `part` of every section into `mesh`: a ring at each frame, the sides between
// consecutive rings, then the two caps.
void loft_part(LocalMesh& mesh, const std::vector<std::vector<Ring>>& sections_rings, std::size_t part,
               const std::vector<Frame>& frames) {
  const std::size_t count = sections_rings.size();
  const std::size_t ring_size = sections_rings.front()[part].size();
  const std::size_t first = mesh.vertices.size();
  const std::size_t first_triangle = mesh.triangles.size();
  for (const Frame& f : frames) {
    const Ring& ring = sections_rings[f.section][part];
    const Ring& next = sections_rings[std::min(f.section + 1, count - 1)][part];
    for (std::size_t q = 0; q < ring_size; ++q) {
      const Vec2 p = f.next_share == 0.0 ? ring[q] : ring[q] + (next[q] - ring[q]) * f.next_share;
      // Profile x to the left of the directrix, profile y up.
      mesh.vertices.push_back({f.origin.x - p.x * f.tangent.y, f.origin.y + p.x * f.tangent.x, f.z + p.y});
    }
  }
  const std::size_t ring_count = frames.size();
  const auto index = [&](std::size_t j, std::size_t q) { return static_cast<std::uint32_t>(first + j * ring_size + q); };
  for (std::size_t j = 0; j + 1 < ring_count; ++j) {
    for (std::size_t q = 0; q < ring_size; ++q) {
      const std::size_t next = q + 1 == ring_size ? 0 : q + 1;
      mesh.triangles.push_back({{index(j, q), index(j, next), index(j + 1, next)}});
      mesh.triangles.push_back({{index(j, q), index(j + 1, next), index(j + 1, q)}});
    }
  }

  // Caps are wound like the sides, so that the mesh stays closed and wound one way: the
  // sides face outward when a section ring runs counter-clockwise in its own plane (whose
  // normal points forward along the directrix), and then the start cap faces back and the end
  // cap forward. Each cap triangle is oriented by its sense in the section's plane.
  const auto add_cap = [&](const Ring& ring, std::size_t j, bool start) {
    const double ring_sense = twice_area(ring);
    const std::uint32_t base = index(j, 0);
    for (const core::Triangle& t : triangulate_cap(ring)) {
      const double sense = twice_area(ring, t);
      bool reverse = start;
      if (sense != 0.0 && ring_sense != 0.0) reverse = ((sense > 0.0) == (ring_sense > 0.0)) == start;
      const auto [a, b, c] = t.indices;
      if (reverse) mesh.triangles.push_back({{a + base, c + base, b + base}});
      else mesh.triangles.push_back({{a + base, b + base, c + base}});
    }
  };
  add_cap(sections_rings.front()[part], 0, true);
  add_cap(sections_rings.back()[part], ring_count - 1, false);
  // A clockwise section turns everything inward; a solid faces outward whichever way its
  // profiles run, or it could not take part in a boolean.
  if (twice_area(sections_rings.front()[part]) < 0.0) {
    reverse_winding(std::span(mesh.triangles).subspan(first_triangle));
  }
}

}  // namespace

std::optional<LocalMesh> loft_sectioned_solid(BuildContext& bctx, const Entity& item) {
  const Args args(item);
  const auto directrix = args.opt_reference(0);
  const auto sections = args.opt_list_reference(1);
  const auto positions = args.opt_list_reference(2);
  if (!directrix || !*directrix || !sections || !*sections || !positions || !*positions) return std::nullopt;
  const std::size_t count = (*sections)->size();
  if (count < 2 || (*positions)->size() != count) return std::nullopt;

  // The outer ring of every part of every section. Part k of one section is lofted to part
  // k of the next, so every section must have as many parts, and part k as many points.
  std::vector<std::vector<Ring>> sections_rings;
  sections_rings.reserve(count);
  for (const std::uint32_t section : **sections) {
    const auto profile = decode_profile_def(bctx.ctx, bctx.decode_cache, section);
    if (!profile) return std::nullopt;
    const std::span<const ProfileDef> parts = profile_parts(*profile);
    if (!sections_rings.empty() && parts.size() != sections_rings.front().size()) return std::nullopt;
    std::vector<Ring> rings;
    rings.reserve(parts.size());
    for (const ProfileDef& part : parts) {
      Ring outer = profile_def_to_outlines(part).outer;
      // A ring written closed repeats its first point; lofted, the copy is a side of no width.
      if (outer.size() >= 2 && outer.front() == outer.back()) outer.pop_back();
      if (outer.size() < 3 || (!sections_rings.empty() && outer.size() != sections_rings.front()[rings.size()].size())) {
        return std::nullopt;
      }
      rings.push_back(std::move(outer));
    }
    sections_rings.push_back(std::move(rings));
  }

  AlignmentCache& cache = bctx.alignments;
  const auto layout = directrix_layout(cache, **directrix);
  if (!layout) return std::nullopt;
  const std::vector<HorizontalSegment>& segments = cache.horizontal_segments(*layout);
  if (segments.empty()) return std::nullopt;
  double total = 0.0;
  for (const HorizontalSegment& s : segments) total += s.length;
  // A gradient or reference curve is the directrix in three dimensions: its heights are the
  // alignment's vertical layout.
  const std::string_view directrix_type = bctx.table.type_upper(bctx.table.find(**directrix)->type());
  const bool with_heights = directrix_type == "IFCGRADIENTCURVE" || directrix_type == "IFCSEGMENTEDREFERENCECURVE";

  // The sections at their distances, and between two of them a ring at every station where
  // the directrix is sampled, its points interpolated linearly from the two: the solid follows
  // the curve between its sections as the drawn centreline does, not the chord.
  std::vector<double> sampled;
  double from = 0.0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const std::size_t n = cache.samples(*layout, k).size();
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = k == 0 ? 0 : 1; i < n; ++i) {
      sampled.push_back(from + (static_cast<double>(i) / last) * segments[k].length);
    }
    from += segments[k].length;
  }
  std::vector<Station> stations;
  std::vector<double> distances(count);
  for (std::size_t j = 0; j < count; ++j) {
    distances[j] = std::min(total, std::max(0.0, distance_of(bctx.table, (**positions)[j])));
  }
  // Sections run forward along the directrix; rings between sections that run back would
  // cover ground already covered, so each sample station serves at most once and the rings
  // stay as many as the samples of the directrix.
  double covered = -std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < count; ++j) {
    stations.push_back({distances[j], j, 0.0});
    if (j + 1 == count) break;
    const double a = distances[j];
    const double b = distances[j + 1];
    if (!(b - a > 2e-6) || !(b > covered)) continue;
    for (auto it = std::upper_bound(sampled.begin(), sampled.end(), std::max(a, covered) + 1e-6);
         it != sampled.end() && *it < b - 1e-6; ++it) {
      stations.push_back({*it, j, (*it - a) / (b - a)});
    }
    covered = b;
  }

  std::vector<Frame> frames;
  frames.reserve(stations.size());
  LayoutTracer directrix_points(cache, *layout);
  for (const Station& station : stations) {
    const PlanPoint at = *directrix_points.at(station.distance);
    frames.push_back({at.position, at.tangent, with_heights ? z_along_pub(cache, *layout, station.distance) : 0.0,
                      station.section, station.next_share});
  }
  LocalMesh mesh;
  // One reservation for all parts: reserving per part would copy the mesh once for each.
  std::size_t ring_points = 0;
  for (const Ring& ring : sections_rings.front()) ring_points += ring.size();
  if (ring_points <= std::numeric_limits<std::uint32_t>::max() / std::max<std::size_t>(frames.size(), 1)) {
    mesh.vertices.reserve(ring_points * frames.size());
  }
  for (std::size_t part = 0; part < sections_rings.front().size(); ++part) loft_part(mesh, sections_rings, part, frames);
  return mesh;
}

}  // namespace brelo::ifc
