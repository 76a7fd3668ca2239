#include "ifc/infra/sectioned_solid.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "core/budget.hpp"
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

// One part of a section: its outer ring and its holes, each open and of 3 points or more.
struct SectionPart {
  Ring outer;
  std::vector<Ring> holes;
};

using Sections = std::vector<std::vector<SectionPart>>;

// Whether two rings run the same way round; false when either has no area.
bool runs_like(const Ring& a, const Ring& b) {
  const double p = twice_area(a), q = twice_area(b);
  return (p > 0.0 && q > 0.0) || (p < 0.0 && q < 0.0);
}

// Sections `from` … `to` (to > from) of one part, each consecutive two with as many holes of
// as many points each: their holes are lofted through the frames between the two sections'.
struct HoleRun {
  std::size_t from;
  std::size_t to;
  std::size_t from_frame;
  std::size_t to_frame;
  // The holes' rings, hole after hole, from this vertex on.
  std::size_t first_vertex = 0;
};

// The rings a run lofts each of its holes through: one at each of its frames.
std::size_t ring_count(const HoleRun& run) { return run.to_frame - run.from_frame + 1; }

bool same_holes(const SectionPart& a, const SectionPart& b) {
  if (a.holes.empty() || a.holes.size() != b.holes.size()) return false;
  for (std::size_t h = 0; h < a.holes.size(); ++h) {
    if (a.holes[h].size() != b.holes[h].size()) return false;
  }
  return true;
}

// The longest runs of sections of part `part` whose holes correspond, in one pass along them.
std::vector<HoleRun> hole_runs(const Sections& sections, std::size_t part,
                               const std::vector<std::size_t>& section_frames) {
  std::vector<HoleRun> runs;
  for (std::size_t j = 0; j + 1 < sections.size();) {
    std::size_t k = j;
    while (k + 1 < sections.size() && same_holes(sections[k][part], sections[k + 1][part])) ++k;
    if (k > j) runs.push_back({j, k, section_frames[j], section_frames[k]});
    j = k + 1;
  }
  return runs;
}

// Vertices the holes of `runs` take: a ring at every frame of a run for each hole.
std::size_t hole_vertices(const Sections& sections, std::size_t part, const std::vector<HoleRun>& runs) {
  std::size_t total = 0;
  for (const HoleRun& run : runs) {
    for (const Ring& hole : sections[run.from][part].holes) total += ring_count(run) * hole.size();
  }
  return total;
}

// The ring `ring_of(s)` of section s placed at each of `frames`: the ring of the frame's
// section, or one interpolated point for point towards the next section's.
template <typename RingOf>
void push_rings(LocalMesh& mesh, std::span<const Frame> frames, std::size_t count, RingOf ring_of) {
  for (const Frame& f : frames) {
    const Ring& ring = ring_of(f.section);
    // Only a ring between two sections reads the next one: a hole run ends where the next
    // section has other holes.
    const Ring& next = f.next_share == 0.0 ? ring : ring_of(std::min(f.section + 1, count - 1));
    for (std::size_t q = 0; q < ring.size(); ++q) {
      const Vec2 p = f.next_share == 0.0 ? ring[q] : ring[q] + (next[q] - ring[q]) * f.next_share;
      // Profile x to the left of the directrix, profile y up.
      mesh.vertices.push_back({f.origin.x - p.x * f.tangent.y, f.origin.y + p.x * f.tangent.x, f.z + p.y});
    }
  }
}

// The sides between consecutive rings of `ring_count` rings of `ring_size` points from vertex
// `first` on: facing outward when the rings run counter-clockwise in their own planes, whose
// normals point forward along the directrix.
void append_sides(LocalMesh& mesh, std::size_t first, std::size_t ring_count, std::size_t ring_size) {
  const auto index = [&](std::size_t j, std::size_t q) { return static_cast<std::uint32_t>(first + j * ring_size + q); };
  for (std::size_t j = 0; j + 1 < ring_count; ++j) {
    for (std::size_t q = 0; q < ring_size; ++q) {
      const std::size_t next = q + 1 == ring_size ? 0 : q + 1;
      mesh.triangles.push_back({{index(j, q), index(j, next), index(j + 1, next)}});
      mesh.triangles.push_back({{index(j, q), index(j + 1, next), index(j + 1, q)}});
    }
  }
}

// A cap over `outer` and `holes`, found in the section's own plane (a section stands upright,
// and seen from above it is a line), whose ring points laid end to end are the mesh vertices
// `at`. Caps are wound like the sides, so that the mesh stays closed and wound one way: with
// the part's outer ring running by `ring_sense` in its plane, a cap faces back along the
// directrix when `back`, forward otherwise, each triangle oriented by its sense in the plane.
// False, adding nothing, when the holes cannot be triangulated with every point in place.
bool append_cap(LocalMesh& mesh, const Ring& outer, std::span<const Ring> holes, std::span<const std::uint32_t> at,
                double ring_sense, bool back) {
  std::vector<core::Point3> flat;
  flat.reserve(outer.size());
  for (const Vec2& p : outer) flat.push_back({p.x, p.y, 0.0});
  std::vector<std::vector<core::Point3>> flat_holes;
  flat_holes.reserve(holes.size());
  for (const Ring& hole : holes) {
    auto& ring = flat_holes.emplace_back();
    ring.reserve(hole.size());
    for (const Vec2& p : hole) ring.push_back({p.x, p.y, 0.0});
  }
  const auto cap = core::triangulate_with_holes(flat, flat_holes);
  if (!cap) return holes.empty();
  if (!holes.empty() && cap->vertices.size() != at.size()) return false;
  const std::vector<core::Point3>& v = cap->vertices;
  for (const core::Triangle& t : cap->triangles) {
    const auto [a, b, c] = t.indices;
    const double sense = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
    bool reverse = back;
    if (sense != 0.0 && ring_sense != 0.0) reverse = ((sense > 0.0) == (ring_sense > 0.0)) == back;
    if (reverse) mesh.triangles.push_back({{at[a], at[c], at[b]}});
    else mesh.triangles.push_back({{at[a], at[b], at[c]}});
  }
  return true;
}

// Lofts part `part` of every section into `mesh`: its outer ring at each frame, the holes of
// each run at the frames of the run, the sides between consecutive rings, then the caps. A cap
// at either end of the solid takes the holes of a run that reaches it; a run that starts or
// ends between has its holes closed there, facing into them, so that the solid stays closed.
// Each run's holes are turned to run against the outer ring, so that the sides built along
// them face into them.
void loft_part(LocalMesh& mesh, Sections& sections, std::size_t part, const std::vector<Frame>& frames,
               std::vector<HoleRun>& runs) {
  const std::size_t count = sections.size();
  const std::size_t ring_size = sections.front()[part].outer.size();
  const std::size_t first = mesh.vertices.size();
  const std::size_t first_triangle = mesh.triangles.size();
  push_rings(mesh, frames, count, [&](std::size_t s) -> const Ring& { return sections[s][part].outer; });
  for (HoleRun& run : runs) {
    SectionPart& head = sections[run.from][part];
    for (std::size_t h = 0; h < head.holes.size(); ++h) {
      if (!runs_like(head.holes[h], head.outer)) continue;
      for (std::size_t s = run.from; s <= run.to; ++s) {
        Ring& hole = sections[s][part].holes[h];
        std::reverse(hole.begin(), hole.end());
      }
    }
    run.first_vertex = mesh.vertices.size();
    const std::span<const Frame> run_frames = std::span(frames).subspan(run.from_frame, ring_count(run));
    for (std::size_t h = 0; h < head.holes.size(); ++h) {
      push_rings(mesh, run_frames, count, [&](std::size_t s) -> const Ring& { return sections[s][part].holes[h]; });
    }
  }

  append_sides(mesh, first, frames.size(), ring_size);
  for (const HoleRun& run : runs) {
    std::size_t vertex = run.first_vertex;
    for (const Ring& hole : sections[run.from][part].holes) {
      append_sides(mesh, vertex, ring_count(run), hole.size());
      vertex += ring_count(run) * hole.size();
    }
  }

  // The mesh vertices of the ring points of a section at frame `frame`: the outer ring, then
  // the holes of `run` when there is one.
  std::vector<std::uint32_t> at;
  const auto vertices_at = [&](std::size_t frame, const HoleRun* run) -> std::span<const std::uint32_t> {
    at.clear();
    for (std::size_t q = 0; q < ring_size; ++q) at.push_back(static_cast<std::uint32_t>(first + frame * ring_size + q));
    if (!run) return at;
    std::size_t base = run->first_vertex;
    for (const Ring& hole : sections[run->from][part].holes) {
      const std::size_t ring_at = base + (frame - run->from_frame) * hole.size();
      for (std::size_t q = 0; q < hole.size(); ++q) at.push_back(static_cast<std::uint32_t>(ring_at + q));
      base += ring_count(*run) * hole.size();
    }
    return at;
  };
  // Each hole of `run` alone at `frame`, closed facing into the hole.
  const auto close_holes = [&](const HoleRun& run, std::size_t section, std::size_t frame, bool back) {
    const double sense = twice_area(sections[section][part].outer);
    const std::span<const std::uint32_t> points = vertices_at(frame, &run);
    std::size_t offset = ring_size;
    for (const Ring& hole : sections[section][part].holes) {
      append_cap(mesh, hole, {}, points.subspan(offset, hole.size()), sense, back);
      offset += hole.size();
    }
  };
  const std::size_t last = count - 1;
  const HoleRun* head = !runs.empty() && runs.front().from == 0 ? &runs.front() : nullptr;
  const HoleRun* tail = !runs.empty() && runs.back().to == last ? &runs.back() : nullptr;
  const SectionPart& start = sections.front()[part];
  const SectionPart& end = sections.back()[part];
  const std::size_t end_frame = frames.size() - 1;
  const bool head_capped =
      head && append_cap(mesh, start.outer, start.holes, vertices_at(0, head), twice_area(start.outer), true);
  if (!head_capped) append_cap(mesh, start.outer, {}, vertices_at(0, nullptr), twice_area(start.outer), true);
  const bool tail_capped =
      tail && append_cap(mesh, end.outer, end.holes, vertices_at(end_frame, tail), twice_area(end.outer), false);
  if (!tail_capped) append_cap(mesh, end.outer, {}, vertices_at(end_frame, nullptr), twice_area(end.outer), false);
  for (const HoleRun& run : runs) {
    if (&run != head || !head_capped) close_holes(run, run.from, run.from_frame, false);
    if (&run != tail || !tail_capped) close_holes(run, run.to, run.to_frame, true);
  }
  // A clockwise section turns everything inward; a solid faces outward whichever way its
  // profiles run, or it could not take part in a boolean.
  if (twice_area(start.outer) < 0.0) reverse_winding(std::span(mesh.triangles).subspan(first_triangle));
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

  // The rings of every part of every section. Part k of one section is lofted to part k of
  // the next, so every section must have as many parts, and the outer ring of part k as many
  // points; holes are lofted where neighbouring sections agree on them.
  Sections sections_rings;
  sections_rings.reserve(count);
  // A ring written closed repeats its first point; lofted, the copy is a side of no width.
  const auto open = [](Ring& ring) {
    if (ring.size() >= 2 && ring.front() == ring.back()) ring.pop_back();
  };
  for (const std::uint32_t section : **sections) {
    const auto profile = decode_profile_def(bctx.ctx, bctx.decode_cache, section);
    if (!profile) return std::nullopt;
    const std::span<const ProfileDef> parts = profile_parts(*profile);
    if (!sections_rings.empty() && parts.size() != sections_rings.front().size()) return std::nullopt;
    std::vector<SectionPart> rings;
    rings.reserve(parts.size());
    for (const ProfileDef& part : parts) {
      Outlines outlines = profile_def_to_outlines(part);
      Ring& outer = outlines.outer;
      open(outer);
      if (outer.size() < 3 ||
          (!sections_rings.empty() && outer.size() != sections_rings.front()[rings.size()].outer.size())) {
        return std::nullopt;
      }
      std::vector<Ring> holes;
      for (Ring& hole : outlines.holes) {
        open(hole);
        if (hole.size() >= 3) holes.push_back(std::move(hole));
      }
      rings.push_back({std::move(outer), std::move(holes)});
    }
    sections_rings.push_back(std::move(rings));
  }

  AlignmentCache& cache = bctx.alignments;
  const auto layout = directrix_layout(cache, **directrix);
  if (!layout) return std::nullopt;
  const std::vector<HorizontalSegment>& segments = cache.horizontal_segments(*layout);
  if (segments.empty()) return std::nullopt;
  const double total = cache.segment_ends(*layout).back();
  // A gradient or reference curve is the directrix in three dimensions: its heights are the
  // alignment's vertical layout.
  const std::string_view directrix_type = bctx.table.type_upper(bctx.table.find(**directrix)->type());
  const bool with_heights = directrix_type == "IFCGRADIENTCURVE" || directrix_type == "IFCSEGMENTEDREFERENCECURVE";

  // The sections at their distances, and between two of them a ring at every station where
  // the directrix is sampled, its points interpolated linearly from the two: the solid follows
  // the curve between its sections as the drawn centreline does, not the chord.
  // The same for every solid along the layout, so kept with it.
  const std::vector<double>& sampled = cache.sample_stations(*layout);
  std::vector<Station> stations;
  std::vector<std::size_t> section_frames(count);
  std::vector<double> distances(count);
  for (std::size_t j = 0; j < count; ++j) {
    distances[j] = std::min(total, std::max(0.0, distance_of(bctx.table, (**positions)[j])));
  }
  // Sections run forward along the directrix; rings between sections that run back would
  // cover ground already covered, so each sample station serves at most once and the rings
  // stay as many as the samples of the directrix.
  double covered = -std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < count; ++j) {
    section_frames[j] = stations.size();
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
  // Every point traced takes its step, as on the way to a linear placement.
  if (!bctx.ctx.take_work(core::times(directrix_points.points_traced(), core::kWorkPerCurvePoint))) return std::nullopt;
  // One reservation for all parts: reserving per part would copy the mesh once for each.
  const std::size_t parts = sections_rings.front().size();
  std::vector<std::vector<HoleRun>> runs;
  runs.reserve(parts);
  std::size_t vertices = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    runs.push_back(hole_runs(sections_rings, part, section_frames));
    const std::size_t ring_points = sections_rings.front()[part].outer.size();
    // Vertex numbers are 32 bits.
    if (ring_points > std::numeric_limits<std::uint32_t>::max() / frames.size()) return std::nullopt;
    vertices += ring_points * frames.size() + hole_vertices(sections_rings, part, runs.back());
    if (vertices > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // The sides join every ring to the next with two triangles a point, and the caps add about
  // as many as the end rings have points: twice the vertices, in round figures.
  if (!bctx.ctx.take_bytes(core::mesh_bytes(vertices, core::times(vertices, 2)))) return std::nullopt;
  LocalMesh mesh;
  mesh.vertices.reserve(vertices);
  for (std::size_t part = 0; part < parts; ++part) loft_part(mesh, sections_rings, part, frames, runs[part]);
  return mesh;
}

}  // namespace brelo::ifc
