#include "ifc/decode/face_sets.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/edge_curves.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/decode/shell_corners.hpp"
#include "support/quote.hpp"
#include "support/folded_product.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

constexpr std::int64_t kMaxIndex = 4294967295;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Most points one edge loop takes from its edges' curves; past it an edge gives only its
// first vertex, so a loop of a million curved edges stays the size of its vertices.
constexpr std::size_t kMaxLoopPoints = std::size_t{1} << 20;

DecodeError failure(std::string_view type, std::uint32_t id, std::string_view what) {
  return DecodeError::text(support::cited(type, support::Marks::Bare) + " #" + std::to_string(id) + ": " +
                           std::string(what));
}

// The points of a cartesian point list: `Dim` numbers of each element, 0 for those missing.
template <class P, int Dim>
Decoded<std::vector<P>> point_list(const Entity& e, std::string_view name, std::string_view element_word) {
  const std::uint32_t id = e.id();
  const ValueList args = e.args();
  if (args.empty()) return std::unexpected(failure(name, id, "missing CoordList"));
  const Value list = args[0].unwrapped();
  if (list.kind() != ValueKind::List) {
    return std::unexpected(failure(name, id, "CoordList not a list (" + list.debug() + ")"));
  }
  std::vector<P> out;
  out.reserve(list.elements().size());
  for (const Value element : list.elements()) {
    const Value point = element.unwrapped();
    if (point.kind() != ValueKind::List) {
      return std::unexpected(
          failure(name, id, std::string(element_word) + " not a list (" + point.debug() + ")"));
    }
    double c[Dim] = {};
    const ValueList coords = point.elements();
    for (std::size_t k = 0; k < Dim && k < coords.size(); ++k) {
      const Value v = coords[k].unwrapped();
      const auto n = v.number();
      if (!n) return std::unexpected(failure(name, id, "coord not numeric (" + v.debug() + ")"));
      c[k] = *n;
    }
    if constexpr (Dim == 2) {
      out.push_back({c[0], c[1]});
    } else {
      out.push_back({c[0], c[1], c[2]});
    }
  }
  return out;
}

// An edge's stretch of an edge loop's points: the edge curve, which way round, where it starts.
struct Stretch {
  std::uint64_t edge = 0;  // the edge curve's instance number, twice, and 1 when it runs along
  std::size_t at = 0;
  std::size_t count = 0;
};

// The stretches that repeat an earlier one (the same edge curve, the same way round), in the
// order of the loop's points once it is turned the bound's way.
std::vector<LoopRepeat> repeated_stretches(std::vector<Stretch> stretches, std::size_t points, bool forward) {
  std::vector<LoopRepeat> out;
  if (stretches.size() < 2) return out;
  if (!forward) {
    for (Stretch& s : stretches) s.at = points - s.at - s.count;
  }
  std::ranges::sort(stretches, [](const Stretch& a, const Stretch& b) { return a.edge != b.edge ? a.edge < b.edge : a.at < b.at; });
  for (std::size_t k = 1, first = 0; k < stretches.size(); ++k) {
    if (stretches[k].edge != stretches[first].edge) {
      first = k;
      continue;
    }
    const Stretch& earlier = stretches[first];
    const Stretch& later = stretches[k];
    if (later.count == earlier.count) out.push_back({later.at, earlier.at, later.count});
  }
  std::ranges::sort(out, [](const LoopRepeat& a, const LoopRepeat& b) { return a.at < b.at; });
  return out;
}

// An edge curve of a shell drawn with the points of another that runs between the same corners
// and keeps within least_apart of it all along. The document cannot tell such curves apart
// (their points may round to the same millimetres), and exporters write them: a lip a tenth
// of a millimetre wide between two cylinders, bounded by two edges between the same vertices.
// Drawn each with its own points, the lip's triangles come in pairs that differ only there,
// the document keeps one of each and the shell opens; drawn as one, the lip bounds nothing
// and the faces either side meet.
struct Twin {
  std::uint32_t edge = 0;
  std::uint32_t drawn_as = 0;
  bool reversed = false;  // the other edge's points run against this one's
  bool touching = false;  // the two bound no face together: two lumps of the shell touch there
};

// The most a shell's slack may be, as a share of the diagonal of its box (see shell_slack).
constexpr double kShellSlackShare = 1.0 / 100.0;

// Where the faces of one shell draw their corners and the edges drawn as others.
struct ShellPoints {
  ShellCorners corners;
  std::vector<Twin> twins;  // by edge, ascending
  double slack = 0.0;       // see shell_slack

  const Twin* twin_of(std::uint32_t edge) const {
    const auto it = std::ranges::lower_bound(twins, edge, {}, &Twin::edge);
    return it != twins.end() && it->edge == edge ? &*it : nullptr;
  }
};

// The points of one bound's loop, reversed where the bound runs against it, each corner drawn
// where the shell draws it and each edge as the shell draws it; `source`, when given, gets the
// stretches of them that repeat earlier ones and the loop's edges (those drawn). `twinned`,
// when given, is set where an edge is drawn with another's points.
Decoded<std::vector<Vec3>> bound_loop(const Ctx& ctx, const Entity& bound, SurfaceBudget& shared,
                                      const ShellPoints& shell, LoopSource* source = nullptr,
                                      bool* twinned = nullptr) {
  const ShellCorners& corners = shell.corners;
  BRELO_TRY(expect_type(bound, {"IfcFaceBound", "IfcFaceOuterBound"}));
  const Args bound_args(bound);
  const std::uint32_t loop_id = BRELO_TRY(bound_args.require_reference(0));
  const bool forward = flag_at(bound_args, 1);

  const Entity loop = BRELO_TRY(ctx.entity(loop_id));
  const Args loop_args(loop);
  const std::string_view loop_type = ctx.entities->type_upper(loop.type());
  std::vector<Vec3> points;
  if (loop_type == "IFCPOLYLOOP") {
    const auto refs = BRELO_TRY(loop_args.opt_list_reference(0));
    if (!refs) return std::unexpected(DecodeError::text("poly loop without points"));
    if (!take_points(ctx, refs->size())) return std::unexpected(over_budget(ctx));
    points.reserve(refs->size());
    for (const std::uint32_t p : *refs) points.push_back(corners.at(BRELO_TRY(decode_cartesian_point(ctx, p))));
  } else if (loop_type == "IFCEDGELOOP") {
    const auto edges = BRELO_TRY(loop_args.opt_list_reference(0));
    if (!edges) return std::unexpected(DecodeError::text("edge loop without edges"));
    points.reserve(edges->size());
    std::vector<Stretch> stretches;
    // Each edge gives its points in the loop's direction but the last, which the next edge
    // starts with: an edge curve its curve's samples, a plain edge its first vertex. Each
    // starts at its first vertex, drawn where the shell's corners draw it: the edge before
    // may end at a vertex point of its own there.
    for (const std::uint32_t edge_id : *edges) {
      const Entity oriented = BRELO_TRY(ctx.entity(edge_id));
      BRELO_TRY(expect_type(oriented, {"IfcOrientedEdge"}));
      const Args oriented_args(oriented);
      const std::uint32_t element_id = BRELO_TRY(oriented_args.require_reference(2));
      const bool along = flag_at(oriented_args, 3);
      const Entity element = BRELO_TRY(ctx.entity(element_id));
      BRELO_TRY(expect_type(element, {"IfcEdge", "IfcEdgeCurve"}));
      std::uint32_t drawn_id = element_id;
      bool drawn_along = along;
      if (const Twin* twin = shell.twin_of(element_id)) {
        drawn_id = twin->drawn_as;
        drawn_along = along != twin->reversed;
        // The loop's points are not its own in every shell: it is not known by its number.
        if (source != nullptr) source->loop = 0;
        if (twinned != nullptr) *twinned = true;
      }
      const Entity drawn = drawn_id == element_id ? element : BRELO_TRY(ctx.entity(drawn_id));
      const std::uint64_t drawn_key = std::uint64_t{drawn_id} << 1 | (drawn_along ? 1 : 0);
      if (source != nullptr) {
        source->edges.push_back(drawn_key);
        source->starts.push_back(points.size());
      }
      if (points.size() < kMaxLoopPoints && ctx.entities->is(drawn, "IfcEdgeCurve")) {
        if (const auto curve = sample_edge_curve(ctx, drawn, drawn_along, shared)) {
          if (!take_points(ctx, curve->size() - 1)) return std::unexpected(over_budget(ctx));
          if (source != nullptr) stretches.push_back({drawn_key, points.size(), curve->size() - 1});
          if (curve->size() >= 2) {
            points.push_back(corners.at(curve->front()));
            points.insert(points.end(), curve->begin() + 1, curve->end() - 1);
          }
          continue;
        }
      }
      const Args element_args(element);
      const std::uint32_t start = BRELO_TRY(element_args.require_reference(0));
      const std::uint32_t end = BRELO_TRY(element_args.require_reference(1));
      const Entity vertex = BRELO_TRY(ctx.entity(along ? start : end));
      BRELO_TRY(expect_type(vertex, {"IfcVertexPoint", "IfcVertex"}));
      const std::uint32_t geometry = BRELO_TRY(Args(vertex).require_reference(0));
      if (!take_points(ctx, 1)) return std::unexpected(over_budget(ctx));
      points.push_back(corners.at(BRELO_TRY(decode_cartesian_point(ctx, geometry))));
    }
    if (source != nullptr) {
      source->repeats = repeated_stretches(std::move(stretches), points.size(), forward);
      if (!forward) {
        std::reverse(source->edges.begin(), source->edges.end());
        for (std::uint64_t& edge : source->edges) edge ^= 1;
        // Run the other way, each edge starts where it ended: at the next one's start, which
        // the loop reversed puts at n - 1 - that start.
        const std::size_t n = points.size();
        std::vector<std::size_t> starts(source->starts.size());
        for (std::size_t k = 0; k < starts.size(); ++k) {
          const std::size_t end = k + 1 < starts.size() ? source->starts[k + 1] : 0;
          starts[starts.size() - 1 - k] = n == 0 ? 0 : (n - 1 - end % n);
        }
        source->starts = std::move(starts);
      }
    }
  } else {
    return std::unexpected(DecodeError::text("unsupported loop"));
  }
  if (!forward && points.size() > 1) std::reverse(points.begin(), points.end());
  return points;
}

// The loop a bound that bound_loop has read names, and whether it runs along it.
LoopSource loop_source(const Entity& bound) {
  const Args args(bound);
  const auto loop = args.require_reference(0);
  return {loop ? *loop : 0, flag_at(args, 1), {}, {}, {}};
}

// Whether the loop runs clockwise about `normal`: by Newell's sum of its edges, so that a
// loop that is not quite flat, or has points on a line, still tells.
bool runs_against(std::span<const Vec3> loop, const Vec3& normal) {
  Vec3 sum;
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const Vec3& a = loop[k];
    const Vec3& b = loop[(k + 1) % loop.size()];
    sum = sum + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
  }
  return dot(sum, normal) < 0.0;
}

// The way a face on IfcPlane `plane` faces: the plane's normal, turned round against its sense.
// None when the plane's position cannot be read (the face then faces as its loop runs).
std::optional<Vec3> plane_facing(const Ctx& ctx, std::uint32_t plane, bool same_sense) {
  const auto e = ctx.entity(plane);
  if (!e) return std::nullopt;
  const auto position = Args(*e).require_reference(0);
  if (!position) return std::nullopt;
  const auto axes = decode_axis2_placement_3d(ctx, *position);
  if (!axes) return std::nullopt;
  const Vec3 normal = normalise_or_zero(axes->axis);
  if (normal == Vec3{}) return std::nullopt;
  return same_sense ? normal : normal * -1.0;
}

// Whether a face's loops, as drawn, bound nothing: each stretch between two of their points run
// as often as another, one way or the other. So are those of a lip between edges drawn as one
// (see Twin): its outer loop and its hole, or its loop there and back.
bool bounds_nothing(const std::vector<Vec3>& outer, std::span<const std::vector<Vec3>> holes) {
  using Key = std::array<std::uint64_t, 3>;
  const auto key_of = [](const Vec3& p) {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    return Key{bits(p.x), bits(p.y), bits(p.z)};
  };
  std::vector<std::pair<Key, Key>> stretches;
  const auto add = [&](const std::vector<Vec3>& loop) {
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const Key a = key_of(loop[k]), b = key_of(loop[(k + 1) % loop.size()]);
      if (a != b) stretches.push_back(std::minmax(a, b));
    }
  };
  add(outer);
  for (const auto& hole : holes) add(hole);
  std::ranges::sort(stretches);
  for (std::size_t k = 0; k < stretches.size(); k += 2) {
    if (k + 1 == stretches.size() || stretches[k] != stretches[k + 1]) return false;
  }
  return true;
}

// One face of a shell: its outer loop appended to `brep.faces` and its other bounds to
// `brep.inner_loops` as holes; an error, and nothing appended, when the face or its outer
// bound cannot be read. A face drawn within edges drawn as others whose loops then bound
// nothing (see bounds_nothing) appends nothing.
// A curved face drawn in a shell that its loops of one or two edges each bound on a closed surface
// (rings round it, meridians from pole to pole): which of the regions they part the surface into
// it is, its sense alone says. Its triangles are the run `drawn` of the shell's curved faces.
struct RingFace {
  std::uint32_t face = 0;
  std::size_t drawn = 0;
};

// How append_face draws a face: as written, or, where its curved drawing is tried again on the
// other side of its loops, with its sense turned and nothing drawn flat if that fails; ring-bounded
// curved faces are noted in `rings`, when given.
struct FaceDrawing {
  bool sense_turned = false;
  std::vector<RingFace>* rings = nullptr;
};

Decoded<void> append_face(const Ctx& ctx, std::uint32_t face_id, FacetedBrep& brep, SurfaceBudget& budget,
                          const ShellPoints& shell, const FaceDrawing& how = {}) {
  const Entity face = BRELO_TRY(ctx.entity(face_id));
  BRELO_TRY(expect_type(face, {"IfcFace", "IfcAdvancedFace"}));
  const Args face_args(face);
  const auto bounds = BRELO_TRY(face_args.opt_list_reference(0));
  if (!bounds || bounds->empty()) return std::unexpected(DecodeError::text("face without bounds"));
  std::optional<std::uint32_t> surface;
  if (ctx.entities->is(face, "IfcAdvancedFace")) {
    surface = BRELO_TRY(face_args.opt_reference(1));
    if (!surface) return std::unexpected(DecodeError::text("advanced face without surface"));
  }

  // The outer bound if there is one, else the first. A missing bound is no outer bound: like
  // any hole that cannot be read it is left out, rather than taking the rest of the face.
  std::size_t outer = 0;
  const auto first = ctx.entity((*bounds)[0]);
  if (!first || !ctx.entities->is(*first, "IfcFaceOuterBound")) {
    for (std::size_t k = 1; k < bounds->size(); ++k) {
      const auto other = ctx.entity((*bounds)[k]);
      if (other && ctx.entities->is(*other, "IfcFaceOuterBound")) {
        outer = k;
        break;
      }
    }
  }
  const Entity outer_bound = BRELO_TRY(ctx.entity((*bounds)[outer]));
  LoopSource outer_source = surface ? loop_source(outer_bound) : LoopSource{};
  bool twinned = false;
  std::vector<Vec3> outer_loop =
      BRELO_TRY(bound_loop(ctx, outer_bound, budget, shell, surface ? &outer_source : nullptr, &twinned));

  // A face on a curved surface is drawn on it; one on a plane, or on a surface that cannot be
  // drawn, is filled flat within its loops.
  if (surface) {
    const auto surface_entity = ctx.entity(*surface);
    if (surface_entity && !ctx.entities->is(*surface_entity, "IfcPlane")) {
      std::vector<std::vector<Vec3>> loops;
      std::vector<LoopSource> sources;
      loops.push_back(std::move(outer_loop));
      sources.push_back(std::move(outer_source));
      for (std::size_t k = 0; k < bounds->size(); ++k) {
        if (k == outer) continue;
        const auto bound = ctx.entity((*bounds)[k]);
        if (!bound) continue;
        LoopSource source = loop_source(*bound);
        auto hole = bound_loop(ctx, *bound, budget, shell, &source, &twinned);
        if (!hole || hole->size() < 3) continue;
        loops.push_back(std::move(*hole));
        sources.push_back(std::move(source));
      }
      if (twinned && bounds_nothing(loops.front(), std::span(loops).subspan(1))) return {};
      const std::size_t drawn = brep.surfaces.face_starts.size();
      if (append_surface_face(ctx, *surface, flag_at(face_args, 2) != how.sense_turned, loops, sources, brep.surfaces,
                              budget)) {
        const bool ringed = std::all_of(sources.begin(), sources.end(), [](const LoopSource& source) {
          return !source.edges.empty() && source.edges.size() <= 2;
        });
        if (how.rings != nullptr && ringed && brep.surfaces.face_starts.size() == drawn + 1) {
          how.rings->push_back({face_id, drawn});
        }
        return {};
      }
      if (how.sense_turned) return {};
      outer_loop = std::move(loops.front());
    }
  }
  // A face on a plane faces as the plane and its sense say, whichever way its loops run: they
  // are turned round where they run against it. Read by its loops, the flat faces of a shell
  // written by some tools point into it.
  // The other bounds cut holes into the face; without them a wall face would cover its window.
  // A hole that cannot be read, or has no area to cut, is left out and the face kept.
  std::vector<std::vector<Vec3>> holes;
  for (std::size_t k = 0; k < bounds->size(); ++k) {
    if (k == outer) continue;
    const auto bound = ctx.entity((*bounds)[k]);
    if (!bound) continue;
    auto hole = bound_loop(ctx, *bound, budget, shell, nullptr, &twinned);
    if (!hole || hole->size() < 3) continue;
    holes.push_back(std::move(*hole));
  }
  if (twinned && bounds_nothing(outer_loop, holes)) return {};
  bool turn_round = false;
  if (surface) {
    const auto surface_entity = ctx.entity(*surface);
    if (surface_entity && ctx.entities->is(*surface_entity, "IfcPlane")) {
      const auto facing = plane_facing(ctx, *surface, flag_at(face_args, 2));
      turn_round = facing && runs_against(outer_loop, *facing);
    }
  }
  if (turn_round) std::reverse(outer_loop.begin(), outer_loop.end());
  const std::size_t face_index = brep.faces.size();
  brep.faces.push_back(std::move(outer_loop));
  for (auto& hole : holes) {
    if (turn_round) std::reverse(hole.begin(), hole.end());
    brep.inner_loops.push_back({face_index, std::move(hole)});
  }
  return {};
}

// What one listing added to a shell or a surface model: a run of its faces, of its holes, of
// its curved faces and of their triangles and vertices.
struct Run {
  std::size_t faces = 0, faces_end = 0;
  std::size_t holes = 0, holes_end = 0;
  std::size_t curved_faces = 0, curved_faces_end = 0;
  std::size_t vertices = 0, vertices_end = 0;
  std::size_t triangles = 0, triangles_end = 0;
};

Run run_from(const FacetedBrep& brep) {
  return {brep.faces.size(), 0, brep.inner_loops.size(), 0, brep.surfaces.face_starts.size(), 0,
          brep.surfaces.vertices.size(), 0, brep.surfaces.triangles.size(), 0};
}

void end_run(Run& run, const FacetedBrep& brep) {
  run.faces_end = brep.faces.size();
  run.holes_end = brep.inner_loops.size();
  run.curved_faces_end = brep.surfaces.face_starts.size();
  run.vertices_end = brep.surfaces.vertices.size();
  run.triangles_end = brep.surfaces.triangles.size();
}

// A face or a face set listed again is what it was the first time, so it is copied from there
// rather than decoded again. Its curved triangles are taken from the curved faces' budget;
// false, with nothing appended, when that budget has no room left for them: decoded again, the
// face is then filled flat instead, as the budget spent would have it. Unless `copy_curved`,
// they are not copied: a curved face listed again in a shell lies where it was drawn in it.
Decoded<bool> copy_run(const Run& run, FacetedBrep& brep, SurfaceBudget& budget, bool copy_curved) {
  const std::size_t triangles = copy_curved ? run.triangles_end - run.triangles : 0;
  if (triangles > budget.triangles || (copy_curved && budget.triangles == 0 && run.faces == run.faces_end)) return false;
  if (!copy_curved && run.triangles_end > run.triangles) ++budget.faces_repeated;
  budget.triangles -= triangles;
  const std::size_t face_base = brep.faces.size();
  for (std::size_t k = run.faces; k < run.faces_end; ++k) {
    std::vector<Vec3> loop = brep.faces[k];
    brep.faces.push_back(std::move(loop));
  }
  for (std::size_t k = run.holes; k < run.holes_end; ++k) {
    InnerLoop hole = brep.inner_loops[k];
    hole.face = face_base + (hole.face - run.faces);
    brep.inner_loops.push_back(std::move(hole));
  }
  if (!copy_curved) return true;
  SurfaceTriangles& curved = brep.surfaces;
  const std::size_t triangle_base = curved.triangles.size();
  for (std::size_t k = run.curved_faces; k < run.curved_faces_end; ++k) {
    curved.face_starts.push_back(triangle_base + (curved.face_starts[k] - run.triangles));
  }
  const auto shift = static_cast<std::uint32_t>(curved.vertices.size() - run.vertices);
  for (std::size_t k = run.vertices; k < run.vertices_end; ++k) curved.vertices.push_back(curved.vertices[k]);
  for (std::size_t k = run.triangles; k < run.triangles_end; ++k) {
    const auto [a, b, c] = curved.triangles[k];
    curved.triangles.push_back({a + shift, b + shift, c + shift});
  }
  return true;
}

// How often a face or a face set is listed, for those listed more than once, and what its
// first reading added.
struct Listed {
  std::uint64_t count = 0;
  bool read = false;
  Run run;
};

// Whether a listing names some instance twice; most name each once, and need no memo.
bool lists_repeats(const RefList& listed) {
  std::vector<std::uint32_t> ids(listed.begin(), listed.end());
  std::ranges::sort(ids);
  return std::ranges::adjacent_find(ids) != ids.end();
}

// Every instance of `ids` with its count when one is listed more than once; empty otherwise.
std::unordered_map<std::uint32_t, Listed, support::KeyedHash> listings(const RefList& ids) {
  std::unordered_map<std::uint32_t, Listed, support::KeyedHash> listed;
  if (!lists_repeats(ids)) return listed;
  for (const std::uint32_t id : ids) ++listed[id].count;
  return listed;
}

// After the first reading of an instance listed `entry.count` times: the points of all its
// other listings are taken now, before the first copy, so that a face listed a thousand times
// is refused before any of it is copied.
Decoded<void> first_read(const Ctx& ctx, Listed& entry, const Run& run, const FacetedBrep& brep) {
  entry.read = true;
  entry.run = run;
  std::uint64_t points = 0;
  for (std::size_t k = run.faces; k < run.faces_end; ++k) points += brep.faces[k].size();
  for (std::size_t k = run.holes; k < run.holes_end; ++k) points += brep.inner_loops[k].points.size();
  if (!take_points(ctx, core::times(entry.count - 1, points))) return std::unexpected(over_budget(ctx));
  return {};
}

constexpr std::string_view kIndexedFace = "IfcIndexedPolygonalFace";

// The indices of one loop of an indexed polygonal face, as written.
Decoded<std::vector<std::uint32_t>> index_loop(const Value& list, std::uint32_t face_id) {
  std::vector<std::uint32_t> loop;
  loop.reserve(list.elements().size());
  for (const Value element : list.elements()) {
    const Value v = element.unwrapped();
    if (v.kind() != ValueKind::Integer) return std::unexpected(failure(kIndexedFace, face_id, "bad index " + v.debug()));
    const std::int64_t index = v.integer();
    if (index < 1 || index > kMaxIndex) {
      return std::unexpected(failure(kIndexedFace, face_id, "index " + std::to_string(index) + " out of range"));
    }
    loop.push_back(static_cast<std::uint32_t>(index));
  }
  return loop;
}

// The numbers in `ids`, each once.
void each_once(std::vector<std::uint32_t>& ids) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// An edge curve sampled for its shell and the points it runs between.
struct EdgeEnds {
  std::uint32_t edge = 0;
  Vec3 from, to;
};

// Edges of one corner-to-corner run compared with an edge at most: past them an edge keeps
// its own points, so that a file listing thousands of edges between two corners costs a few
// walks along each.
constexpr std::size_t kMostTwinsCompared = 4;

// The edge curves `edges` of one shell (each once, ascending) drawn with another's points (see
// Twin): each that runs between the same corners as one before it, bounds a face with it (of
// `faces`: each edge and a face it bounds, ascending) and keeps within least_apart of it, as
// the first such. Edges that bound no face together, where two lumps of the shell touch and
// each writes the rim it closes on, are one only where they keep within the lesser of the
// shell's `slack` and least_apart all along: drawn as one, the lumps meet on one set of points
// rather than cross one another, and each is closed by its own faces at that edge of four.
// Edges drawn with the very same points already keep them (a loop there and back along one
// curve is drawn as written). None where the file's unit gives no length or its work is
// spent.
std::vector<Twin> edge_twins(const Ctx& ctx, const std::vector<EdgeEnds>& edges,
                             std::span<const std::pair<std::uint32_t, std::uint32_t>> faces,
                             const ShellCorners& corners, double slack, SurfaceBudget& shared) {
  const double apart = curved::least_apart(ctx);
  if (!(apart > 0.0) || edges.size() < 2) return {};
  using Key = std::array<std::uint64_t, 3>;
  const auto key_of = [](const Vec3& p) {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    return Key{bits(p.x), bits(p.y), bits(p.z)};
  };
  // Each edge by its corners, the lesser first, and whether it runs from the greater.
  struct Ended {
    Key low, high;
    std::uint32_t edge = 0;
    bool turned = false;
  };
  std::vector<Ended> ended;
  ended.reserve(edges.size());
  for (const EdgeEnds& e : edges) {
    const Key from = key_of(corners.at(e.from)), to = key_of(corners.at(e.to));
    ended.push_back(from <= to ? Ended{from, to, e.edge, false} : Ended{to, from, e.edge, true});
  }
  std::ranges::sort(ended, [](const Ended& a, const Ended& b) {
    return std::tie(a.low, a.high, a.edge) < std::tie(b.low, b.high, b.edge);
  });
  struct Compared {
    std::uint32_t edge = 0;
    bool turned = false;
    std::vector<Vec3> points;  // from the lesser corner
  };
  const auto faces_of = [&](std::uint32_t edge) {
    return std::ranges::equal_range(faces, edge, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  };
  // Whether two edges bound one face: a walk along both lists of faces.
  const auto share_a_face = [&](std::uint32_t a, std::uint32_t b, std::uint64_t& steps) {
    const auto fa = faces_of(a), fb = faces_of(b);
    for (auto i = fa.begin(), j = fb.begin(); i != fa.end() && j != fb.end(); ++steps) {
      if (i->second == j->second) return true;
      if (i->second < j->second) {
        ++i;
      } else {
        ++j;
      }
    }
    return false;
  };
  std::vector<Twin> twins;
  std::vector<Compared> compared;
  for (std::size_t first = 0, last = 0; first < ended.size(); first = last) {
    last = first + 1;
    while (last < ended.size() && ended[last].low == ended[first].low && ended[last].high == ended[first].high) ++last;
    if (last - first < 2) continue;
    compared.clear();
    std::uint64_t steps = 0;
    // A closed edge may run round either way from its corner.
    const bool closed = ended[first].low == ended[first].high;
    for (std::size_t k = first; k < last; ++k) {
      const Ended& e = ended[k];
      const auto entity = ctx.entity(e.edge);
      auto points = entity ? sample_edge_curve(ctx, *entity, !e.turned, shared) : std::nullopt;
      if (!points) continue;
      std::vector<Vec3> back;
      if (closed) back.assign(points->rbegin(), points->rend());
      const Compared* same = nullptr;
      bool against = false, alike = false;
      bool touching = false;
      for (const Compared& other : compared) {
        touching = !share_a_face(e.edge, other.edge, steps);
        if (touching && !(slack > 0.0)) continue;
        const double within = touching ? std::min(slack, apart) : apart;
        steps += points->size();
        if (*points == other.points || (closed && back == other.points)) {
          if (touching) continue;
          alike = true;
          break;
        }
        if (curved::run_as_one(*points, other.points, within, steps)) {
          same = &other;
        } else if (closed && curved::run_as_one(back, other.points, within, steps)) {
          same = &other;
          against = true;
        }
        if (same != nullptr) break;
      }
      if (same != nullptr) {
        twins.push_back({e.edge, same->edge, (e.turned != same->turned) != against, touching});
      } else if (!alike && compared.size() < kMostTwinsCompared) {
        compared.push_back({e.edge, e.turned, std::move(*points)});
      }
    }
    if (!ctx.take_work(steps)) return {};
  }
  std::ranges::sort(twins, {}, &Twin::edge);
  return twins;
}

// The twins of `twins` (by edge, ascending) but those that would draw a face on the very edges
// another face is drawn on (of `faces`: each edge and a face it bounds, ascending). Two curves
// closer than the floor are one where a face between them is a sliver, but where each bounds a
// face of its own across the part (the two sides of a crescent thinner at its middle than the
// floor), drawn as one they put both faces on one set of points: the part is drawn as a sheet
// run both ways, of no volume, and the document keeps one side of it. Each drawn with its own
// points, the part keeps its width.
std::vector<Twin> faces_kept_apart(std::vector<Twin> twins,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> faces) {
  if (twins.empty()) return twins;
  const auto drawn_as = [&](std::uint32_t edge) {
    const auto it = std::ranges::lower_bound(twins, edge, {}, &Twin::edge);
    return it != twins.end() && it->edge == edge ? it->drawn_as : edge;
  };
  // Each face with the edges it is drawn on, by face, and whether a twin changed them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_face;
  by_face.reserve(faces.size());
  for (const auto& [edge, face] : faces) by_face.emplace_back(face, drawn_as(edge));
  std::ranges::sort(by_face);
  by_face.erase(std::unique(by_face.begin(), by_face.end()), by_face.end());
  struct Drawn {
    std::span<const std::pair<std::uint32_t, std::uint32_t>> edges;
    bool twinned = false;
  };
  std::vector<Drawn> drawn;
  for (std::size_t first = 0, last = 0; first < by_face.size(); first = last) {
    last = first;
    while (last < by_face.size() && by_face[last].first == by_face[first].first) ++last;
    drawn.push_back({std::span(by_face).subspan(first, last - first), false});
  }
  const auto touching = [&](std::uint32_t edge) {
    const auto it = std::ranges::lower_bound(twins, edge, {}, &Twin::edge);
    return it != twins.end() && it->edge == edge && it->touching;
  };
  for (const auto& [edge, face] : faces) {
    if (drawn_as(edge) == edge || touching(edge)) continue;
    const auto it = std::ranges::lower_bound(drawn, face, {}, [](const Drawn& d) { return d.edges.front().first; });
    if (it != drawn.end() && it->edges.front().first == face) it->twinned = true;
  }
  const auto edges_of = [](const Drawn& d) { return d.edges | std::views::values; };
  std::vector<const Drawn*> order;
  order.reserve(drawn.size());
  for (const Drawn& d : drawn) order.push_back(&d);
  std::ranges::sort(order, [&](const Drawn* a, const Drawn* b) { return std::ranges::lexicographical_compare(edges_of(*a), edges_of(*b)); });
  // The faces drawn on the same edges as another, one of them twinned: their twins are undone.
  std::vector<std::uint32_t> undone;
  for (std::size_t first = 0, last = 0; first < order.size(); first = last) {
    last = first + 1;
    bool twinned = order[first]->twinned;
    while (last < order.size() && std::ranges::equal(edges_of(*order[last]), edges_of(*order[first]))) {
      twinned = twinned || order[last]->twinned;
      ++last;
    }
    if (last - first < 2 || !twinned) continue;
    for (std::size_t k = first; k < last; ++k) undone.push_back(order[k]->edges.front().first);
  }
  if (undone.empty()) return twins;
  each_once(undone);
  std::erase_if(twins, [&](const Twin& t) {
    const auto of = std::ranges::equal_range(faces, t.edge, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
    return std::ranges::any_of(of, [&](const auto& ef) { return std::ranges::binary_search(undone, ef.second); });
  });
  return twins;
}

// How far a shell's points lie off its curves, as its edges show: the farthest any edge's vertex
// point lies from the nearest point of its curve (`farthest`, of the edges whose curves tell),
// but no more than a hundredth of the shell's size `extent`. Writers compute the points where
// curves and surfaces meet to a precision of their own, and a vertex a quarter of a millimetre
// off its curve tells that a face's edges may lie as far off its surface; a vertex farther off
// than the cap is a fault of its edge, not a slack every face may take.
double shell_slack(double farthest, double extent) {
  return std::isfinite(extent) ? std::min(farthest, kShellSlackShare * extent) : 0.0;
}

// The corners of the faces `faces` of one shell: the points of their poly loops and the
// vertex points their edge loops' edges run between, gathered within a share of the size of
// the box of the faces' bounds (their edges sampled as the faces will take them, once for
// all: a torus may have one vertex; past kMaxLoopPoints points, the box of what is sampled
// and the corners); and the edges drawn as others (see edge_twins). Each face, loop, edge and
// point is read once however often it is listed, so that what is read grows with the file;
// what cannot be read is passed over (reading the faces names it).
ShellPoints shell_points(const Ctx& ctx, const RefList& faces, SurfaceBudget& shared) {
  std::vector<std::uint32_t> ids(faces.begin(), faces.end());
  each_once(ids);
  std::vector<std::uint32_t> loops, edges, points;
  // The points at the two ends of each edge of a face: distinct corners, never drawn as one.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edge_ends;
  const auto listed = [&](std::uint32_t id, std::size_t at) -> std::optional<RefList> {
    const auto e = ctx.entity(id);
    if (!e) return std::nullopt;
    const auto refs = Args(*e).opt_list_reference(at);
    if (!refs || !*refs) return std::nullopt;
    return **refs;
  };
  const auto referred = [&](std::uint32_t id, std::size_t at) -> std::optional<std::uint32_t> {
    const auto e = ctx.entity(id);
    if (!e) return std::nullopt;
    const auto ref = Args(*e).require_reference(at);
    if (!ref) return std::nullopt;
    return *ref;
  };
  // Which faces each loop bounds, and which faces each edge: an edge is drawn as another only
  // where a face lies between them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> loop_faces, edge_faces;
  for (const std::uint32_t face : ids) {
    const auto bounds = listed(face, 0);
    if (!bounds) continue;
    for (const std::uint32_t bound : *bounds) {
      if (const auto loop = referred(bound, 0)) {
        loops.push_back(*loop);
        loop_faces.emplace_back(*loop, face);
      }
    }
  }
  each_once(loops);
  std::ranges::sort(loop_faces);
  loop_faces.erase(std::unique(loop_faces.begin(), loop_faces.end()), loop_faces.end());
  for (const std::uint32_t loop : loops) {
    const auto e = ctx.entity(loop);
    const auto refs = listed(loop, 0);
    if (!e || !refs) continue;
    const std::string_view type = ctx.entities->type_upper(e->type());
    // A loop bounds one face; one that bounds more counts for its first two, so that what is
    // kept grows with the file.
    auto faces_of = std::ranges::equal_range(loop_faces, loop, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
    if (faces_of.size() > 2) faces_of = {faces_of.begin(), faces_of.begin() + 2};
    for (std::size_t k = 0; k < refs->size(); ++k) {
      const std::uint32_t ref = (*refs)[k];
      if (type == "IFCPOLYLOOP") {
        points.push_back(ref);
        if (refs->size() > 1) edge_ends.emplace_back(ref, (*refs)[(k + 1) % refs->size()]);
      }
      if (type != "IFCEDGELOOP") continue;
      const auto edge = referred(ref, 2);
      if (!edge) continue;
      edges.push_back(*edge);
      for (const auto& [_, face] : faces_of) edge_faces.emplace_back(*edge, face);
    }
  }
  each_once(edges);
  std::ranges::sort(edge_faces);
  edge_faces.erase(std::unique(edge_faces.begin(), edge_faces.end()), edge_faces.end());
  Vec3 lo{kInfinity, kInfinity, kInfinity}, hi{-kInfinity, -kInfinity, -kInfinity};
  const auto reach = [&](const Vec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  };
  std::size_t sampled = 0;
  std::vector<EdgeEnds> ends;
  double farthest_off = 0.0;
  for (const std::uint32_t edge : edges) {
    if (ctx.budget_passed()) return {};
    const auto e = ctx.entity(edge);
    if (!e) continue;
    std::optional<std::uint32_t> vertices[2], at[2];
    for (std::size_t end = 0; end < 2; ++end) {
      vertices[end] = referred(edge, end);
      at[end] = vertices[end] ? referred(*vertices[end], 0) : std::nullopt;
      if (at[end]) points.push_back(*at[end]);
    }
    if (at[0] && at[1] && vertices[0] != vertices[1]) edge_ends.emplace_back(*at[0], *at[1]);
    if (sampled >= kMaxLoopPoints || !ctx.entities->is(*e, "IfcEdgeCurve")) continue;
    double off = kInfinity;
    if (const auto curve = sample_edge_curve(ctx, *e, true, shared, &off)) {
      if (std::isfinite(off)) farthest_off = std::max(farthest_off, off);
      for (const Vec3& p : *curve) reach(p);
      sampled += curve->size();
      ends.push_back({edge, curve->front(), curve->back()});
    }
  }
  each_once(points);
  std::vector<Vec3> corners;
  corners.reserve(points.size());
  // Each point read, by its place in `points`.
  std::vector<std::optional<Vec3>> read(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (const auto p = decode_cartesian_point(ctx, points[k])) {
      read[k] = *p;
      corners.push_back(*p);
      reach(*p);
    }
  }
  if (corners.empty()) return {};
  const auto point_of = [&](std::uint32_t id) -> const std::optional<Vec3>& {
    static const std::optional<Vec3> kUnread;
    const auto it = std::ranges::lower_bound(points, id);
    return it != points.end() && *it == id ? read[static_cast<std::size_t>(it - points.begin())] : kUnread;
  };
  std::vector<std::pair<Vec3, Vec3>> apart;
  apart.reserve(edge_ends.size());
  for (const auto& [a, b] : edge_ends) {
    const auto& pa = point_of(a);
    const auto& pb = point_of(b);
    if (pa && pb) apart.emplace_back(*pa, *pb);
  }
  edge_ends = {};
  // The shell's size, which its corners are made one within, sets how near its points may be
  // drawn from here on; its edges sampled so far, to the file's floor, are sampled again where
  // that differs.
  shared.apart = curved::shell_apart(ctx, length(hi - lo));
  ShellPoints shell{ShellCorners::gather(ctx, std::move(corners), length(hi - lo), apart), {}, 0.0};
  shell.slack = shell_slack(farthest_off, length(hi - lo));
  shell.twins = faces_kept_apart(edge_twins(ctx, ends, edge_faces, shell.corners, shell.slack, shared), edge_faces);
  return shell;
}

}  // namespace

Decoded<std::vector<Vec2>> decode_cartesian_point_list_2d(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcCartesianPointList2D"}));
  return point_list<Vec2, 2>(e, "IfcCartesianPointList2D", "point");
}

Decoded<std::vector<Vec3>> decode_cartesian_point_list_3d(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcCartesianPointList3D"}));
  return point_list<Vec3, 3>(e, "IfcCartesianPointList3D", "triple");
}

Decoded<TriangulatedFaceSet> decode_triangulated_face_set(const Ctx& ctx, std::uint32_t id) {
  static constexpr std::string_view kName = "IfcTriangulatedFaceSet";
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcTriangulatedFaceSet", "IfcTriangulatedIrregularNetwork"}));
  const Args args(e);
  TriangulatedFaceSet set;
  set.coordinates = BRELO_TRY(decode_cartesian_point_list_3d(ctx, BRELO_TRY(args.require_reference(0))));
  if (args.size() < 4) return std::unexpected(failure(kName, id, "missing CoordIndex"));
  const Value list = e.args()[3].unwrapped();
  if (list.kind() != ValueKind::List) {
    return std::unexpected(failure(kName, id, "CoordIndex not a list (" + list.debug() + ")"));
  }
  // A network flags each triangle; a negative flag makes it a hole or a void in the surface,
  // which drawn would fill the gap. Flags that cannot be read leave their triangles drawn.
  std::optional<ValueList> flags;
  if (args.size() > 5 && ctx.entities->is(e, "IfcTriangulatedIrregularNetwork")) {
    const Value written = e.args()[5].unwrapped();
    if (written.kind() == ValueKind::List) flags = written.elements();
  }
  const auto excluded = [&](std::size_t position) {
    if (!flags || position >= flags->size()) return false;
    const Value flag = (*flags)[position].unwrapped();
    return flag.kind() == ValueKind::Integer && flag.integer() < 0;
  };
  set.triangles.reserve(list.elements().size());
  std::size_t position = 0;
  for (const Value element : list.elements()) {
    const Value triangle = element.unwrapped();
    if (triangle.kind() != ValueKind::List) {
      return std::unexpected(failure(kName, id, "triangle not a list (" + triangle.debug() + ")"));
    }
    const ValueList corners = triangle.elements();
    if (corners.size() != 3) {
      return std::unexpected(
          failure(kName, id, "triangle has " + std::to_string(corners.size()) + " indices (expected 3)"));
    }
    std::array<std::uint32_t, 3> t{};
    for (std::size_t k = 0; k < 3; ++k) {
      const Value v = corners[k].unwrapped();
      if (v.kind() != ValueKind::Integer) {
        return std::unexpected(failure(kName, id, "bad triangle index " + v.debug()));
      }
      const std::int64_t index = v.integer();
      if (index < 1 || index > kMaxIndex) {
        return std::unexpected(failure(kName, id, "triangle index " + std::to_string(index) + " out of range"));
      }
      t[k] = static_cast<std::uint32_t>(index);
    }
    if (!excluded(position++)) set.triangles.push_back(t);
  }
  return set;
}

Decoded<PolygonalFaceSet> decode_polygonal_face_set(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcPolygonalFaceSet"}));
  const Args args(e);
  PolygonalFaceSet set;
  set.coordinates = BRELO_TRY(decode_cartesian_point_list_3d(ctx, BRELO_TRY(args.require_reference(0))));
  const auto faces = BRELO_TRY(args.opt_list_reference(2));
  if (!faces) return std::unexpected(failure("IfcPolygonalFaceSet", id, "missing Faces"));
  set.faces.reserve(faces->size());
  // Each index becomes a point of the mesh, once for every listing of its face: all of them are
  // taken when the face is first read, and a face listed again is copied from there.
  struct Listed {
    std::uint64_t count = 0;
    bool read = false;
    std::optional<std::uint32_t> face;  // none: too few indices, left out
    std::size_t holes = 0, holes_end = 0;
  };
  std::unordered_map<std::uint32_t, Listed, support::KeyedHash> listed;
  if (lists_repeats(*faces)) {
    for (const std::uint32_t face_id : *faces) ++listed[face_id].count;
  }
  for (const std::uint32_t face_id : *faces) {
    Listed* const entry = listed.empty() ? nullptr : &listed.find(face_id)->second;
    if (entry && entry->read) {
      if (!entry->face) continue;
      const auto face_index = static_cast<std::uint32_t>(set.faces.size());
      std::vector<std::uint32_t> loop = set.faces[*entry->face];
      set.faces.push_back(std::move(loop));
      for (std::size_t k = entry->holes; k < entry->holes_end; ++k) {
        std::vector<std::uint32_t> hole = set.inner_loops[k].indices;
        set.inner_loops.push_back({face_index, std::move(hole)});
      }
      continue;
    }
    const std::uint64_t listings = entry ? entry->count : 1;
    const Entity face = BRELO_TRY(ctx.entity(face_id));
    BRELO_TRY(expect_type(face, {"IfcIndexedPolygonalFace", "IfcIndexedPolygonalFaceWithVoids"}));
    const ValueList face_args = face.args();
    if (face_args.empty()) return std::unexpected(failure(kIndexedFace, face_id, "missing CoordIndex"));
    const Value list = face_args[0].unwrapped();
    if (list.kind() != ValueKind::List) {
      return std::unexpected(failure(kIndexedFace, face_id, "CoordIndex not a list (" + list.debug() + ")"));
    }
    if (entry) entry->read = true;
    if (!take_points(ctx, core::times(listings, list.elements().size()))) return std::unexpected(over_budget(ctx));
    std::vector<std::uint32_t> loop = BRELO_TRY(index_loop(list, face_id));
    if (loop.size() < 3) continue;
    const auto face_index = static_cast<std::uint32_t>(set.faces.size());
    set.faces.push_back(std::move(loop));
    if (entry) entry->face = face_index;
    if (entry) entry->holes = entry->holes_end = set.inner_loops.size();
    // The voids cut holes into the face; without them it would be drawn filled.
    if (face_args.size() < 2 || !ctx.entities->is(face, "IfcIndexedPolygonalFaceWithVoids")) continue;
    const Value inner = face_args[1].unwrapped();
    if (inner.kind() == ValueKind::Null) continue;
    if (inner.kind() != ValueKind::List) {
      return std::unexpected(
          failure(kIndexedFace, face_id, "InnerCoordIndices not a list (" + inner.debug() + ")"));
    }
    for (const Value element : inner.elements()) {
      const Value hole = element.unwrapped();
      if (hole.kind() != ValueKind::List) {
        return std::unexpected(failure(kIndexedFace, face_id, "inner loop not a list (" + hole.debug() + ")"));
      }
      if (!take_points(ctx, core::times(listings, hole.elements().size()))) return std::unexpected(over_budget(ctx));
      std::vector<std::uint32_t> hole_loop = BRELO_TRY(index_loop(hole, face_id));
      if (hole_loop.size() >= 3) set.inner_loops.push_back({face_index, std::move(hole_loop)});
    }
    if (entry) entry->holes_end = set.inner_loops.size();
  }
  return set;
}

Decoded<FacetedBrep> decode_shell_faces(const Ctx& ctx, std::uint32_t id) {
  SurfaceBudget budget;
  return decode_shell_faces(ctx, id, budget);
}

namespace {

// One side of a segment of a shell's curved triangles: the face whose triangle runs it and the
// unit direction from the segment into that triangle, square to the segment.
struct SegmentSide {
  std::size_t face = 0;
  Vec3 into;
};

// Open addressing on keys of a few 64-bit words, at most half full: key k is entry k, in the
// order first met. The hash is keyed products rather than SipHash, since every vertex of a
// shell's curved faces is looked up here; each factor is offset by the process key or by what
// came before, so that a file cannot choose keys that all meet in one slot.
template <std::size_t N>
class WordTable {
 public:
  using Key = std::array<std::uint64_t, N>;
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // Room for `more` keys besides those held, without growing.
  void reserve(std::size_t more) {
    const std::size_t want = std::bit_ceil(std::max<std::size_t>(64, 2 * (keys_.size() + more)));
    if (want <= slots_.size()) return;
    slots_.assign(want, kNone);
    for (std::size_t k = 0; k < keys_.size(); ++k) place(static_cast<std::uint32_t>(k), hash_of(keys_[k]));
  }
  // The entry of `key`, and whether it is new.
  std::pair<std::uint32_t, bool> insert(const Key& key) {
    if (2 * (keys_.size() + 1) > slots_.size()) reserve(std::max<std::size_t>(keys_.size(), 32));
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of(key) & mask;
    for (;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == kNone) break;
      if (keys_[held] == key) return {held, false};
    }
    const auto entry = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    slots_[slot] = entry;
    return {entry, true};
  }
  std::uint32_t find(const Key& key) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == kNone || keys_[held] == key) return held;
    }
  }

 private:
  // Two words a product, one offset by the process key and the other by what came before.
  static std::uint64_t hash_of(const Key& k) {
    const support::SipKey& seed = support::process_sip_key();
    std::uint64_t h = seed.k0 ^ 0xa0761d6478bd642full;
    std::size_t i = 0;
    for (; i + 1 < N; i += 2) {
      h = support::folded_product(k[i] ^ seed.k1 ^ (0xe7037ed1a0b428dbull + i), k[i + 1] ^ h);
    }
    if (i < N) h = support::folded_product(k[i] ^ seed.k1 ^ 0x8ebc6af09c88c6e3ull, h ^ seed.k0);
    return support::folded_product(h ^ 0x589965cc75374cc3ull, seed.k1 ^ 0xbf58476d1ce4e5b9ull);
  }
  void place(std::uint32_t entry, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
  std::vector<Key> keys_;
  std::vector<std::uint32_t> slots_;
};

std::uint64_t position_bits(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

// The triangles of curved face `face` (a run of the shell's curved faces).
std::pair<std::size_t, std::size_t> run_of(const SurfaceTriangles& m, std::size_t face) {
  return {m.face_starts[face], face + 1 < m.face_starts.size() ? m.face_starts[face + 1] : m.triangles.size()};
}

// Where the sides of each segment of a shell's curved triangles lie, by the segment's ends.
//
// Only a segment two faces share tells how they meet, and a segment is shared only where both
// its ends are points of more than one face: a side with an end no other face has is of no
// interest, and is neither kept nor looked up. The points are told apart by their places, one
// lookup for each vertex of a face; a point that comes to lie on a second face (a face added
// later) brings the sides of its first face's that now qualify into the table, so that the
// table always holds every side both of whose ends lie on more than one face, each segment's
// sides in the order of their faces as added and their triangles.
class Segments {
 public:
  struct Sides {
    std::array<SegmentSide, 4> side{};
    std::size_t count = 0;
  };

  // Room for the points of `vertices` vertices without growing.
  void expect(std::size_t vertices) { positions_.reserve(vertices); }

  // Adds the triangles [from, to) of `m`, all of face `face`; faces are added in the order of
  // their numbers.
  void add(const SurfaceTriangles& m, std::size_t face, std::size_t from, std::size_t to) {
    mark_face(m, face, from, to);
    for (const std::size_t older : revisit_) {
      revisiting_[older] = 0;
      keep_sides(m, older, runs_[older].first, runs_[older].second);
    }
    revisit_.clear();
    keep_sides(m, face, from, to);
  }

  // Adds every face of `m`, each face's points met before any face's sides are kept: each
  // face's sides are then looked over once.
  void add_all(const SurfaceTriangles& m) {
    for (std::size_t f = 0; f < m.face_starts.size(); ++f) {
      const auto [from, to] = run_of(m, f);
      mark_face(m, f, from, to);
    }
    for (const std::size_t older : revisit_) revisiting_[older] = 0;
    revisit_.clear();
    for (std::size_t f = 0; f < m.face_starts.size(); ++f) keep_sides(m, f, runs_[f].first, runs_[f].second);
  }

  // Whether side `e` of triangle `t` may be shared with another face: if not, only its own face
  // runs its segment.
  bool may_share(std::size_t t, int e) const { return t < kept_.size() && (kept_[t] >> e & 1) != 0; }

  const Sides* find(const Vec3& p, const Vec3& q) const {
    const std::uint32_t entry = segments_.find(key_of(p, q));
    return entry == WordTable<6>::kNone ? nullptr : &sides_[entry];
  }

 private:
  static constexpr std::uint32_t kNone = WordTable<3>::kNone;

  // Notes the points of the triangles [from, to) of face `face`, and the faces before it that
  // now share points they did not (in `revisit_`).
  void mark_face(const SurfaceTriangles& m, std::size_t face, std::size_t from, std::size_t to) {
    if (runs_.size() <= face) {
      runs_.resize(face + 1, {0, 0});
      revisiting_.resize(face + 1, 0);
    }
    runs_[face] = {from, to};
    if (kept_.size() < to) kept_.resize(to, 0);
    if (position_of_.size() < m.vertices.size()) position_of_.resize(m.vertices.size(), kNone);
    std::uint32_t lo = kNone, hi = 0;
    for (std::size_t t = from; t < to; ++t) {
      for (const std::uint32_t v : m.triangles[t]) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (from < to && std::size_t{hi - lo} < 3 * (to - from)) {
      // A face's vertices lie together and are its own: each is taken once.
      positions_.reserve(std::size_t{hi - lo} + 1);
      for (std::uint32_t v = lo; v <= hi; ++v) mark(m, v, face);
    } else {
      positions_.reserve(3 * (to - from));
      for (std::size_t t = from; t < to; ++t) {
        for (const std::uint32_t v : m.triangles[t]) mark(m, v, face);
      }
    }
  }

  // Notes that vertex `v` lies on face `face`.
  void mark(const SurfaceTriangles& m, std::uint32_t v, std::size_t face) {
    std::uint32_t& at = position_of_[v];
    if (at == kNone) {
      const Vec3& p = m.vertices[v];
      const auto [entry, added] = positions_.insert({position_bits(p.x), position_bits(p.y), position_bits(p.z)});
      at = entry;
      if (added) {
        owner_.push_back(face);
        shared_.push_back(0);
      }
    }
    if (shared_[at] || owner_[at] == face) return;
    shared_[at] = 1;
    // The point's first face may now share sides it kept out.
    const std::size_t first = owner_[at];
    if (first < face && !revisiting_[first]) {
      revisiting_[first] = 1;
      revisit_.push_back(first);
    }
  }

  // Keeps each side of the triangles [from, to) of `face` both of whose ends lie on more than
  // one face, unless kept already.
  void keep_sides(const SurfaceTriangles& m, std::size_t face, std::size_t from, std::size_t to) {
    for (std::size_t t = from; t < to; ++t) {
      const auto& v = m.triangles[t];
      for (int e = 0; e < 3; ++e) {
        if ((kept_[t] >> e & 1) != 0) continue;
        const std::uint32_t a = v[e], b = v[(e + 1) % 3], c = v[(e + 2) % 3];
        if (!shared_[position_of_[a]] || !shared_[position_of_[b]]) continue;
        kept_[t] = static_cast<std::uint8_t>(kept_[t] | 1u << e);
        const Vec3 &p = m.vertices[a], &q = m.vertices[b];
        const auto [entry, added] = segments_.insert(key_of(p, q));
        if (added) sides_.emplace_back();
        Sides& sides = sides_[entry];
        if (sides.count < sides.side.size()) sides.side[sides.count] = {face, into(p, q, m.vertices[c])};
        ++sides.count;
      }
    }
  }

  static WordTable<6>::Key key_of(Vec3 p, Vec3 q) {
    std::array<std::uint64_t, 3> a{position_bits(p.x), position_bits(p.y), position_bits(p.z)},
        b{position_bits(q.x), position_bits(q.y), position_bits(q.z)};
    if (b < a) std::swap(a, b);
    return {a[0], a[1], a[2], b[0], b[1], b[2]};
  }
  static Vec3 into(const Vec3& p, const Vec3& q, const Vec3& r) {
    const Vec3 along = q - p, off = r - p;
    const double l2 = dot(along, along);
    const Vec3 d = l2 > 0.0 ? off - along * (dot(off, along) / l2) : off;
    const double l = length(d);
    return l > 0.0 ? d * (1.0 / l) : Vec3{};
  }

  // The points met, each with the face it was first met on and whether another face has it.
  WordTable<3> positions_;
  std::vector<std::size_t> owner_;
  std::vector<std::uint8_t> shared_;
  std::vector<std::uint32_t> position_of_;
  // The sides kept of each triangle, a bit each; each face's triangles.
  std::vector<std::uint8_t> kept_;
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
  std::vector<std::size_t> revisit_;
  std::vector<std::uint8_t> revisiting_;
  WordTable<6> segments_;
  std::vector<Sides> sides_;
};

// Two faces that leave a segment they share within this angle of each other fold back onto each
// other there: they lie on one side of it, where a closed shell has them on either side.
const double kFolded = std::cos(15.0 * std::numbers::pi / 180.0);

// Of the segments curved face `face` shares with one other face still drawn, how many it shares
// and how many of them it folds back onto.
std::pair<std::size_t, std::size_t> folds_of(const SurfaceTriangles& m, const Segments& segments, std::size_t face,
                                             const std::vector<bool>& dropped) {
  std::size_t shared = 0, folded = 0;
  const auto [from, to] = run_of(m, face);
  for (std::size_t t = from; t < to; ++t) {
    for (int e = 0; e < 3; ++e) {
      if (!segments.may_share(t, e)) continue;
      const auto* sides = segments.find(m.vertices[m.triangles[t][e]], m.vertices[m.triangles[t][(e + 1) % 3]]);
      if (sides == nullptr || sides->count > sides->side.size()) continue;
      const SegmentSide* mine = nullptr;
      const SegmentSide* other = nullptr;
      std::size_t others = 0;
      for (std::size_t k = 0; k < sides->count; ++k) {
        const SegmentSide& side = sides->side[k];
        if (dropped[side.face]) continue;
        if (side.face == face) {
          mine = &side;
        } else {
          other = &side;
          ++others;
        }
      }
      if (mine == nullptr || others != 1) continue;
      ++shared;
      if (dot(mine->into, other->into) > kFolded) ++folded;
    }
  }
  return {shared, folded};
}

// Whether a bound has named itself for the item being built, so far.
bool named_anything(const Ctx& ctx) {
  return (ctx.left_out != nullptr && !ctx.left_out->empty()) || (ctx.fell_back != nullptr && !ctx.fell_back->empty());
}

// Faces of a shell bounded by rings or meridians on closed surfaces whose senses put them on the
// side of a neighbour's along what they share (both halves of a sphere drawn as one half, both
// bands of a torus as one), drawn again as the other region their loops bound: the one that keeps
// the shell closed without the two overlapping. A face so drawn is kept only where it folds onto
// fewer of its neighbours than before. The drawings replaced are dropped from `brep`.
void settle_ring_faces(const Ctx& ctx, const std::vector<RingFace>& rings, FacetedBrep& brep, SurfaceBudget& budget,
                       const ShellPoints& shell) {
  SurfaceTriangles& m = brep.surfaces;
  // The segments are a pass over the shell's curved triangles, each of them a step.
  if (!ctx.take_work(3 * m.triangles.size())) return;
  Segments segments;
  segments.expect(m.vertices.size());
  segments.add_all(m);
  std::vector<bool> dropped(m.face_starts.size(), false);
  for (const RingFace& ring : rings) {
    const auto [shared, folded] = folds_of(m, segments, ring.drawn, dropped);
    if (shared == 0 || 2 * folded <= shared) continue;
    const std::size_t faces = m.face_starts.size();
    const std::size_t triangles = m.triangles.size();
    (void)append_face(ctx, ring.face, brep, budget, shell, FaceDrawing{true, nullptr});
    if (m.face_starts.size() != faces + 1) continue;
    if (!ctx.take_work(3 * (m.triangles.size() - triangles))) return;
    segments.add(m, faces, triangles, m.triangles.size());
    dropped.push_back(false);
    dropped[ring.drawn] = true;
    const auto [shared_now, folded_now] = folds_of(m, segments, faces, dropped);
    if (shared_now > 0 && folded_now < folded) continue;
    dropped[ring.drawn] = false;
    dropped[faces] = true;
  }
  if (std::none_of(dropped.begin(), dropped.end(), [](bool d) { return d; })) return;
  // The faces' vertices run as their triangles do, face after face: each dropped face's vertices
  // are those its triangles name.
  std::vector<bool> unused(m.vertices.size(), false);
  for (std::size_t f = 0; f < dropped.size(); ++f) {
    if (!dropped[f]) continue;
    const auto [from, to] = run_of(m, f);
    for (std::size_t t = from; t < to; ++t) {
      for (const std::uint32_t v : m.triangles[t]) unused[v] = true;
    }
  }
  std::vector<std::uint32_t> index(m.vertices.size(), 0);
  std::size_t kept = 0;
  for (std::size_t v = 0; v < m.vertices.size(); ++v) {
    if (unused[v]) continue;
    index[v] = static_cast<std::uint32_t>(kept);
    m.vertices[kept++] = m.vertices[v];
  }
  m.vertices.resize(kept);
  std::vector<std::size_t> starts;
  std::size_t out = 0;
  for (std::size_t f = 0; f < dropped.size(); ++f) {
    const auto [from, to] = run_of(m, f);
    if (dropped[f]) continue;
    starts.push_back(out);
    for (std::size_t t = from; t < to; ++t) {
      const auto [a, b, c] = m.triangles[t];
      m.triangles[out++] = {index[a], index[b], index[c]};
    }
  }
  m.triangles.resize(out);
  m.face_starts = std::move(starts);
}

}  // namespace

Decoded<FacetedBrep> decode_shell_faces(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  const Args args(e);
  const auto faces = BRELO_TRY(args.opt_list_reference(0));
  if (!faces) return std::unexpected(failure(e.type_name(), id, "empty face list"));
  FacetedBrep brep;
  brep.faces.reserve(faces->size());
  // Curved faces drawn alike in this shell are one (see append_surface_face).
  ++budget.shells;
  begin_shell(budget);
  // A shell the memo knows must name nothing of its own: what it names is not kept with it.
  const bool named_before = named_anything(ctx);
  // The shell's floor holds while it is read; its size is taken with the file's.
  struct FloorKept {
    SurfaceBudget& budget;
    double apart;
    ~FloorKept() { budget.apart = apart; }
  } const floor_kept{budget, budget.apart};
  budget.apart = -1.0;
  const ShellPoints shell = shell_points(ctx, *faces, budget);
  budget.shell_slack = shell.slack;
  std::unordered_map<std::uint32_t, Listed, support::KeyedHash> listed = listings(*faces);
  std::vector<RingFace> rings;
  for (const std::uint32_t face_id : *faces) {
    if (ctx.budget_passed()) return std::unexpected(over_budget(ctx));
    Listed* const entry = listed.empty() ? nullptr : &listed.find(face_id)->second;
    if (entry && entry->read && BRELO_TRY(copy_run(entry->run, brep, budget, false))) continue;
    Run run = run_from(brep);
    // A face that cannot be read leaves a gap rather than losing the whole shell.
    (void)append_face(ctx, face_id, brep, budget, shell, FaceDrawing{false, &rings});
    end_run(run, brep);
    if (entry && !entry->read) BRELO_TRY(first_read(ctx, *entry, run, brep));
  }
  // A shell whose faces are those of one finished before, moved, is finished as that one was:
  // its faces were settled there. One the memo does not hold yet is named for keeping only when
  // settling its faces changed none of them.
  const auto key_of = [&](bool moved_only) {
    if (named_before || !listed.empty() || !brep.faces.empty() || named_anything(ctx)) return std::string();
    return shell_key(budget, faces->size(), brep.surfaces.vertices.size(), brep.surfaces.face_starts.size(),
                     moved_only);
  };
  if (ctx.budget_passed()) return std::unexpected(over_budget(ctx));
  std::string key = key_of(true);
  if (!key.empty() && find_shell(budget, key) != nullptr) {
    brep.shell = std::move(key);
    return brep;
  }
  if (key.empty()) key = key_of(false);
  if (!key.empty() && find_shell(budget, key) != nullptr) key.clear();
  if (!rings.empty() && listed.empty()) settle_ring_faces(ctx, rings, brep, budget, shell);
  if (ctx.budget_passed()) return std::unexpected(over_budget(ctx));
  if (!key.empty() && !rings.empty() && key_of(false) != key) key.clear();
  brep.shell = std::move(key);
  return brep;
}

Decoded<FacetedBrep> decode_face_based_surface_model(const Ctx& ctx, std::uint32_t id) {
  SurfaceBudget budget;
  return decode_face_based_surface_model(ctx, id, budget);
}

Decoded<FacetedBrep> decode_face_based_surface_model(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcFaceBasedSurfaceModel"}));
  const auto sets = BRELO_TRY(Args(e).opt_list_reference(0));
  if (!sets) return std::unexpected(failure("IfcFaceBasedSurfaceModel", id, "empty face-set list"));
  FacetedBrep brep;
  std::unordered_map<std::uint32_t, Listed, support::KeyedHash> listed = listings(*sets);
  brep.sets.reserve(sets->size());
  for (const std::uint32_t set_id : *sets) {
    // Each set is a shell of its own, turned to face one way by itself when its faces close.
    brep.sets.push_back({brep.faces.size(), brep.surfaces.face_starts.size()});
    Listed* const entry = listed.empty() ? nullptr : &listed.find(set_id)->second;
    if (entry && entry->read && BRELO_TRY(copy_run(entry->run, brep, budget, true))) continue;
    Run run = run_from(brep);
    [&] {
      // Open and closed shells are connected face sets too: a terrain is often one open shell.
      const auto set = ctx.entity(set_id);
      if (!set) return;
      const std::string_view type = ctx.entities->type_upper(set->type());
      if (type != "IFCCONNECTEDFACESET" && type != "IFCOPENSHELL" && type != "IFCCLOSEDSHELL") return;
      auto faces = decode_shell_faces(ctx, set_id, budget);
      if (!faces) return;
      for (auto& loop : faces->faces) brep.faces.push_back(std::move(loop));
      for (auto& hole : faces->inner_loops) brep.inner_loops.push_back({run.faces + hole.face, std::move(hole.points)});
      const auto base = static_cast<std::uint32_t>(brep.surfaces.vertices.size());
      const SurfaceTriangles& curved = faces->surfaces;
      const std::size_t triangle_base = brep.surfaces.triangles.size();
      for (const std::size_t start : curved.face_starts) brep.surfaces.face_starts.push_back(triangle_base + start);
      brep.surfaces.vertices.insert(brep.surfaces.vertices.end(), curved.vertices.begin(), curved.vertices.end());
      for (const auto& [a, b, c] : curved.triangles) brep.surfaces.triangles.push_back({base + a, base + b, base + c});
    }();
    if (ctx.budget_passed()) return std::unexpected(over_budget(ctx));
    end_run(run, brep);
    if (entry && !entry->read) BRELO_TRY(first_read(ctx, *entry, run, brep));
  }
  return brep;
}

}  // namespace brelo::ifc
