#pragma once
// Writes the data section of a STEP file instance by instance, for tests of B-reps built from
// edges, loops and faces.
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brelo::ifc::testing {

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
  int point(double x, double y, double z) { return add("IFCCARTESIANPOINT((" + num(x) + "," + num(y) + "," + num(z) + "))"); }
  int direction(double x, double y, double z) { return add("IFCDIRECTION((" + num(x) + "," + num(y) + "," + num(z) + "))"); }
  int placement(double x, double y, double z) {
    return add("IFCAXIS2PLACEMENT3D(" + ref(point(x, y, z)) + "," + ref(direction(0, 0, 1)) + "," +
               ref(direction(1, 0, 0)) + ")");
  }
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
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  int next_ = 1;
};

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

}  // namespace brelo::ifc::testing
