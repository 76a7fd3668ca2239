#include "ifc/parametric/roofs.hpp"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ifc/decode/vectors.hpp"
#include "ifc/parametric/tools.hpp"

namespace brelo::ifc {

namespace {

constexpr core::Rgba kRoof = {0.45f, 0.35f, 0.30f, 1.0f};

using Tri = core::Triangle;

// The hip and the gable share their faces: two slopes up to the ridge P4–P5 from the long
// sides, two ends, and the bottom.
constexpr Tri kRidgeAlongX[] = {{{0, 1, 5}}, {{0, 5, 4}}, {{3, 2, 5}}, {{3, 5, 4}},
                                {{0, 3, 4}}, {{1, 2, 5}}, {{0, 1, 2}}, {{0, 2, 3}}};
constexpr Tri kRidgeAlongY[] = {{{0, 3, 5}}, {{0, 5, 4}}, {{1, 2, 5}}, {{1, 5, 4}},
                                {{0, 1, 4}}, {{3, 2, 5}}, {{0, 1, 2}}, {{0, 2, 3}}};

// The four eave corners, the upper points and the triangles, turned outward about a point
// inside.
RoofMesh roof_mesh(double x, double y, std::initializer_list<core::Point3> upper, std::span<const Tri> triangles,
                   const core::Point3& interior) {
  RoofMesh m;
  m.vertices = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}};
  m.vertices.insert(m.vertices.end(), upper);
  m.triangles.assign(triangles.begin(), triangles.end());
  m.orient_outward(interior);
  return m;
}

RoofMesh ridged(double x, double y, double h, core::Point3 p4, core::Point3 p5) {
  return roof_mesh(x, y, {p4, p5}, x >= y ? std::span<const Tri>(kRidgeAlongX) : std::span<const Tri>(kRidgeAlongY),
                   {x / 2, y / 2, 0.35 * h});
}

Vec3 vec(const core::Point3& p) { return {p.x, p.y, p.z}; }

}  // namespace

void RoofMesh::orient_outward(const core::Point3& interior) {
  const Vec3 c = vec(interior);
  for (core::Triangle& t : triangles) {
    const Vec3 a = vec(vertices[t.indices[0]]);
    const Vec3 b = vec(vertices[t.indices[1]]);
    const Vec3 d = vec(vertices[t.indices[2]]);
    const Vec3 n = cross(b - a, d - a);
    const Vec3 g = (a + b + d) * (1.0 / 3.0);
    if (dot(g - c, n) < 0.0) std::swap(t.indices[1], t.indices[2]);
  }
}

RoofMesh hip(double x, double y, double h) {
  if (x >= y) {
    const double a = std::fmin(0.45 * x, 0.5 * y);
    return ridged(x, y, h, {a, y / 2, h}, {x - a, y / 2, h});
  }
  const double a = std::fmin(0.45 * y, 0.5 * x);
  return ridged(x, y, h, {x / 2, a, h}, {x / 2, y - a, h});
}

RoofMesh gable(double x, double y, double h) {
  if (x >= y) return ridged(x, y, h, {0, y / 2, h}, {x, y / 2, h});
  return ridged(x, y, h, {x / 2, 0, h}, {x / 2, y, h});
}

RoofMesh shed(double x, double y, double h) {
  static constexpr Tri kRisingAlongX[] = {{{0, 3, 5}}, {{0, 5, 4}}, {{0, 1, 4}}, {{3, 2, 5}},
                                          {{1, 2, 5}}, {{1, 5, 4}}, {{0, 1, 2}}, {{0, 2, 3}}};
  static constexpr Tri kRisingAlongY[] = {{{0, 1, 5}}, {{0, 5, 4}}, {{0, 3, 4}}, {{1, 2, 5}},
                                          {{3, 2, 5}}, {{3, 5, 4}}, {{0, 1, 2}}, {{0, 2, 3}}};
  const core::Point3 interior{x / 2, y / 2, 0.35 * h};
  if (x >= y) return roof_mesh(x, y, {{x, 0, h}, {x, y, h}}, kRisingAlongX, interior);
  return roof_mesh(x, y, {{0, y, h}, {x, y, h}}, kRisingAlongY, interior);
}

RoofMesh pyramid(double x, double y, double h) {
  static constexpr Tri kFaces[] = {{{0, 1, 4}}, {{1, 2, 4}}, {{2, 3, 4}}, {{3, 0, 4}}, {{0, 1, 2}}, {{0, 2, 3}}};
  return roof_mesh(x, y, {{x / 2, y / 2, h}}, kFaces, {x / 2, y / 2, 0.35 * h});
}

RoofMesh butterfly(double x, double y, double h) {
  static constexpr Tri kFaces[] = {{{2, 3, 1}}, {{2, 1, 0}}, {{4, 5, 1}}, {{4, 1, 0}}, {{2, 0, 4}}, {{3, 1, 5}}};
  RoofMesh m;
  if (x >= y) {
    m.vertices = {{0, y / 2, 0}, {x, y / 2, 0}, {0, 0, h}, {x, 0, h}, {0, y, h}, {x, y, h}};
  } else {
    m.vertices = {{x / 2, 0, 0}, {x / 2, y, 0}, {0, 0, h}, {0, y, h}, {x, 0, h}, {x, y, h}};
  }
  m.triangles.assign(std::begin(kFaces), std::end(kFaces));
  m.orient_outward({x / 2, y / 2, 0.6 * h});
  return m;
}

namespace {

// The shape of a roof type; none for flat roofs and every type without a shape of its own.
std::optional<RoofMesh> pitched_shape(std::string_view type, double x, double y, double h) {
  if (type == "HIP_ROOF" || type == "HIPPED_GABLE_ROOF" || type == "MANSARD_ROOF") return hip(x, y, h);
  if (type == "GABLE_ROOF" || type == "BARREL_ROOF" || type == "GAMBREL_ROOF" || type == "RAINBOW_ROOF") {
    return gable(x, y, h);
  }
  if (type == "SHED_ROOF") return shed(x, y, h);
  if (type == "DOME_ROOF" || type == "PAVILION_ROOF") return pyramid(x, y, h);
  if (type == "BUTTERFLY_ROOF") return butterfly(x, y, h);
  return std::nullopt;
}

}  // namespace

std::vector<core::IfcGeometry> synth_parametric_roof(const BuildContext& bctx, const Entity& element,
                                                     const core::Matrix4& node_matrix) {
  const std::string type = enum_upper(element, 8).value_or("FLAT_ROOF");
  const auto box = find_bounding_box(bctx, element, false, 2);
  if (!box) return {};
  const double x = box->x;
  const double y = box->y;
  double h = box->z;
  // A box this low is the roof's slab, not its rise: give it a pitch from the footprint.
  if (h <= in_file_units(bctx, 0.5)) h = std::fmin(x, y) * 0.25;

  core::Mesh mesh;
  mesh.color = kRoof;
  auto shape = pitched_shape(type, x, y, h);
  if (!(shape ? take_mesh(bctx, shape->vertices.size(), shape->triangles.size())
              : take_mesh(bctx, 8, kBoxTriangles.size()))) {
    return {};
  }
  if (shape) {
    mesh.vertices = std::move(shape->vertices);
    mesh.triangles = std::move(shape->triangles);
  } else {
    append_box(mesh, 0, x, 0, y, 0, in_file_units(bctx, 0.1));
  }
  return one_placed_mesh(std::move(mesh), node_matrix);
}

}  // namespace brelo::ifc
