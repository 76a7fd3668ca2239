// The IFC4x3 alignment files of the shared corpus, written by several tools. Our own segment
// geometry must meet each file's data: every segment starts where its writer computed the
// previous one to end, and every vertical segment at the height the previous one reaches, so
// the centreline is checked at each join. Products placed at a distance along an alignment
// must land on its centreline at their station. Skipped when the corpus folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "ifc/decode/units.hpp"
#include "ifc/infra/alignment.hpp"
#include "ifc/infra/linear_placement.hpp"
#include "ifc/infra/sectioned_solid.hpp"
#include "ifc/scene/context.hpp"

namespace brelo::ifc {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(BRELO_CORPUS) / "ifc";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_transition(HorizontalSegmentKind kind) {
  return kind != HorizontalSegmentKind::Line && kind != HorizontalSegmentKind::CircularArc &&
         kind != HorizontalSegmentKind::Cubic;
}

// A centreline in the layout's own plan axes (the exchange undone) with the length along it.
struct Centreline {
  std::vector<Vec3> points;
  std::vector<double> along;
};

struct Outcome {
  int centrelines = 0;
  int with_rails = 0;
  int placed = 0;
};

// A corpus file with the build context its document starts from.
struct Document {
  explicit Document(const std::string& name) : text(slurp(kCorpus / name)), file(*parse_step(text)) {}
  const EntityTable& table() const { return *file.table; }
  BuildContext& prepare() {
    ctx = Ctx{&table(), schema_version_from_string(schema_text(table(), file.header)), plane_angle_factor(table())};
    bctx.emplace(ctx);
    bctx->length_factor = length_unit_factor(table());
    bctx->relations = build_relations(table());
    return *bctx;
  }

  std::string text;
  StepFile file;
  Ctx ctx;
  std::optional<BuildContext> bctx;
};

Outcome check_file(const std::string& name) {
  SCOPED_TRACE(name);
  Outcome outcome;
  Document doc(name);
  const EntityTable& table = doc.table();
  BuildContext& bctx = doc.prepare();
  AlignmentCache& cache = bctx.alignments;

  std::map<std::uint32_t, Centreline> centrelines;  // by horizontal layout
  for (const std::uint32_t a : table.ids_of("IFCALIGNMENT")) {
    const auto h = find_layout(table, bctx.relations, a, "IFCALIGNMENTHORIZONTAL");
    if (!h) continue;
    SCOPED_TRACE("alignment #" + std::to_string(a));
    const auto lines = synth_alignment_polylines(bctx, *table.find(a), core::kIdentity4);
    if (lines.empty()) continue;
    ++outcome.centrelines;
    Centreline& c = centrelines[*h];
    for (const core::Point3& p : std::get<core::Polyline>(lines[0]).points) {
      c.along.push_back(c.points.empty() ? 0.0 : c.along.back() + std::hypot(p.y - c.points.back().x, p.x - c.points.back().y));
      c.points.push_back({p.y, p.x, p.z});
    }

    // Joins: segment k starts at the last sample of segment k - 1.
    const auto& segments = cache.horizontal_segments(*h);
    double total = 0.0;
    std::size_t join = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const Vec3 at = c.points[join];
      const double slack = k == 0 ? 1e-9 * (1 + length(segments[0].start)) : 2e-3 + (is_transition(segments[k - 1].kind) ? 5e-4 : 1e-5) * segments[k - 1].length;
      EXPECT_LE(length(Vec2{at.x, at.y} - segments[k].start), slack) << "segment " << k;
      join += cache.samples(*h, k).size() - 1;
      total += segments[k].length;
    }
    EXPECT_NEAR(c.along.back(), total, 1e-4 * total);

    if (const auto v = find_vertical_alignment(table, bctx.relations, a)) {
      const auto vertical = collect_vertical_segments(table, bctx.relations, *v);
      for (std::size_t k = 1; k < vertical.size(); ++k) {
        EXPECT_NEAR(z_at_station(vertical, vertical[k].start_station), vertical[k].start_height, 1e-3)
            << "vertical segment " << k;
      }
    }
    if (lines.size() == 3) {
      ++outcome.with_rails;
      const auto cant = find_layout(table, bctx.relations, a, "IFCALIGNMENTCANT");
      const auto head = Args(*table.find(*cant)).opt_real(7);
      const double half = head && *head && **head > 1e-6 ? **head / 2 : 0.7175 / bctx.length_factor;
      for (std::size_t r = 1; r < 3; ++r) {
        const auto& rail = std::get<core::Polyline>(lines[r]).points;
        EXPECT_EQ(rail.size(), c.points.size());
        for (std::size_t i = 0; i < std::min(rail.size(), c.points.size()); ++i) {
          EXPECT_NEAR(std::hypot(rail[i].y - c.points[i].x, rail[i].x - c.points[i].y), half, 1e-9 * (1 + half));
        }
      }
    }
  }

  for (const std::uint32_t id : table.ids_of("IFCLINEARPLACEMENT")) {
    const auto axis = Args(*table.find(id)).opt_reference(1).value_or(std::nullopt);
    const auto point = axis ? Args(*table.find(*axis)).opt_reference(0).value_or(std::nullopt) : std::nullopt;
    if (!point || !table.find(*point)) continue;
    const Args args(*table.find(*point));
    const double distance = args.opt_real(0).value_or(std::nullopt).value_or(0.0);
    const double lateral = args.opt_real(1).value_or(std::nullopt).value_or(0.0);
    const double vertical = args.opt_real(2).value_or(std::nullopt).value_or(0.0);
    std::optional<std::uint32_t> curve = args.opt_reference(4).value_or(std::nullopt);
    if (!curve || !sample_basis_curve_at_distance(cache, *curve, distance)) continue;
    SCOPED_TRACE("linear placement #" + std::to_string(id));
    // The layout the basis curve leads to, and its centreline.
    for (auto e = table.find(*curve); e && (table.is(*e, "IfcGradientCurve") || table.is(*e, "IfcSegmentedReferenceCurve"));
         e = table.find(*curve)) {
      curve = Args(*e).opt_reference(2).value_or(std::nullopt);
    }
    const auto layout = cache.horizontal_layout_of(*curve);
    if (!layout || !centrelines.contains(*layout)) {
      ADD_FAILURE() << "no centreline for the basis curve";
      continue;
    }
    const Centreline& c = centrelines.at(*layout);
    const core::Matrix4 m = bctx.placements.resolve_product_placement(id);
    // The placement's origin less its lateral offset (x runs along the tangent, y to its
    // left) is a vertex of the centreline in plan; its height, taken at the distance itself,
    // lies close to the vertex's.
    const Vec2 origin{m[3] - lateral * m[1], m[7] - lateral * m[5]};
    const auto plan = [](const Vec3& p) { return Vec2{p.x, p.y}; };
    // It is looked for among the vertices near its station: the distance along, up to the
    // spacing of the samples (at most 4 on the shortest segments).
    const double station = std::clamp(distance, 0.0, c.along.back());
    const double slack = 4.0 + 1e-4 * station;
    const auto from = std::lower_bound(c.along.begin(), c.along.end(), station - slack) - c.along.begin();
    const auto to = std::upper_bound(c.along.begin(), c.along.end(), station + slack) - c.along.begin();
    double best = std::numeric_limits<double>::infinity();
    std::size_t nearest = 0;
    for (auto i = from; i < to; ++i) {
      const double d = length(plan(c.points[i]) - origin);
      if (d < best) {
        best = d;
        nearest = static_cast<std::size_t>(i);
      }
    }
    EXPECT_LE(best, 1e-6 * (1 + length(origin))) << "distance " << distance;
    EXPECT_NEAR(m[11] - vertical, c.points[nearest].z, 0.25);
    ++outcome.placed;
  }
  return outcome;
}

TEST(AlignmentCorpus, CentrelinesMeetTheirData) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const struct {
    const char* file;
    int centrelines, with_rails, placed;
  } cases[] = {
      {"gherkin_alb002_26_alignments_referents.ifc", 13, 0, 1191},
      {"gherkin_alb003_acca_2_alignments_cant.ifc", 2, 2, 0},
      {"gherkin_alb021_civil3d_polycurve_arcs.ifc", 1, 0, 0},
      {"gherkin_als008_railway_cant_clothoids.ifc", 1, 1, 25},
      {"infraunit_MCON-2_rc3_courses.ifc", 2, 0, 93},
      {"xbim_schema_IFC4X3_ADD1_SectionedSolidHorizontal.ifc", 1, 0, 0},
      {"xbim_ifc4x3rc4_DirectrixDerivedReferenceSweptAreaSolid.ifc", 1, 0, 0},
      {"xbim_schema_IFC4X3_plain_FixedReferenceSweptAreaSolid.ifc", 1, 0, 0},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(kCorpus / c.file)) continue;
    const Outcome o = check_file(c.file);
    EXPECT_EQ(o.centrelines, c.centrelines) << c.file;
    EXPECT_EQ(o.with_rails, c.with_rails) << c.file;
    EXPECT_EQ(o.placed, c.placed) << c.file;
  }
}

// A solid lofted along a gradient curve on the alignment's plan curve: two sections of a
// trapezium 10 wide at stations 300 (on the first line) and 600 (on the closing arc).
TEST(AlignmentCorpus, SectionedSolid) {
  const char* name = "xbim_schema_IFC4X3_ADD1_SectionedSolidHorizontal.ifc";
  if (!std::filesystem::exists(kCorpus / name)) GTEST_SKIP() << "no corpus file " << name;
  Document doc(name);
  BuildContext& bctx = doc.prepare();
  const auto out = synth_sectioned_solid(bctx, *doc.table().find(116), core::kIdentity4);
  ASSERT_EQ(out.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(out[0]);
  const std::size_t ring = mesh.vertices.size() / 2;
  ASSERT_GE(ring, 4u);
  EXPECT_GT(mesh.triangles.size(), 2 * ring);  // sides and caps
  const auto sample = [&](double distance) {
    const auto s = sample_basis_curve_at_distance(bctx.alignments, 57, distance);
    return Vec2{s->position.x, s->position.y};
  };
  const Vec2 stations[] = {sample(300), sample(600)};
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec2 plan{mesh.vertices[i].y, mesh.vertices[i].x};
    EXPECT_LE(length(plan - stations[i / ring]), 5.0 + 1e-9) << i;
  }
}

}  // namespace
}  // namespace brelo::ifc
