#pragma once
// Cartesian transformation operators: the placement of a mapped item (3-D) and of a derived
// profile (2-D). Values come back as written: axes are neither normalised nor orthogonalised.
#include <cstdint>
#include <optional>

#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// IFCCARTESIANTRANSFORMATIONOPERATOR2D and its non-uniform variant.
struct TransformOperator2D {
  Vec2 axis1{1.0, 0.0};
  Vec2 axis2{0.0, 1.0};
  Vec2 local_origin;
  double scale = 1.0;
  // Scale2 of the non-uniform variant; `scale` otherwise.
  double scale2 = 1.0;
  bool operator==(const TransformOperator2D&) const = default;
};

// IfcCartesianTransformationOperator3D and its non-uniform variant.
struct TransformOperator3D {
  Vec3 local_origin;
  Vec3 axis1{1.0, 0.0, 0.0};
  Vec3 axis2{0.0, 1.0, 0.0};
  // axis1 × axis2 when unset, not normalised.
  Vec3 axis3{0.0, 0.0, 1.0};
  double scale = 1.0;
  // Scale2 and Scale3 of the non-uniform variant; `scale` otherwise.
  double scale2 = 1.0;
  double scale3 = 1.0;
  bool operator==(const TransformOperator3D&) const = default;
};

// Lenient: none for a dangling instance or another type; every attribute that cannot be
// read takes its default.
std::optional<TransformOperator2D> decode_cartesian_transformation_operator_2d(const Ctx& ctx, std::uint32_t id);
// Strict: the first attribute that cannot be read ends the decoding with its error.
Decoded<TransformOperator3D> decode_cartesian_transformation_operator_3d(const Ctx& ctx, std::uint32_t id);

}  // namespace brelo::ifc
