// Mesh and polygon steps whose cost must follow their input, each shape read at n and 4n
// (ratio near 4; 16 would mean quadratic): one faceted B-rep of many faces, a polygonal face
// set of faces with voids and one of concave faces that need clipping, a profile with many
// voids extruded and revolved, composite profiles extruded and revolved, a box girder of many
// hollow sections, sections stationed backwards along a transition, a disk and a profile swept
// round a closed polyline, an advanced face bounded by a long edge and one whose surface bumps
// all over (each generated as STEP text and read through the IFC reader), and
// the clipper itself on a comb, a star and a square with many holes. Each reports the fastest of three runs, as the machines it runs on are
// shared.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/reader.hpp"
#include "scaling.hpp"

namespace {

using namespace brelo;

// Numbered entities, wrapped at the end in one product's body representation.
class StepText {
 public:
  std::size_t add(const std::string& entity) {
    text_ += '#' + std::to_string(++last_) + '=' + entity + ";\n";
    return last_;
  }

  std::string finish(std::size_t item, const std::string& schema = "IFC4") {
    const std::size_t rep = add("IFCSHAPEREPRESENTATION($,'Body','Brep',(" + ref(item) + "))");
    const std::size_t shape = add("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(rep) + "))");
    add("IFCBUILDINGELEMENTPROXY('0123456789012345678901',$,'P',$,$,$," + ref(shape) + ",$,$)");
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" +
           text_ + "ENDSEC;\nEND-ISO-10303-21;\n";
  }

  static std::string ref(std::size_t id) { return '#' + std::to_string(id); }

  static std::string refs(const std::vector<std::size_t>& ids) {
    std::string out = "(";
    for (std::size_t k = 0; k < ids.size(); ++k) out += (k ? ",#" : "#") + std::to_string(ids[k]);
    return out + ")";
  }

 private:
  std::string text_;
  std::size_t last_ = 0;
};

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

std::string point3(double x, double y, double z) {
  return "IFCCARTESIANPOINT((" + num(x) + "," + num(y) + "," + num(z) + "))";
}

std::string point2(double x, double y) { return "IFCCARTESIANPOINT((" + num(x) + "," + num(y) + "))"; }

using Ring = std::vector<std::array<double, 2>>;

// A closed polyline through the ring's points.
std::size_t polyline(StepText& s, const Ring& ring) {
  std::vector<std::size_t> ps;
  for (const auto& [x, y] : ring) ps.push_back(s.add(point2(x, y)));
  ps.push_back(ps.front());
  return s.add("IFCPOLYLINE(" + StepText::refs(ps) + ")");
}

// One faceted B-rep of n unit squares side by side.
std::string brep_faces(std::size_t n) {
  StepText s;
  std::vector<std::size_t> faces;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    const std::vector<std::size_t> ps = {s.add(point3(x, 0, 0)), s.add(point3(x + 1, 0, 0)),
                                         s.add(point3(x + 1, 0, 1)), s.add(point3(x, 0, 1))};
    const std::size_t loop = s.add("IFCPOLYLOOP(" + StepText::refs(ps) + ")");
    const std::size_t bound = s.add("IFCFACEOUTERBOUND(" + StepText::ref(loop) + ",.T.)");
    faces.push_back(s.add("IFCFACE((" + StepText::ref(bound) + "))"));
  }
  const std::size_t shell = s.add("IFCCLOSEDSHELL(" + StepText::refs(faces) + ")");
  return s.finish(s.add("IFCFACETEDBREP(" + StepText::ref(shell) + ")"));
}

// A polygonal face set of n faces: squares with a square void each, or U shapes that the fan
// from their first point does not cover.
std::string face_set(std::size_t n, bool voids) {
  StepText s;
  std::string coords;
  std::vector<std::size_t> faces;
  const double square[8][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}};
  const double u_shape[8][2] = {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {1.5, 2}, {1.5, 1}};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 3.0 * static_cast<double>(i);
    for (const auto& p : voids ? square : u_shape) {
      coords += (coords.empty() ? "(" : ",(") + num(x + p[0]) + "," + num(p[1]) + ",0.)";
    }
    const std::size_t b = 8 * i + 1;
    auto idx = [&](std::size_t k) { return std::to_string(b + k); };
    if (voids) {
      faces.push_back(s.add("IFCINDEXEDPOLYGONALFACEWITHVOIDS((" + idx(0) + "," + idx(1) + "," + idx(2) + "," +
                            idx(3) + "),((" + idx(7) + "," + idx(6) + "," + idx(5) + "," + idx(4) + ")))"));
    } else {
      std::string loop;
      for (std::size_t k = 0; k < 8; ++k) loop += (k ? "," : "") + idx(k);
      faces.push_back(s.add("IFCINDEXEDPOLYGONALFACE((" + loop + "))"));
    }
  }
  const std::size_t list = s.add("IFCCARTESIANPOINTLIST3D((" + coords + "))");
  return s.finish(s.add("IFCPOLYGONALFACESET(" + StepText::ref(list) + ",$," + StepText::refs(faces) + ",$)"));
}

// The holes of the square with holes: 2 x 2 squares on a pitch of 3, in rows.
std::vector<Ring> hole_grid(std::size_t n, double& side_length) {
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  side_length = 3.0 * static_cast<double>(side) + 1.0;
  std::vector<Ring> holes;
  for (std::size_t h = 0; h < n; ++h) {
    const double x = 1.0 + 3.0 * static_cast<double>(h % side);
    const double y = 1.0 + 3.0 * static_cast<double>(h / side);
    holes.push_back({{{x, y}}, {{x, y + 2}}, {{x + 2, y + 2}}, {{x + 2, y}}});
  }
  return holes;
}

std::string extruded(StepText& s, std::size_t profile) {
  const std::size_t origin = s.add(point3(0, 0, 0));
  const std::size_t place = s.add("IFCAXIS2PLACEMENT3D(" + StepText::ref(origin) + ",$,$)");
  const std::size_t up = s.add("IFCDIRECTION((0.,0.,1.))");
  return s.finish(s.add("IFCEXTRUDEDAREASOLID(" + StepText::ref(profile) + "," + StepText::ref(place) + "," +
                        StepText::ref(up) + ",1.)"));
}

// A quarter turn of the profile about the y axis.
std::string revolved(StepText& s, std::size_t profile) {
  const std::size_t origin = s.add(point3(0, 0, 0));
  const std::size_t place = s.add("IFCAXIS2PLACEMENT3D(" + StepText::ref(origin) + ",$,$)");
  const std::size_t axis_dir = s.add("IFCDIRECTION((0.,1.,0.))");
  const std::size_t axis =
      s.add("IFCAXIS1PLACEMENT(" + StepText::ref(s.add(point3(0, 0, 0))) + "," + StepText::ref(axis_dir) + ")");
  return s.finish(s.add("IFCREVOLVEDAREASOLID(" + StepText::ref(profile) + "," + StepText::ref(place) + "," +
                        StepText::ref(axis) + ",1.5)"));
}

// A square profile with n square voids, `x` to the right of the y axis.
std::size_t voided_square(StepText& s, std::size_t n, double x) {
  double l = 0;
  std::vector<Ring> holes = hole_grid(n, l);
  for (Ring& h : holes) {
    for (auto& p : h) p[0] += x;
  }
  const std::size_t outer = polyline(s, {{{x, 0}}, {{x + l, 0}}, {{x + l, l}}, {{x, l}}});
  std::vector<std::size_t> inner;
  for (const Ring& h : holes) inner.push_back(polyline(s, h));
  return s.add("IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$," + StepText::ref(outer) + "," + StepText::refs(inner) + ")");
}

// An extruded profile with n square voids.
std::string profile_with_voids(std::size_t n) {
  StepText s;
  return extruded(s, voided_square(s, n, 0.0));
}

// A profile with n square voids revolved about an axis beside it: a ring of walls round every
// void and caps cut round them all.
std::string revolved_with_voids(std::size_t n) {
  StepText s;
  return revolved(s, voided_square(s, n, 1.0));
}

// A composite of n unit squares in a row, extruded or revolved a quarter turn about the y axis.
std::string composite(std::size_t n, bool turned) {
  StepText s;
  std::vector<std::size_t> parts;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 3.0 * static_cast<double>(i) + 1.0;
    const std::size_t ring = polyline(s, {{{x, 0}}, {{x + 1, 0}}, {{x + 1, 1}}, {{x, 1}}});
    parts.push_back(s.add("IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$," + StepText::ref(ring) + ")"));
  }
  const std::size_t profile = s.add("IFCCOMPOSITEPROFILEDEF(.AREA.,$," + StepText::refs(parts) + ",$)");
  return turned ? revolved(s, profile) : extruded(s, profile);
}

// A box girder of n + 1 sections a metre apart along a straight alignment: 4 × 2 boxes with a
// wall of 0.3, every fourth one solid (a diaphragm), so that the holes are lofted in runs and
// closed where each run ends.
std::string box_girder(std::size_t n) {
  StepText s;
  const std::size_t start = s.add(point2(0, 0));
  const std::size_t line = s.add("IFCALIGNMENTHORIZONTALSEGMENT($,$," + StepText::ref(start) + ",0.,$,$," +
                                 num(static_cast<double>(n)) + ",$,.LINE.)");
  const std::size_t segment = s.add("IFCALIGNMENTSEGMENT('0123456789012345678902',$,$,$,$,$,$," + StepText::ref(line) + ")");
  const std::size_t layout = s.add("IFCALIGNMENTHORIZONTAL('0123456789012345678903',$,$,$,$,$,$)");
  s.add("IFCRELNESTS('0123456789012345678904',$,$,$," + StepText::ref(layout) + ",(" + StepText::ref(segment) + "))");
  const std::size_t hollow = s.add("IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,2.,0.3,$,$)");
  const std::size_t solid = s.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.)");
  std::vector<std::size_t> sections, positions;
  for (std::size_t i = 0; i <= n; ++i) {
    sections.push_back(i % 4 == 3 ? solid : hollow);
    const std::size_t at = s.add("IFCPOINTBYDISTANCEEXPRESSION(" + num(static_cast<double>(i)) + ",$,$,$," +
                                 StepText::ref(layout) + ")");
    positions.push_back(s.add("IFCAXIS2PLACEMENTLINEAR(" + StepText::ref(at) + ",$,$)"));
  }
  return s.finish(s.add("IFCSECTIONEDSOLIDHORIZONTAL(" + StepText::ref(layout) + "," + StepText::refs(sections) + "," +
                        StepText::refs(positions) + ",.T.)"),
                  "IFC4X3_ADD2");
}

// A hollow disk, or a rectangle kept upright, swept round a closed polyline of n points on a
// circle that rises and falls (so the disk's frame comes back turned and the seam takes it up).
std::string closed_sweep(std::size_t n, bool disk) {
  StepText s;
  std::vector<std::size_t> ps;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    ps.push_back(s.add(point3(100.0 * std::cos(t), 100.0 * std::sin(t), 10.0 * std::sin(3.0 * t))));
  }
  ps.push_back(ps.front());
  const std::size_t path = s.add("IFCPOLYLINE(" + StepText::refs(ps) + ")");
  if (disk) return s.finish(s.add("IFCSWEPTDISKSOLID(" + StepText::ref(path) + ",0.5,0.4,$,$)"));
  const std::size_t profile = s.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.5)");
  const std::size_t up = s.add("IFCDIRECTION((0.,0.,1.))");
  return s.finish(s.add("IFCFIXEDREFERENCESWEPTAREASOLID(" + StepText::ref(profile) + ",$," + StepText::ref(path) +
                        ",$,$," + StepText::ref(up) + ")"));
}

std::size_t read_ifc(const std::string& text) {
  auto doc = ifc::parse_ifc_str(text);
  return doc ? 1 : 0;
}

// n sections along one 10 km sine-curve transition, their positions cycling through eight
// distances that fall from its end towards its middle: each station asks for a point behind
// the one before, which the transition's one trace answers.
std::string backward_sections(std::size_t n) {
  StepText s;
  const std::size_t start = s.add(point2(0, 0));
  const std::size_t curve =
      s.add("IFCALIGNMENTHORIZONTALSEGMENT($,$," + StepText::ref(start) + ",0.,0.,2000.,10000.,$,.SINECURVE.)");
  const std::size_t segment = s.add("IFCALIGNMENTSEGMENT('0123456789012345678902',$,$,$,$,$,$," + StepText::ref(curve) + ")");
  const std::size_t layout = s.add("IFCALIGNMENTHORIZONTAL('0123456789012345678903',$,$,$,$,$,$)");
  s.add("IFCRELNESTS('0123456789012345678904',$,$,$," + StepText::ref(layout) + ",(" + StepText::ref(segment) + "))");
  const std::size_t profile = s.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.)");
  std::vector<std::size_t> places;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t at = s.add("IFCPOINTBYDISTANCEEXPRESSION(" + num(10000.0 - 625.0 * static_cast<double>(k)) +
                                 ",$,$,$," + StepText::ref(layout) + ")");
    places.push_back(s.add("IFCAXIS2PLACEMENTLINEAR(" + StepText::ref(at) + ",$,$)"));
  }
  std::vector<std::size_t> sections(n, profile), positions;
  for (std::size_t i = 0; i < n; ++i) positions.push_back(places[i % 8]);
  return s.finish(s.add("IFCSECTIONEDSOLIDHORIZONTAL(" + StepText::ref(layout) + "," + StepText::refs(sections) + "," +
                        StepText::refs(positions) + ",.T.)"),
                  "IFC4X3_ADD2");
}

// An advanced B-rep face on a cylinder bounded by one edge polyline of n points (a quarter turn
// at z = 0 and back at z = 1) and a straight edge: the face is filled between its bound's points.
std::string curved_face_bound(std::size_t n) {
  StepText s;
  const std::size_t surface = s.add("IFCCYLINDRICALSURFACE(" + StepText::ref(s.add("IFCAXIS2PLACEMENT3D(" +
                                    StepText::ref(s.add(point3(0, 0, 0))) + ",$,$)")) + ",1.)");
  std::vector<std::size_t> ps;
  const std::size_t half = n / 2;
  for (std::size_t k = 0; k < n; ++k) {
    const bool top = k >= half;
    const double t = top ? 1.0 - static_cast<double>(k - half) / static_cast<double>(n - half - 1)
                         : static_cast<double>(k) / static_cast<double>(half - 1);
    const double a = 0.5 * std::numbers::pi * t;
    ps.push_back(s.add(point3(std::cos(a), std::sin(a), top ? 1.0 : 0.0)));
  }
  const std::size_t first = s.add("IFCVERTEXPOINT(" + StepText::ref(ps.front()) + ")");
  const std::size_t last = s.add("IFCVERTEXPOINT(" + StepText::ref(ps.back()) + ")");
  const std::size_t curve = s.add("IFCEDGECURVE(" + StepText::ref(first) + "," + StepText::ref(last) + "," +
                                  StepText::ref(s.add("IFCPOLYLINE(" + StepText::refs(ps) + ")")) + ",.T.)");
  const std::size_t back = s.add("IFCEDGE(" + StepText::ref(last) + "," + StepText::ref(first) + ")");
  const std::size_t loop = s.add("IFCEDGELOOP((" + StepText::ref(s.add("IFCORIENTEDEDGE(*,*," + StepText::ref(curve) + ",.T.)")) +
                                 "," + StepText::ref(s.add("IFCORIENTEDEDGE(*,*," + StepText::ref(back) + ",.T.)")) + "))");
  const std::size_t bound = s.add("IFCFACEOUTERBOUND(" + StepText::ref(loop) + ",.T.)");
  const std::size_t face = s.add("IFCADVANCEDFACE((" + StepText::ref(bound) + ")," + StepText::ref(surface) + ",.T.)");
  return s.finish(s.add("IFCADVANCEDBREP(" + StepText::ref(s.add("IFCCLOSEDSHELL((" + StepText::ref(face) + "))")) + ")"));
}

// An advanced B-rep face on a bicubic B-spline egg crate of about n control points a unit apart,
// its inner ones 0.1 above and below the plane in turn, bounded by its four corners: the face's
// inside is seeded in each knot cell and split until it follows the bumps.
std::string curved_face_inside(std::size_t n) {
  StepText s;
  const auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
  std::string rows = "(";
  std::vector<std::size_t> corners;
  for (std::size_t i = 0; i < side; ++i) {
    std::vector<std::size_t> row;
    for (std::size_t j = 0; j < side; ++j) {
      const bool border = i == 0 || j == 0 || i + 1 == side || j + 1 == side;
      row.push_back(s.add(point3(static_cast<double>(i), static_cast<double>(j), border ? 0.0 : (i + j) % 2 ? 0.1 : -0.1)));
    }
    if (i == 0 || i + 1 == side) {
      corners.push_back(row.front());
      corners.push_back(row.back());
    }
    rows += (i ? "," : "") + StepText::refs(row);
  }
  rows += ")";
  std::string mults = "(4", knots = "(0.";
  for (std::size_t k = 1; k + 3 < side; ++k) {
    mults += ",1";
    knots += "," + num(static_cast<double>(k));
  }
  mults += ",4)";
  knots += "," + num(static_cast<double>(side - 3)) + ")";
  const std::size_t surface = s.add("IFCBSPLINESURFACEWITHKNOTS(3,3," + rows + ",.UNSPECIFIED.,.F.,.F.,.F.," + mults + "," +
                                    mults + "," + knots + "," + knots + ",.UNSPECIFIED.)");
  const std::size_t loop = s.add("IFCPOLYLOOP((" + StepText::ref(corners[0]) + "," + StepText::ref(corners[2]) + "," +
                                 StepText::ref(corners[3]) + "," + StepText::ref(corners[1]) + "))");
  const std::size_t bound = s.add("IFCFACEOUTERBOUND(" + StepText::ref(loop) + ",.T.)");
  const std::size_t face = s.add("IFCADVANCEDFACE((" + StepText::ref(bound) + ")," + StepText::ref(surface) + ",.T.)");
  return s.finish(s.add("IFCADVANCEDBREP(" + StepText::ref(s.add("IFCCLOSEDSHELL((" + StepText::ref(face) + "))")) + ")"));
}

void ifc_case(benchmark::State& state, std::size_t n, std::string (*make)(std::size_t)) {
  brelo_bench::scaling_case(state, n, make, read_ifc);
}

void BM_FacetedBrepFaces(benchmark::State& state) { ifc_case(state, 20'000, brep_faces); }
void BM_FaceSetWithVoids(benchmark::State& state) {
  ifc_case(state, 4'000, [](std::size_t n) { return face_set(n, true); });
}
void BM_FaceSetConcave(benchmark::State& state) {
  ifc_case(state, 12'500, [](std::size_t n) { return face_set(n, false); });
}
void BM_ProfileWithVoids(benchmark::State& state) { ifc_case(state, 5'000, profile_with_voids); }
void BM_CompositeExtruded(benchmark::State& state) {
  ifc_case(state, 8'000, [](std::size_t n) { return composite(n, false); });
}
void BM_CompositeRevolved(benchmark::State& state) {
  ifc_case(state, 2'000, [](std::size_t n) { return composite(n, true); });
}
void BM_RevolvedWithVoids(benchmark::State& state) { ifc_case(state, 2'000, revolved_with_voids); }
void BM_BoxGirder(benchmark::State& state) { ifc_case(state, 20'000, box_girder); }
void BM_CurvedFaceBound(benchmark::State& state) { ifc_case(state, 8'000, curved_face_bound); }
void BM_CurvedFaceInside(benchmark::State& state) { ifc_case(state, 400, curved_face_inside); }
void BM_BackwardSectionsOnTransition(benchmark::State& state) { ifc_case(state, 20'000, backward_sections); }
void BM_ClosedSweptDisk(benchmark::State& state) {
  ifc_case(state, 20'000, [](std::size_t n) { return closed_sweep(n, true); });
}
void BM_ClosedFixedReferenceSweep(benchmark::State& state) {
  ifc_case(state, 50'000, [](std::size_t n) { return closed_sweep(n, false); });
}

// The clipper alone over flat coordinates.
struct Flat {
  std::vector<double> coords;
  std::vector<std::size_t> hole_starts;
};

std::size_t clip(const Flat& f) {
  const auto tris = core::ear_clip(f.coords, f.hole_starts, 2);
  return tris ? tris->size() : 0;
}

// A comb of n points: teeth 1 wide and 9 high on a base, run counter-clockwise.
Flat comb(std::size_t n) {
  Flat f;
  const std::size_t teeth = n / 4;
  f.coords = {0, 0, 2.0 * static_cast<double>(teeth), 0};
  for (std::size_t t = teeth; t-- > 0;) {
    const double x = 2.0 * static_cast<double>(t);
    f.coords.insert(f.coords.end(), {x + 1, 1, x + 1, 10, x, 10, x, 1});
  }
  return f;
}

// A star of n points alternating between radii 100 and 50.
Flat star(std::size_t n) {
  Flat f;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    const double r = i % 2 == 0 ? 100.0 : 50.0;
    f.coords.insert(f.coords.end(), {r * std::cos(a), r * std::sin(a)});
  }
  return f;
}

Flat square_with_holes(std::size_t n) {
  Flat f;
  double l = 0;
  const std::vector<Ring> holes = hole_grid(n, l);
  f.coords = {0, 0, l, 0, l, l, 0, l};
  for (const Ring& h : holes) {
    f.hole_starts.push_back(f.coords.size() / 2);
    for (const auto& [x, y] : h) f.coords.insert(f.coords.end(), {x, y});
  }
  return f;
}

void BM_ClipComb(benchmark::State& state) { brelo_bench::scaling_case(state, 50'000, comb, clip); }
void BM_ClipStar(benchmark::State& state) { brelo_bench::scaling_case(state, 50'000, star, clip); }
void BM_ClipManyHoles(benchmark::State& state) {
  brelo_bench::scaling_case(state, 5'000, square_with_holes, clip);
}

}  // namespace

BENCHMARK(BM_FacetedBrepFaces)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceSetWithVoids)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceSetConcave)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileWithVoids)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeExtruded)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeRevolved)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevolvedWithVoids)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxGirder)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurvedFaceBound)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurvedFaceInside)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackwardSectionsOnTransition)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosedSweptDisk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosedFixedReferenceSweep)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipComb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipStar)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipManyHoles)->Iterations(3)->Unit(benchmark::kMillisecond);
