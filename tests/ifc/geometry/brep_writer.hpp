#pragma once
// Writes the data section of a STEP file instance by instance, for tests of B-reps built from
// edges, loops and faces, and draws a shell of it as a B-rep is drawn.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/geometry/primitives.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc::testing {

using Xyz = std::array<double, 3>;
// A rotation as the rows of its matrix.
using Rotation = std::array<Xyz, 3>;
inline constexpr Rotation kNoTurn = {Xyz{1, 0, 0}, Xyz{0, 1, 0}, Xyz{0, 0, 1}};

// The data section of a file, one numbered instance at a time.
class Writer {
 public:
  int add(const std::string& entity) {
    text_ += "#" + std::to_string(next_) + "=" + entity + ";\n";
    return next_++;
  }
  static std::string ref(int id) { return "#" + std::to_string(id); }
  static std::string refs(const std::vector<int>& ids) {
    std::string out = "(";
    for (std::size_t k = 0; k < ids.size(); ++k) out += (k ? "," : "") + ref(ids[k]);
    return out + ")";
  }
  static std::string num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    std::string t = s.str();
    if (t.find_first_of(".e") == std::string::npos) t += ".";
    return t;
  }
  // Every 3D point and direction written after this is turned by `r` about the origin, so that
  // a whole fixture can be placed anew; 2D ones are not. Only what is given in the item's own
  // frame should be turned: a direction given in another placement's frame (a swept surface's
  // axis under its Position) would be turned twice, and is written by the *_in_frame forms.
  void turn(const Rotation& r) { turn_ = r; }
  const Rotation& turning() const { return turn_; }
  // Every 3D point written after this is also moved by `by`, after it is turned: with turn(),
  // any rigid placement of a fixture.
  void move(const Xyz& by) { move_ = by; }
  int point_in_frame(double x, double y, double z) { return add("IFCCARTESIANPOINT(" + triple({x, y, z}) + ")"); }
  int direction_in_frame(double x, double y, double z) { return add("IFCDIRECTION(" + triple({x, y, z}) + ")"); }
  int point(double x, double y, double z) { return add("IFCCARTESIANPOINT(" + triple(placed({x, y, z})) + ")"); }
  int direction(double x, double y, double z) { return add("IFCDIRECTION(" + triple(turned({x, y, z})) + ")"); }
  int point2(double x, double y) { return add("IFCCARTESIANPOINT((" + num(x) + "," + num(y) + "))"); }
  int direction2(double x, double y) { return add("IFCDIRECTION((" + num(x) + "," + num(y) + "))"); }
  int placement(double x, double y, double z) {
    return add("IFCAXIS2PLACEMENT3D(" + ref(point(x, y, z)) + "," + ref(direction(0, 0, 1)) + "," +
               ref(direction(1, 0, 0)) + ")");
  }
  int placement(const Xyz& at, const Xyz& axis, const Xyz& ref_direction) {
    const int location = point(at[0], at[1], at[2]), z = direction(axis[0], axis[1], axis[2]);
    const int x = direction(ref_direction[0], ref_direction[1], ref_direction[2]);
    return add("IFCAXIS2PLACEMENT3D(" + ref(location) + "," + ref(z) + "," + ref(x) + ")");
  }
  int placement2(double x, double y) {
    return add("IFCAXIS2PLACEMENT2D(" + ref(point2(x, y)) + "," + ref(direction2(1, 0)) + ")");
  }
  int circle(int placement, double radius) { return add("IFCCIRCLE(" + ref(placement) + "," + num(radius) + ")"); }
  int plane(int placement) { return add("IFCPLANE(" + ref(placement) + ")"); }
  int vertex(int point) { return add("IFCVERTEXPOINT(" + ref(point) + ")"); }
  int edge(int from, int to, int curve) { return add("IFCEDGECURVE(" + ref(from) + "," + ref(to) + "," + ref(curve) + ",.T.)"); }
  int line(int from, int to) { return add("IFCPOLYLINE((" + ref(from) + "," + ref(to) + "))"); }
  // A face of `surface` bounded by loops of (edge, along) pairs, the first the outer bound.
  int face(const std::vector<std::vector<std::pair<int, bool>>>& loops, int surface, bool same_sense) {
    std::vector<int> bounds;
    for (std::size_t k = 0; k < loops.size(); ++k) {
      std::vector<int> oriented;
      for (const auto& [edge, along] : loops[k]) {
        oriented.push_back(add("IFCORIENTEDEDGE(*,*," + ref(edge) + (along ? ",.T.)" : ",.F.)")));
      }
      const int loop = add("IFCEDGELOOP(" + refs(oriented) + ")");
      bounds.push_back(add(std::string(k == 0 ? "IFCFACEOUTERBOUND(" : "IFCFACEBOUND(") + ref(loop) + ",.T.)"));
    }
    return add("IFCADVANCEDFACE(" + refs(bounds) + "," + ref(surface) + (same_sense ? ",.T.)" : ",.F.)"));
  }
  // The multiplicities and the knots of a uniform knot vector clamped at both ends, for `points`
  // control points of `degree`: "(d + 1,1,...,1,d + 1)" and "(0.,1.,...)".
  static std::pair<std::string, std::string> clamped_knots(int points, int degree) {
    std::string mults = "(" + std::to_string(degree + 1), knots = "(0.";
    for (int k = 1; k < points - degree; ++k) {
      mults += ",1";
      knots += "," + std::to_string(k) + ".";
    }
    return {mults + "," + std::to_string(degree + 1) + ")", knots + "," + std::to_string(points - degree) + ".)"};
  }
  const std::string& text() const { return text_; }

 private:
  Xyz turned(const Xyz& p) const {
    Xyz out{};
    for (int r = 0; r < 3; ++r) out[r] = turn_[r][0] * p[0] + turn_[r][1] * p[1] + turn_[r][2] * p[2];
    return out;
  }
  Xyz placed(const Xyz& p) const {
    const Xyz t = turned(p);
    return {t[0] + move_[0], t[1] + move_[1], t[2] + move_[2]};
  }
  static std::string triple(const Xyz& p) { return "(" + num(p[0]) + "," + num(p[1]) + "," + num(p[2]) + ")"; }

  std::string text_;
  int next_ = 1;
  Rotation turn_ = kNoTurn;
  Xyz move_ = {0, 0, 0};
};

// A clamped uniform bicubic B-spline surface through the square net `net` of points (n by n,
// n - 3 spans each way, u along the first index), and its four rims as B-spline curves of the
// net's edge rows, counter-clockwise from its (0, 0) corner: the corners and the rims in that
// order, each rim from the corner of its number to the next.
struct SplineTop {
  int surface = 0;
  std::array<int, 4> corners{};
  std::array<int, 4> rims{};
};

inline SplineTop bicubic_top(Writer& w, const std::vector<std::vector<int>>& net) {
  const int n = static_cast<int>(net.size()), spans = n - 3;
  std::string mults = "(4", values = "(0.";
  for (int k = 1; k < spans; ++k) {
    mults += ",1";
    values += "," + Writer::num(k);
  }
  mults += ",4)";
  values += "," + Writer::num(spans) + ")";
  std::string rows;
  for (int i = 0; i < n; ++i) rows += (i ? "," : "") + Writer::refs(net[i]);
  SplineTop top;
  top.surface = w.add("IFCBSPLINESURFACEWITHKNOTS(3,3,(" + rows + "),.UNSPECIFIED.,.F.,.F.,.F.," + mults + "," +
                      mults + "," + values + "," + values + ",.UNSPECIFIED.)");
  const auto curve = [&](const std::vector<int>& points) {
    return w.add("IFCBSPLINECURVEWITHKNOTS(3," + Writer::refs(points) + ",.UNSPECIFIED.,.F.,.F.," + mults + "," +
                 values + ",.UNSPECIFIED.)");
  };
  std::vector<int> south, east, north, west;
  for (int k = 0; k < n; ++k) {
    south.push_back(net[k][0]);
    east.push_back(net[n - 1][k]);
    north.push_back(net[n - 1 - k][n - 1]);
    west.push_back(net[0][n - 1 - k]);
  }
  top.corners = {net[0][0], net[n - 1][0], net[n - 1][n - 1], net[0][n - 1]};
  top.rims = {curve(south), curve(east), curve(north), curve(west)};
  return top;
}

// The faces of shell `shell` (closed or open) of the data section `text`, drawn as a B-rep's
// are.
inline LocalMesh drawn(const std::string& text, int shell) {
  StepFixture f(text);
  const auto faces = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(shell));
  EXPECT_TRUE(faces) << error_of(faces);
  LocalMesh mesh;
  if (faces) append_brep_faces(f.ctx, mesh, *faces);
  return mesh;
}

// A bottle turned about z: a revolved profile from radius 2 at the foot up to 2 at height 3,
// in to 1 at height 4 and up to 5, a band between the foot's and the neck's circles cut open
// along a seam, with a flat foot and a flat top; its closed shell. Its corners at heights 3 and
// 4 are creases. The band faces out, or, with `band_out` false, in against both its caps.
inline int revolved_bottle(Writer& w, bool band_out = true) {
  const int profile = w.add("IFCPOLYLINE((" + Writer::ref(w.point(2, 0, 0)) + "," + Writer::ref(w.point(2, 0, 3)) +
                            "," + Writer::ref(w.point(1, 0, 4)) + "," + Writer::ref(w.point(1, 0, 5)) + "))");
  const int axis =
      w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point(0, 0, 0)) + "," + Writer::ref(w.direction(0, 0, 1)) + ")");
  const int surface = w.add("IFCSURFACEOFREVOLUTION(" +
                            Writer::ref(w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(profile) + ")")) +
                            ",$," + Writer::ref(axis) + ")");
  const int foot_v = w.vertex(w.point(2, 0, 0)), top_v = w.vertex(w.point(1, 0, 5));
  const int foot = w.edge(foot_v, foot_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 0)) + ",2.)"));
  const int top = w.edge(top_v, top_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 5)) + ",1.)"));
  // The band: the foot's circle and the top's, no seam edge between them. The profile runs up
  // and round +z, so the normal points out.
  const int side = w.face({{{foot, true}}, {{top, false}}}, surface, band_out);
  const int base = w.face({{{foot, false}}}, w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 0)) + ")"), false);
  const int lid = w.face({{{top, true}}}, w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 5)) + ")"), true);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({side, base, lid}) + ")");
}

// The bottle's volume: a cylinder of radius 2 and height 3, a frustum from 2 to 1 over 1, a
// cylinder of radius 1 and height 1.
inline double revolved_bottle_volume() { return std::numbers::pi * (4.0 * 3.0 + (4.0 + 2.0 + 1.0) / 3.0 + 1.0); }

// A drum as one writer gives its lips: a cylinder of radius `r` from z 0 to `low`, and on it
// one `high` tall whose section is an ellipse of semi-axes r along x and r - `lip` along y,
// each a band between two rims with a flat cap below and above. Where they meet at z `low`,
// the lower's top rim (a circle) and the upper's foot (the ellipse) are two edges round from
// the one vertex (r, 0, low), `lip` apart at most, and a flat face between them covers the
// lower's top outside the upper: a lip up to `lip` wide, narrowing to nothing at x = ±r.
inline int lipped_drum(Writer& w, double r, double lip, double low, double high) {
  const auto ellipse = [&](double z) {
    return w.add("IFCELLIPSE(" + Writer::ref(w.placement(0, 0, z)) + "," + Writer::num(r) + "," + Writer::num(r - lip) +
                 ")");
  };
  const int cylinder = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(r) + ")");
  const int section = w.add("IFCELLIPSE(" + Writer::ref(w.placement2(0, 0)) + "," + Writer::num(r) + "," +
                            Writer::num(r - lip) + ")");
  const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(section) + ")");
  const int upright = w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," +
                            Writer::ref(w.placement(0, 0, low)) + "," + Writer::ref(w.direction_in_frame(0, 0, 1)) +
                            "," + Writer::num(high) + ")");
  const int foot_v = w.vertex(w.point(r, 0, 0)), lip_v = w.vertex(w.point(r, 0, low));
  const int top_v = w.vertex(w.point(r, 0, low + high));
  const int foot = w.edge(foot_v, foot_v, w.circle(w.placement(0, 0, 0), r));
  const int rim = w.edge(lip_v, lip_v, w.circle(w.placement(0, 0, low), r));
  const int waist = w.edge(lip_v, lip_v, ellipse(low));
  const int top = w.edge(top_v, top_v, ellipse(low + high));
  const int lower = w.face({{{foot, true}}, {{rim, false}}}, cylinder, true);
  const int upper = w.face({{{waist, true}}, {{top, false}}}, upright, true);
  const int base = w.face({{{foot, false}}}, w.plane(w.placement(0, 0, 0)), false);
  const int ledge = w.face({{{rim, true}}, {{waist, false}}}, w.plane(w.placement(0, 0, low)), true);
  const int lid = w.face({{{top, true}}}, w.plane(w.placement(0, 0, low + high)), true);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({lower, base, ledge, upper, lid}) + ")");
}

inline double lipped_drum_volume(double r, double lip, double low, double high) {
  return std::numbers::pi * r * (r * low + (r - lip) * high);
}

}  // namespace brelo::ifc::testing
