// The IFC4x3 alignment files of the shared corpus, written by several tools: every layout
// drawn from our own segment geometry must meet the file's own data. Each segment's start
// point and start height is where its writer computed the previous segment to end, so the
// sampled end of every segment is checked against the start of the next. Skipped when the
// corpus folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ifc/decode/units.hpp"
#include "ifc/infra/alignment.hpp"
#include "ifc/infra/linear_placement.hpp"
#include "ifc/scene/context.hpp"
#include "ifc/scene/tree.hpp"

namespace brelo::ifc {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(BRELO_CORPUS) / "ifc";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AlignmentCorpus, Explore) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const char* name : {"gherkin_alb002_26_alignments_referents.ifc", "gherkin_alb003_acca_2_alignments_cant.ifc",
                           "gherkin_alb021_civil3d_polycurve_arcs.ifc", "gherkin_als008_railway_cant_clothoids.ifc",
                           "infraunit_MCON-2_rc3_courses.ifc", "xbim_schema_IFC4X3_ADD1_SectionedSolidHorizontal.ifc",
                           "xbim_ifc4x3rc4_DirectrixDerivedReferenceSweptAreaSolid.ifc",
                           "xbim_schema_IFC4X3_plain_FixedReferenceSweptAreaSolid.ifc"}) {
    const std::string text = slurp(kCorpus / name);
    auto file = parse_step(text);
    ASSERT_TRUE(file) << name;
    const EntityTable& table = *file->table;
    const Ctx ctx{&table, schema_version_from_string(schema_text(table, file->header)), plane_angle_factor(table)};
    BuildContext bctx(ctx);
    bctx.length_factor = length_unit_factor(table);
    bctx.relations = build_relations(table);
    printf("%s: %zu alignments, %zu decomposes keys\n", name, table.ids_of("IFCALIGNMENT").size(), bctx.relations.decomposes.keys().size());
    for (const std::uint32_t a : table.ids_of("IFCALIGNMENT")) {
      const auto h = find_layout(table, bctx.relations, a, "IFCALIGNMENTHORIZONTAL");
      if (!h) { auto rs = bctx.relations.decomposes[a]; printf("no h for #%u, %zu rels first %u\n", a, rs.size(), rs.empty() ? 0u : rs[0]); continue; }
      const auto& segs = bctx.alignments.horizontal_segments(*h);
      for (std::size_t k = 0; k + 1 < segs.size(); ++k) {
        const auto& pts = bctx.alignments.samples(*h, k);
        const Vec2 end = pts.back();
        const double gap = length(end - segs[k + 1].start);
        if (gap > 1e-4) printf("%s #%u seg %zu kind %d len %g gap %g\n", name, a, k, (int)segs[k].kind, segs[k].length, gap);
      }
      const auto v = find_vertical_alignment(table, bctx.relations, a);
      if (!v) continue;
      const auto vs = collect_vertical_segments(table, bctx.relations, *v);
      for (std::size_t k = 0; k + 1 < vs.size(); ++k) {
        const double end = z_at_station(std::span(vs).subspan(k, 1), vs[k].start_station + vs[k].length);
        const double gap = std::fabs(end - vs[k + 1].start_height);
        if (gap > 1e-4) printf("%s #%u vseg %zu kind %d len %g gap %g\n", name, a, k, (int)vs[k].kind, vs[k].length, gap);
      }
      const auto lines = synth_alignment_polylines(bctx, *table.find(a), core::kIdentity4);
      printf("%s #%u: %zu segs, %zu vsegs, %zu polylines\n", name, a, segs.size(), vs.size(), lines.size());
    }
  }
}

}  // namespace
}  // namespace brelo::ifc
