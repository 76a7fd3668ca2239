// Curves and profiles take their points from the file's budget before they are built: a nest of
// composites is refused at the level that would pass it, before that level is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/budget.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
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

TEST(DecodeBudget, WithoutBudgetNothingIsRefused) {
  StepFixture f(kNest);
  DecodeCache cache;
  const auto curve = decode_directrix_polyline(f.ctx, cache, 7);
  ASSERT_TRUE(curve) << error_of(curve);
  EXPECT_EQ(curve->size(), 513u);
}

}  // namespace
}  // namespace brelo::ifc
