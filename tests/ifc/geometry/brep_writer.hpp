#pragma once
// Writes the data section of a STEP file instance by instance, for tests of B-reps built from
// edges, loops and faces.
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

}  // namespace brelo::ifc::testing
