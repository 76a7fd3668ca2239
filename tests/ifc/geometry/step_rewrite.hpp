#pragma once
// Rewrites of a fixture's data section, as Writer writes it (one instance a line), into the
// forms exporters give the same shapes: each edge ending at vertex points of its own, computed
// where it needs them, so that the points of one corner differ in their last digits or by
// tenths of a micrometre; faces written facing the other way; the whole in millimetres and far
// from the origin.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/brep_writer.hpp"

namespace brelo::ifc::testing {

// One instance: "#id=TYPE(args);".
struct Instance {
  int id = 0;
  std::string type;
  std::string args;
};

inline std::vector<Instance> instances_of(const std::string& text) {
  std::vector<Instance> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t eq = line.find('='), open = line.find('(');
    if (line.empty() || line[0] != '#' || eq == std::string::npos || open == std::string::npos) continue;
    out.push_back({std::stoi(line.substr(1, eq - 1)), line.substr(eq + 1, open - eq - 1),
                   line.substr(open + 1, line.rfind(')') - open - 1)});
  }
  return out;
}

inline std::string text_of(const std::vector<Instance>& instances) {
  std::string out;
  for (const Instance& e : instances) out += "#" + std::to_string(e.id) + "=" + e.type + "(" + e.args + ");\n";
  return out;
}

// The arguments of an instance split at its top-level commas.
inline std::vector<std::string> split_args(const std::string& args) {
  std::vector<std::string> out(1);
  int depth = 0;
  for (const char c : args) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

inline std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) out += (k ? "," : "") + args[k];
  return out;
}

inline int ref_of(const std::string& arg) { return std::stoi(arg.substr(arg.find('#') + 1)); }

// The coordinates of a point's arguments, "(x,y,z)" or "(x,y)".
inline std::vector<double> coordinates_of(const std::string& args) {
  std::vector<double> out;
  for (const std::string& c : split_args(args.substr(1, args.size() - 2))) out.push_back(std::stod(c));
  return out;
}

inline std::string coordinates_text(const std::vector<double>& c) {
  std::string out = "(";
  for (std::size_t k = 0; k < c.size(); ++k) out += (k ? "," : "") + Writer::num(c[k]);
  return out + ")";
}

// Every IfcEdgeCurve given vertex points of its own (one for both ends of a closed edge),
// each at its old vertex's point moved as one exporter's computing moves it: on every other
// edge by up to `spread` along each axis, on the rest by a few units in the 16th digit of
// the shape's size or the coordinate, whichever is larger. The same every run for one `seed`.
inline std::string with_own_vertex_points(const std::string& text, double spread, std::uint32_t seed = 1) {
  std::vector<Instance> all = instances_of(text);
  std::map<int, std::size_t> index;
  int next = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    index[all[k].id] = k;
    next = std::max(next, all[k].id + 1);
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> off(-1.0, 1.0);
  std::uniform_int_distribution<int> units(-4, 4);
  std::vector<Instance> added;
  bool by_spread = false;
  const auto own = [&](int vertex, bool spread_here) {
    const Instance& point = all[index.at(ref_of(all[index.at(vertex)].args))];
    std::vector<double> c = coordinates_of(point.args);
    for (double& v : c) {
      v += spread_here ? spread * off(rng) : units(rng) * 2.220446049250313e-16 * std::max(std::abs(v), 1.0);
    }
    const int p = next++, v = next++;
    added.push_back({p, "IFCCARTESIANPOINT", coordinates_text(c)});
    added.push_back({v, "IFCVERTEXPOINT", "#" + std::to_string(p)});
    return v;
  };
  for (Instance& e : all) {
    if (e.type != "IFCEDGECURVE") continue;
    std::vector<std::string> args = split_args(e.args);
    const int start = ref_of(args[0]), end = ref_of(args[1]);
    // A closed edge works its one vertex out on its own curve: it lies there but for rounding.
    const bool closed = end == start;
    const int own_start = own(start, by_spread && !closed);
    args[0] = "#" + std::to_string(own_start);
    args[1] = "#" + std::to_string(closed ? own_start : own(end, by_spread));
    e.args = join_args(args);
    by_spread = !by_spread;
  }
  all.insert(all.end(), added.begin(), added.end());
  return text_of(all);
}

// Face `which` of the advanced faces (counted from 0 in the order written), or every one when
// `which` is negative, facing the other way: its sense and its bounds' orientations turned, so
// that it is the same region of its surface, its loops still following it.
inline std::string with_faces_turned(const std::string& text, int which = -1) {
  std::vector<Instance> all = instances_of(text);
  std::map<int, std::size_t> index;
  for (std::size_t k = 0; k < all.size(); ++k) index[all[k].id] = k;
  const auto turn_last = [](Instance& e) {
    std::vector<std::string> args = split_args(e.args);
    args.back() = args.back() == ".T." ? ".F." : ".T.";
    e.args = join_args(args);
  };
  int seen = 0;
  for (Instance& e : all) {
    if (e.type != "IFCADVANCEDFACE") continue;
    if (which >= 0 && seen++ != which) continue;
    const std::string bounds = split_args(e.args)[0];
    for (const std::string& bound : split_args(bounds.substr(1, bounds.size() - 2))) {
      turn_last(all[index.at(ref_of(bound))]);
    }
    turn_last(e);
  }
  return text_of(all);
}

// Face `which` of the advanced faces (counted from 0 in the order written) with its SameSense
// turned and nothing else: its loops now run with the face on their right as seen from the side
// it says it shows. A face bounded by loops round a closed surface then names the other region
// they bound (the other half of a sphere, the other band of a torus).
inline std::string with_sense_turned(const std::string& text, int which) {
  std::vector<Instance> all = instances_of(text);
  int seen = 0;
  for (Instance& e : all) {
    if (e.type != "IFCADVANCEDFACE" || seen++ != which) continue;
    std::vector<std::string> args = split_args(e.args);
    args.back() = args.back() == ".T." ? ".F." : ".T.";
    e.args = join_args(args);
  }
  return text_of(all);
}

// The whole in millimetres, its points moved by `by` (in millimetres) after: every point,
// radius and depth a thousand times as large. A revolved profile without a Position lies in
// the item's own plane, which no move of points takes with it; such a text is not for this.
inline std::string in_millimetres_moved(const std::string& text, const Xyz& by) {
  std::vector<Instance> all = instances_of(text);
  // Which arguments of each kind are lengths.
  const std::map<std::string, std::vector<std::size_t>> lengths = {
      {"IFCCIRCLE", {1}},           {"IFCCYLINDRICALSURFACE", {1}},     {"IFCSPHERICALSURFACE", {1}},
      {"IFCTOROIDALSURFACE", {1, 2}}, {"IFCCONICALSURFACE", {1}}, {"IFCSURFACEOFLINEAREXTRUSION", {3}}};
  for (Instance& e : all) {
    if (e.type == "IFCCARTESIANPOINT") {
      std::vector<double> c = coordinates_of(e.args);
      for (std::size_t k = 0; k < c.size(); ++k) c[k] = 1000.0 * c[k] + (c.size() == 3 ? by[k] : 0.0);
      e.args = coordinates_text(c);
      continue;
    }
    const auto kind = lengths.find(e.type);
    if (kind == lengths.end()) continue;
    std::vector<std::string> args = split_args(e.args);
    for (const std::size_t k : kind->second) args[k] = Writer::num(1000.0 * std::stod(args[k]));
    e.args = join_args(args);
  }
  return text_of(all);
}

}  // namespace brelo::ifc::testing
