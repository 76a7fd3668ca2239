#include "ifc/decode/operators.hpp"

#include <gtest/gtest.h>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

TEST(DecodeOperators, ThreeDimensional) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,2.,3.));\n"
      "#2=IFCDIRECTION((0.,1.,0.));\n"
      "#3=IFCDIRECTION((-1.,0.,0.));\n"
      "#4=IFCDIRECTION((0.,0.,2.));\n"
      "#10=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#2,#3,#1,$,$);\n"
      "#11=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,2.,$);\n"
      "#12=IfcCartesianTransformationOperator3DnonUniform($,$,#1,2.,#4,$,0.5);\n"
      "#13=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,$,$,$);\n"
      "#14=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#1,$,#1,$,$);\n"
      "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,'x',$);\n"
      "#16=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#1,$);\n"
      "#17=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,$);\n"
      "#18=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$,7.,7.);\n");
  const struct {
    std::uint32_t id;
    std::optional<TransformOperator3D> op;
    const char* error;
  } cases[] = {
      {10, TransformOperator3D{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 1, 1, 1}, "ok"},
      {11, TransformOperator3D{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 2, 2}, "ok"},
      {12, TransformOperator3D{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, 2, 2, 0.5}, "ok"},
      // Scale2 and Scale3 belong to the non-uniform type only.
      {18, TransformOperator3D{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 1}, "ok"},
      {13, std::nullopt, "IFCCARTESIANTRANSFORMATIONOPERATOR3D[2]: required reference is $/null"},
      {14, std::nullopt, "expected one of [\"IfcDirection\"], got IFCCARTESIANPOINT"},
      {15, std::nullopt, "IFCCARTESIANTRANSFORMATIONOPERATOR3D[3]: expected real, got String(\"x\")"},
      {16, std::nullopt,
       "expected one of [\"IfcCartesianTransformationOperator3D\", \"IfcCartesianTransformationOperator3DnonUniform\"], "
       "got IFCCARTESIANTRANSFORMATIONOPERATOR2D"},
      {17, std::nullopt, "IFCCARTESIANTRANSFORMATIONOPERATOR3D: missing positional arg 4 (have 4)"},
      {99, std::nullopt, "dangling reference #99"},
  };
  for (const auto& c : cases) {
    const auto op = decode_cartesian_transformation_operator_3d(f.ctx, c.id);
    EXPECT_EQ(error_of(op), c.error) << c.id;
    if (op && c.op) {
      EXPECT_EQ(*op, *c.op) << c.id;
    }
  }
}

TEST(DecodeOperators, TwoDimensionalIsLenient) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((5.,6.,7.));\n"
      "#2=IFCDIRECTION((0.,1.));\n"
      "#3=IFCDIRECTION((-1.,0.));\n"
      "#4=IFCCARTESIANPOINT($);\n"
      "#10=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#2,#3,#1,2.);\n"
      "#11=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,$,$);\n"
      "#12=ifccartesiantransformationoperator2dnonuniform(#1,#2,#98,3.,0.5);\n"
      "#13=IFCCARTESIANTRANSFORMATIONOPERATOR2DNONUNIFORM('a',5,#4,'s',$);\n"
      "#14=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#2);\n"
      "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,$,$);\n");
  const struct {
    std::uint32_t id;
    std::optional<TransformOperator2D> op;
  } cases[] = {
      {10, TransformOperator2D{{0, 1}, {-1, 0}, {5, 6}, 2, 2}},
      {11, TransformOperator2D{}},
      // A point as Axis1 and a missing LocalOrigin fall back to the defaults.
      {12, TransformOperator2D{{1, 0}, {0, 1}, {0, 0}, 3, 0.5}},
      {13, TransformOperator2D{}},
      {14, TransformOperator2D{{0, 1}, {0, 1}, {0, 0}, 1, 1}},
      {15, std::nullopt},
      {99, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_cartesian_transformation_operator_2d(f.ctx, c.id), c.op) << c.id;
}

}  // namespace
}  // namespace brelo::ifc
