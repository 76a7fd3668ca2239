// Curves and profiles take their points from the file's budget before they are built: a nest of
// composites is refused at the level that would pass it, before that level is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/budget.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/decode/profiles.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

// A circle (33 points), composites of 4 of it (129 points) and of 4 of those (513 points).
constexpr char kNest[] =
    "#1=IFCCARTESIANPOINT((0.,0.));\n#2=IFCAXIS2PLACEMENT2D(#1,$);\n#3=IFCCIRCLE(#2,1.);\n"
    "#4=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#3);\n#5=IFCCOMPOSITECURVE((#4,#4,#4,#4),.F.);\n"
    "#6=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#5);\n#7=IFCCOMPOSITECURVE((#6,#6,#6,#6),.F.);\n"
    "#8=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#7);\n";

std::uint64_t points(std::uint64_t n) { return core::times(n, core::kPointBytes); }

TEST(DecodeBudget, CurvesTakeEachLevelOnceAndCopiesAgain) {
  StepFixture f(kNest);
  core::ExpansionBudget budget(core::ExpansionLimits{points(33 + 129 + 513 + 513), 1});
  f.ctx.budget = &budget;
  DecodeCache cache;
  // The memo keeps each level once; what the caller gets is a copy, taken too.
  const auto curve = decode_directrix_polyline(f.ctx, cache, 7);
  ASSERT_TRUE(curve) << error_of(curve);
  EXPECT_EQ(curve->size(), 513u);
  EXPECT_EQ(budget.bytes_used(), points(33 + 129 + 513 + 513));
  // Found in the memo, the levels are not taken again: only the new copy is, and it no longer
  // fits.
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 7)),
            "document expands to more than " + std::to_string(points(33 + 129 + 513 + 513)) + " bytes");
  EXPECT_TRUE(budget.passed());
}

TEST(DecodeBudget, NestRefusedBeforeTheLevelThatPassesIsBuilt) {
  // Room for the circle and the first composite, not for the second one.
  StepFixture f(kNest);
  core::ExpansionBudget budget(core::ExpansionLimits{points(33 + 129 + 512), 1});
  f.ctx.budget = &budget;
  DecodeCache cache;
  const auto curve = directrix_points(f.ctx, cache, 7);
  EXPECT_EQ(error_of(curve), "document expands to more than " + std::to_string(points(33 + 129 + 512)) + " bytes");
  EXPECT_TRUE(cache.curves.aborted());
  EXPECT_EQ(budget.bytes_used(), points(33 + 129));
  // A profile over the refused curve is refused too, and so is every later decode.
  EXPECT_FALSE(decode_profile_def(f.ctx, cache, 8));
  EXPECT_FALSE(decode_directrix_polyline(f.ctx, cache, 3));
}

TEST(DecodeBudget, ProfileLoadsExactlyAtItsPoints) {
  // The curve's levels, the 2-D copy the profile keeps, and the copy handed out.
  const std::uint64_t exact = points(33 + 129 + 513 + 513 + 513);
  for (const std::uint64_t limit : {exact, exact - 1}) {
    StepFixture f(kNest);
    core::ExpansionBudget budget(core::ExpansionLimits{limit, 1});
    f.ctx.budget = &budget;
    DecodeCache cache;
    const auto profile = decode_profile_def(f.ctx, cache, 8);
    EXPECT_EQ(profile.has_value(), limit == exact) << limit;
    EXPECT_EQ(budget.passed(), limit != exact);
  }
}

// A face or a face set listed many times takes the points of every listing when it is first
// read, before the first copy: refused one point short, having copied nothing, and loaded at
// exactly its points.
TEST(DecodeBudget, ListedFacesTakeEveryListingBeforeTheFirstCopy) {
  // A square #10 with a triangular hole #11, in face #14; the face listed 8 times by shell #15,
  // once by set #16, which surface model #17 lists 8 times; face #21 of 5 indices with a void of
  // 3, listed 6 times by set #22.
  constexpr char kListed[] =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((4.,4.,0.));\n#4=IFCCARTESIANPOINT((0.,4.,0.));\n#5=IFCCARTESIANPOINT((1.,1.,0.));\n"
      "#10=IFCPOLYLOOP((#1,#2,#3,#4));\n#11=IFCPOLYLOOP((#5,#2,#3));\n"
      "#12=IFCFACEOUTERBOUND(#10,.T.);\n#13=IFCFACEBOUND(#11,.T.);\n#14=IFCFACE((#12,#13));\n"
      "#15=IFCCLOSEDSHELL((#14,#14,#14,#14,#14,#14,#14,#14));\n#16=IFCCONNECTEDFACESET((#14));\n"
      "#17=IFCFACEBASEDSURFACEMODEL((#16,#16,#16,#16,#16,#16,#16,#16));\n"
      "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(4.,0.,0.),(4.,4.,0.),(2.,5.,0.),(0.,4.,0.)));\n"
      "#21=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4,5),((1,2,3)));\n#22=IFCPOLYGONALFACESET(#20,.T.,"
      "(#21,#21,#21,#21,#21,#21),$);\n";
  // What a decode gives: the number of its faces and holes, or its failure.
  const auto shell = [](const Ctx& ctx, std::uint32_t id) -> std::string {
    const auto brep = id == 15 ? decode_shell_faces(ctx, id) : decode_face_based_surface_model(ctx, id);
    if (!brep) return error_of(brep);
    for (std::size_t k = 0; k < brep->inner_loops.size(); ++k) {
      if (brep->inner_loops[k].face != k || brep->faces[k] != brep->faces[0]) return "copied wrong";
    }
    return std::to_string(brep->faces.size()) + "/" + std::to_string(brep->inner_loops.size());
  };
  const auto set = [](const Ctx& ctx, std::uint32_t id) -> std::string {
    const auto faces = decode_polygonal_face_set(ctx, id);
    if (!faces) return error_of(faces);
    for (std::size_t k = 0; k < faces->inner_loops.size(); ++k) {
      if (faces->inner_loops[k].face != k || faces->faces[k] != faces->faces[0]) return "copied wrong";
    }
    return std::to_string(faces->faces.size()) + "/" + std::to_string(faces->inner_loops.size());
  };
  const struct {
    const char* name;
    std::string (*decode)(const Ctx&, std::uint32_t);
    std::uint32_t id;
    std::uint64_t points;
    std::string loaded;
    // Taken when refused one point short: the first reading, or nothing when the listings
    // are taken before it.
    std::uint64_t refused_used;
  } cases[] = {
      {"closed shell", shell, 15, 8 * 7, "8/8", 7},
      {"face-based surface model", shell, 17, 8 * 7, "8/8", 7},
      {"polygonal face set", set, 22, 6 * 5 + 6 * 3, "6/6", 6 * 5},
  };
  for (const auto& c : cases) {
    for (const std::uint64_t limit : {points(c.points), points(c.points) - 1}) {
      StepFixture f(kListed);
      // Work enough for the shell's corners to be gathered.
      core::ExpansionBudget budget(core::ExpansionLimits{limit, 1000});
      f.ctx.budget = &budget;
      const std::string got = c.decode(f.ctx, c.id);
      if (limit == points(c.points)) {
        EXPECT_EQ(got, c.loaded) << c.name;
        EXPECT_EQ(budget.bytes_used(), limit) << c.name;
      } else {
        EXPECT_EQ(got, "document expands to more than " + std::to_string(limit) + " bytes") << c.name;
        EXPECT_EQ(budget.bytes_used(), points(c.refused_used)) << c.name;
      }
    }
  }
}

TEST(DecodeBudget, WithoutBudgetNothingIsRefused) {
  StepFixture f(kNest);
  DecodeCache cache;
  const auto curve = decode_directrix_polyline(f.ctx, cache, 7);
  ASSERT_TRUE(curve) << error_of(curve);
  EXPECT_EQ(curve->size(), 513u);
}

}  // namespace
}  // namespace brelo::ifc
