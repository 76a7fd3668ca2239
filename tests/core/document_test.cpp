/*
 * Tests the LandXML document model: reading the version attribute and its labels,
 * scale_linear_in_place over every record kind, and the box functions bounds, bounds_all and
 * alignment_endpoints. Fill hands out a rising series of numbers, so full_document can give each
 * field its own value. The first ScaleLinear test keeps a copy from before scaling and reads each
 * field through a getter per row. It then compares the field with either the old value times the
 * factor or the old value unchanged. The bounds tests build small documents by hand and pin which
 * records each function reads and how NaN components are handled.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/document.hpp"

namespace brelo::core {
namespace {

// Quiet NaN, used to check that min and max over points never take NaN in place of a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The attribute must match one of four versions exactly once whitespace at both ends is dropped.
// Extra digits, a leading zero, a third part, a prefix, a comma, an inner space, and an empty or
// blank text all give Other.
TEST(LandXmlVersion, FromAttr) {
  struct Row {
    std::string_view text;
    LandXmlVersion version;
  };
  const Row rows[] = {
      {"1.0", LandXmlVersion::V1_0},
      {"1.1", LandXmlVersion::V1_1},
      {" 1.2\n", LandXmlVersion::V1_2},
      {"\xC2\xA0" "1.1" "\xE3\x80\x80", LandXmlVersion::V1_1},
      {"2.0", LandXmlVersion::V2_0},
      {"1.20", LandXmlVersion::Other},
      {"01.2", LandXmlVersion::Other},
      {"1.2.0", LandXmlVersion::Other},
      {"v1.2", LandXmlVersion::Other},
      {"1,2", LandXmlVersion::Other},
      {"1.3", LandXmlVersion::Other},
      {"2", LandXmlVersion::Other},
      {"1. 2", LandXmlVersion::Other},
      {"", LandXmlVersion::Other},
      {" \t ", LandXmlVersion::Other},
  };
  // The row's text is streamed on failure so the message names it.
  for (const Row& row : rows) EXPECT_EQ(land_xml_version_from_attr(row.text), row.version) << row.text;

  EXPECT_EQ(label(LandXmlVersion::V1_0), "1.0");
  EXPECT_EQ(label(LandXmlVersion::V1_1), "1.1");
  EXPECT_EQ(label(LandXmlVersion::V1_2), "1.2");
  EXPECT_EQ(label(LandXmlVersion::V2_0), "2.0");
  EXPECT_EQ(label(LandXmlVersion::Other), "other");
  // A default-built document carries version 1.2 until something sets another.
  EXPECT_EQ(LandXmlDocument{}.version, LandXmlVersion::V1_2);
}

// A document with every record kind present and every number distinct, so that a field that
// is scaled by mistake, or left alone by mistake, shows.
class Fill {
 public:
  // Each call adds 1.25 and returns the sum, so values run 1.25, 2.5, 3.75 and so on, and no two
  // fields ever share a number.
  double n() { return next_ += 1.25; }
  // Always a filled optional, so every optional field the ScaleLinear rows dereference holds a
  // value.
  std::optional<double> o() { return n(); }
  // The three calls sit in a braced list, which evaluates left to right, so x < y < z and the
  // numbers are the same on every run.
  Point3 p() { return {n(), n(), n()}; }
  // Two points, so a list field shows scaling on more than one element.
  std::vector<Point3> ps() { return {p(), p()}; }
  std::vector<Pair> pairs() { return {{n(), n()}, {n(), n()}}; }

 private:
  // Starts at zero, so the first value handed out is 1.25.
  double next_ = 0.0;
};

// Builds one record of each kind, filling every optional field the ScaleLinear rows dereference.
// All numbers come from one Fill in the order written, since every constructor call here is a
// braced list and so runs its arguments in order.
LandXmlDocument full_document() {
  Fill f;
  LandXmlDocument d;
  // scale_linear_in_place takes its factor as an argument; the unit recorded here is only data
  // that must come through unchanged.
  d.units.linear_unit = LinearUnit::Foot;

  Surface s;
  s.name = "ground";
  s.elev_min = f.o();
  s.elev_max = f.o();
  s.area_2d_surf = f.o();
  s.area_3d_surf = f.o();
  s.points = f.ps();
  // One id set and one absent; both must survive scaling as they are.
  s.point_ids = {"a", std::nullopt};
  // Vertex indices, not lengths, so the test expects them untouched.
  s.faces = {Triangle{{0, 1, 0}}};
  s.boundaries = {SurfaceBoundary{BoundaryKind::Island, 4, f.ps()}};
  s.breaklines = {Breakline{"b", f.ps()}};
  s.contours = {Contour{f.n(), f.ps()}};
  s.penalty_definitions = {PenaltyDefinition{"p", {}, {}, f.o()}};
  s.watersheds = {Watershed{"w", {}, f.o(), f.ps()}};
  d.surfaces.push_back(s);

  CgPoint cg;
  cg.point = f.p();
  cg.symbol = DataPointSymbol{"dot", f.o(), "red"};
  d.cg_points.push_back(cg);

  Monument mon;
  mon.position = f.p();
  d.monuments.push_back(mon);

  Alignment a;
  a.length = f.o();
  a.sta_start = f.n();
  a.coord_geom.push_back(Line{f.p(), f.p(), f.n()});
  a.coord_geom.push_back(Curve{f.p(), f.p(), f.p(), f.n(), f.n(), true});
  a.coord_geom.push_back(Spiral{f.p(), f.p(), f.n(), f.o(), f.o()});
  a.profile = Profile{"prof", {Pvi{f.n(), f.n(), f.o()}}};
  a.sta_equations = {StationEquation{f.n(), f.n(), f.o()}};
  a.prof_surfs = {ProfileSurface{"ps", {}, f.pairs()}};
  a.cross_sections = {CrossSection{f.n(), {}, {CrossSectionSurface{"cs", {}, f.pairs()}}}};
  a.stations = {NamedStation{f.n(), "sta", {}, f.o(), {}}};
  a.cants = {CantSpec{"c", {}, f.o(), f.o(), f.o(), f.o(), "pivot"}};
  a.speeds = {Speed{f.o(), f.o(), {}}};
  a.obstructions = {Obstruction{"o", {}, f.o(), {}}};
  a.chain = Chain{"ch", {}, f.ps()};
  d.alignments.push_back(a);

  Parcel parcel;
  parcel.area = f.o();
  parcel.center = f.p();
  parcel.boundary = f.ps();
  parcel.holes = {f.ps()};
  d.parcels.push_back(parcel);

  PipeNetwork net;
  net.structures = {Structure{"s1", {}, f.p(), f.o(), f.o(), "Manhole", f.o(), {}}};
  Pipe pipe;
  pipe.start = f.p();
  pipe.end = f.p();
  pipe.start_invert = f.o();
  pipe.end_invert = f.o();
  pipe.slope = f.o();
  pipe.length = f.o();
  pipe.shape = Rectangular{f.n(), f.n()};
  // The pipe is copied before the second copy's shape is replaced. pipes[0] keeps the Rectangular
  // shape and pipes[1] holds a Circular one, so both variant alternatives are checked.
  net.pipes = {pipe, pipe};
  net.pipes[1].shape = Circular{f.n()};
  net.struct_flows = {StructFlow{"s1", {}, f.o(), f.o(), f.o(), f.o(), f.o()}};
  net.pipe_flows = {
      PipeFlow{"p1", f.o(), f.o(), f.o(), f.o(), f.o(), {HecObservation{{}, {}, f.o(), f.o()}}, {}}};
  d.pipe_networks.push_back(net);

  PressurePipeNetwork pnet;
  pnet.junctions = {Junction{"j", {}, {}, {}, {}, f.p()}};
  pnet.appurtenances = {Appurtenance{"ap", {}, {}, {}, {}, {}, f.p()}};
  PressurePipe pp;
  pp.start = f.p();
  pp.end = f.p();
  pp.polyline = f.ps();
  pp.diameter = f.o();
  pp.length = f.o();
  pp.nominal_pressure = f.o();
  pnet.pipes = {pp};
  d.pressure_pipe_networks.push_back(pnet);

  Roadway r;
  r.templates = {CrossSectionTemplate{"t", {}, {}, f.pairs(), {DesignCrossSectSurf{{}, {}, {}, {}, f.pairs()}}}};
  r.bands = {RoadwayBand{"band", {}, f.o(), f.o(), f.pairs()}};
  r.cant_bands = {CantBand{"cb", {}, f.o(), f.o(), f.o(), f.o()}};
  r.chainage_reference = ChainageReference{"a", f.o(), f.o()};
  d.roadways.push_back(r);

  d.plan_features = {PlanFeature{"pf", {}, {}, {}, {f.ps(), f.ps()}}};
  d.grade_models = {GradeModel{"g", {}, {}, {}, f.o(), f.o()}};
  d.volumes = {VolumeCalc{{}, {}, {}, {}, {}, f.o(), f.o(), f.o(), f.o(), f.o()}};
  d.channels = {Channels{"ch", {}, {}, {ChannelLink{"l", {}, {}, {}, f.o(), f.o(), f.o(), f.p(), f.p()}}}};
  Material m;
  m.texture_image_scale = f.o();
  m.symbol_x_scale = f.o();
  d.materials = {m};
  // The image's integer width and height must not scale; the whole record is compared after
  // scaling.
  d.texture_images = {TextureImage{"img", {}, {}, 640, 480, "ff"}};

  InstancedMesh im;
  im.prototype.vertices = f.ps();
  MeshInstance mi;
  // Row-major 4x4 with a uniform 2 on the diagonal and fresh numbers at indices 3, 7 and 11, the
  // translation. The rows expect only those three entries to be scaled.
  mi.transform = {2, 0, 0, f.n(), 0, 2, 0, f.n(), 0, 0, 2, f.n(), 0, 0, 0, 1};
  im.instances = {mi};
  d.instanced_meshes = {im};

  InstrumentSetup setup;
  setup.instrument_point = f.p();
  setup.instrument_height = f.o();
  setup.backsights = {Backsight{{}, {}, f.p(), f.o(), f.o(), BacksightCircle{f.o(), f.o()}}};
  ReducedObservation obs;
  obs.horiz_distance = f.o();
  obs.slope_distance = f.o();
  obs.target_height = f.o();
  // Every number in the survey is expected unscaled, so the whole Survey must compare equal
  // afterwards.
  d.survey = Survey{{}, {setup}, {ObservationGroup{{}, {}, {}, {obs}}}, {}, {}};
  return d;
}

using Values = std::vector<double>;
// The v overloads flatten a field into one list of doubles, so each row compares the same way
// whatever the field's type.
Values v(const Point3& p) { return {p.x, p.y, p.z}; }
Values v(const std::vector<Point3>& ps) {
  Values out;
  for (const Point3& p : ps) out.insert(out.end(), {p.x, p.y, p.z});
  return out;
}
Values v(const std::vector<Pair>& ps) {
  Values out;
  for (const Pair& p : ps) out.insert(out.end(), {p[0], p[1]});
  return out;
}
// value() throws std::bad_optional_access on an empty optional, so a row that reads an unfilled
// field fails instead of comparing nothing.
Values v(const std::optional<double>& o) { return {o.value()}; }
Values v(double d) { return {d}; }

// Each row names a field, gives a getter returning its numbers, and says whether scaling must
// multiply them by the factor or leave them as read.
TEST(ScaleLinear, EveryFieldScaledOrLeftAsRead) {
  struct Row {
    const char* field;
    std::function<Values(const LandXmlDocument&)> get;
    bool scaled;
  };
  // Indices 0, 1 and 2 match the order in which full_document pushes Line, Curve and Spiral.
  // std::get throws std::bad_variant_access if an element holds another alternative.
  const auto& line = [](const LandXmlDocument& d) -> const Line& {
    return std::get<Line>(d.alignments[0].coord_geom[0]);
  };
  const auto& curve = [](const LandXmlDocument& d) -> const Curve& {
    return std::get<Curve>(d.alignments[0].coord_geom[1]);
  };
  const auto& spiral = [](const LandXmlDocument& d) -> const Spiral& {
    return std::get<Spiral>(d.alignments[0].coord_geom[2]);
  };
  // Only pipes[0] still holds the Rectangular shape; pipes[1] was switched to Circular.
  const auto& rect = [](const LandXmlDocument& d) -> const Rectangular& {
    return std::get<Rectangular>(*d.pipe_networks[0].pipes[0].shape);
  };
  // These are expected scaled: lengths, coordinates, stations, elevations, radii, pipe sizes and
  // instance translations. These are expected as read: areas, volumes, slopes, flow rates, speeds,
  // penalty and symbol scales, roadway band points, the linear part of instance transforms, and
  // all survey values.
  const Row rows[] = {
      {"surface.points", [](auto& d) { return v(d.surfaces[0].points); }, true},
      {"surface.elev_min", [](auto& d) { return v(d.surfaces[0].elev_min); }, true},
      {"surface.elev_max", [](auto& d) { return v(d.surfaces[0].elev_max); }, true},
      {"surface.area_2d_surf", [](auto& d) { return v(d.surfaces[0].area_2d_surf); }, false},
      {"surface.area_3d_surf", [](auto& d) { return v(d.surfaces[0].area_3d_surf); }, false},
      {"boundary.points", [](auto& d) { return v(d.surfaces[0].boundaries[0].points); }, true},
      {"breakline.points", [](auto& d) { return v(d.surfaces[0].breaklines[0].points); }, true},
      {"contour.elev", [](auto& d) { return v(d.surfaces[0].contours[0].elev); }, true},
      {"contour.points", [](auto& d) { return v(d.surfaces[0].contours[0].points); }, true},
      {"penalty.value", [](auto& d) { return v(d.surfaces[0].penalty_definitions[0].value); }, false},
      {"watershed.area", [](auto& d) { return v(d.surfaces[0].watersheds[0].area); }, false},
      {"watershed.points", [](auto& d) { return v(d.surfaces[0].watersheds[0].points); }, true},
      {"cg_point.point", [](auto& d) { return v(d.cg_points[0].point); }, true},
      {"cg_point.symbol.scale", [](auto& d) { return v(d.cg_points[0].symbol->scale); }, false},
      {"monument.position", [](auto& d) { return v(d.monuments[0].position); }, true},
      {"alignment.length", [](auto& d) { return v(d.alignments[0].length); }, true},
      {"alignment.sta_start", [](auto& d) { return v(d.alignments[0].sta_start); }, true},
      {"line.start,end,length", [&](auto& d) { auto& e = line(d); Values r = v(e.start); for (double x : v(e.end)) r.push_back(x); r.push_back(e.length); return r; }, true},
      {"curve.start,end,center", [&](auto& d) { auto& e = curve(d); Values r = v(e.start); for (double x : v(e.end)) r.push_back(x); for (double x : v(e.center)) r.push_back(x); return r; }, true},
      {"curve.radius,length", [&](auto& d) { return Values{curve(d).radius, curve(d).length}; }, true},
      {"spiral.start,end,length", [&](auto& d) { auto& e = spiral(d); Values r = v(e.start); for (double x : v(e.end)) r.push_back(x); r.push_back(e.length); return r; }, true},
      {"spiral.radius_start,radius_end", [&](auto& d) { return Values{*spiral(d).radius_start, *spiral(d).radius_end}; }, true},
      {"pvi.station,elevation,length", [](auto& d) { auto& p = d.alignments[0].profile->pvis[0]; return Values{p.station, p.elevation, *p.length}; }, true},
      {"sta_equation", [](auto& d) { auto& e = d.alignments[0].sta_equations[0]; return Values{e.sta_back, e.sta_ahead, *e.sta_internal}; }, true},
      {"prof_surf.points", [](auto& d) { return v(d.alignments[0].prof_surfs[0].points); }, true},
      {"cross_section.sta", [](auto& d) { return v(d.alignments[0].cross_sections[0].sta); }, true},
      {"cross_section.surface.points", [](auto& d) { return v(d.alignments[0].cross_sections[0].surfaces[0].points); }, true},
      {"station.station,internal", [](auto& d) { auto& s = d.alignments[0].stations[0]; return Values{s.station, *s.internal}; }, true},
      {"cant", [](auto& d) { auto& c = d.alignments[0].cants[0]; return Values{*c.sta_start, *c.sta_end, *c.cant_start, *c.cant_end}; }, true},
      {"speed.station", [](auto& d) { return v(d.alignments[0].speeds[0].station); }, true},
      {"speed.value", [](auto& d) { return v(d.alignments[0].speeds[0].value); }, false},
      {"obstruction.station", [](auto& d) { return v(d.alignments[0].obstructions[0].station); }, true},
      {"chain.points", [](auto& d) { return v(d.alignments[0].chain->points); }, true},
      {"parcel.area", [](auto& d) { return v(d.parcels[0].area); }, false},
      {"parcel.center", [](auto& d) { return v(*d.parcels[0].center); }, true},
      {"parcel.boundary", [](auto& d) { return v(d.parcels[0].boundary); }, true},
      {"parcel.holes", [](auto& d) { return v(d.parcels[0].holes[0]); }, true},
      {"structure.center", [](auto& d) { return v(d.pipe_networks[0].structures[0].center); }, true},
      {"structure.elev_ref_pt,elev_sump,diameter", [](auto& d) { auto& s = d.pipe_networks[0].structures[0]; return Values{*s.elev_ref_pt, *s.elev_sump, *s.diameter}; }, true},
      {"pipe.start,end", [](auto& d) { auto& p = d.pipe_networks[0].pipes[0]; Values r = v(p.start); for (double x : v(p.end)) r.push_back(x); return r; }, true},
      {"pipe.inverts,length", [](auto& d) { auto& p = d.pipe_networks[0].pipes[0]; return Values{*p.start_invert, *p.end_invert, *p.length}; }, true},
      {"pipe.slope", [](auto& d) { return v(d.pipe_networks[0].pipes[0].slope); }, false},
      {"pipe.shape rectangular", [&](auto& d) { return Values{rect(d).width, rect(d).height}; }, true},
      {"pipe.shape circular", [](auto& d) { return v(std::get<Circular>(*d.pipe_networks[0].pipes[1].shape).diameter); }, true},
      {"struct_flow.h_gl,e_gl,minor_loss", [](auto& d) { auto& s = d.pipe_networks[0].struct_flows[0]; return Values{*s.h_gl, *s.e_gl, *s.minor_loss}; }, true},
      {"struct_flow.flow_rate,return_period", [](auto& d) { auto& s = d.pipe_networks[0].struct_flows[0]; return Values{*s.flow_rate, *s.return_period}; }, false},
      {"pipe_flow.depth_flow,friction_loss", [](auto& d) { auto& p = d.pipe_networks[0].pipe_flows[0]; return Values{*p.depth_flow, *p.friction_loss}; }, true},
      {"pipe_flow.flow_rate,velocity,capacity_flow", [](auto& d) { auto& p = d.pipe_networks[0].pipe_flows[0]; return Values{*p.flow_rate, *p.velocity, *p.capacity_flow}; }, false},
      {"hec_observation.station,elevation", [](auto& d) { auto& o = d.pipe_networks[0].pipe_flows[0].hec_observations[0]; return Values{*o.station, *o.elevation}; }, true},
      {"junction.center", [](auto& d) { return v(d.pressure_pipe_networks[0].junctions[0].center); }, true},
      {"appurtenance.center", [](auto& d) { return v(d.pressure_pipe_networks[0].appurtenances[0].center); }, true},
      {"pressure_pipe.start,end,polyline", [](auto& d) { auto& p = d.pressure_pipe_networks[0].pipes[0]; Values r = v(p.start); for (double x : v(p.end)) r.push_back(x); for (double x : v(p.polyline)) r.push_back(x); return r; }, true},
      {"pressure_pipe.diameter,length", [](auto& d) { auto& p = d.pressure_pipe_networks[0].pipes[0]; return Values{*p.diameter, *p.length}; }, true},
      {"pressure_pipe.nominal_pressure", [](auto& d) { return v(d.pressure_pipe_networks[0].pipes[0].nominal_pressure); }, false},
      {"template.points", [](auto& d) { return v(d.roadways[0].templates[0].points); }, true},
      {"design_surface.points", [](auto& d) { return v(d.roadways[0].templates[0].surfaces[0].points); }, true},
      {"band.sta_start,sta_end", [](auto& d) { auto& b = d.roadways[0].bands[0]; return Values{*b.sta_start, *b.sta_end}; }, true},
      {"band.points", [](auto& d) { return v(d.roadways[0].bands[0].points); }, false},
      {"cant_band", [](auto& d) { auto& c = d.roadways[0].cant_bands[0]; return Values{*c.sta_start, *c.sta_end, *c.cant_start, *c.cant_end}; }, true},
      {"chainage_reference", [](auto& d) { auto& c = *d.roadways[0].chainage_reference; return Values{*c.sta_start, *c.sta_end}; }, true},
      {"plan_feature.polylines", [](auto& d) { Values r = v(d.plan_features[0].polylines[0]); for (double x : v(d.plan_features[0].polylines[1])) r.push_back(x); return r; }, true},
      {"grade_model.volumes", [](auto& d) { auto& g = d.grade_models[0]; return Values{*g.cut_volume, *g.fill_volume}; }, false},
      {"volume", [](auto& d) { auto& x = d.volumes[0]; return Values{*x.cut_factor, *x.fill_factor, *x.cut_volume, *x.fill_volume, *x.net_volume}; }, false},
      {"channel_link.length,start,end", [](auto& d) { auto& l = d.channels[0].links[0]; Values r{*l.length}; for (double x : v(l.start)) r.push_back(x); for (double x : v(l.end)) r.push_back(x); return r; }, true},
      {"channel_link.manning_n,slope", [](auto& d) { auto& l = d.channels[0].links[0]; return Values{*l.manning_n, *l.slope}; }, false},
      {"material scales", [](auto& d) { return Values{*d.materials[0].texture_image_scale, *d.materials[0].symbol_x_scale}; }, false},
      {"instanced.prototype.vertices", [](auto& d) { return v(d.instanced_meshes[0].prototype.vertices); }, true},
      {"instance.translation", [](auto& d) { auto& t = d.instanced_meshes[0].instances[0].transform; return Values{t[3], t[7], t[11]}; }, true},
      {"instance.rotation part", [](auto& d) { auto& t = d.instanced_meshes[0].instances[0].transform; return Values{t[0], t[5], t[10], t[15], t[1], t[12]}; }, false},
      {"survey.instrument_point,height", [](auto& d) { auto& s = d.survey->instrument_setups[0]; Values r = v(*s.instrument_point); r.push_back(*s.instrument_height); return r; }, false},
      {"survey.backsight", [](auto& d) { auto& b = d.survey->instrument_setups[0].backsights[0]; Values r = v(*b.backsight_point); r.insert(r.end(), {*b.orientation_azimuth, *b.orientation_correction, *b.circle->horizontal_circle, *b.circle->vertical_circle}); return r; }, false},
      {"survey.reduced_observation", [](auto& d) { auto& o = d.survey->observation_groups[0].reduced_observations[0]; return Values{*o.horiz_distance, *o.slope_distance, *o.target_height}; }, false},
  };

  // 0.3048 is the number of metres in one foot.
  const double factor = 0.3048;
  const LandXmlDocument before = full_document();
  // Scaling works on a copy, so before stays the reference for every row.
  LandXmlDocument after = before;
  scale_linear_in_place(after, factor);

  for (const Row& row : rows) {
    const Values was = row.get(before);
    const Values now = row.get(after);
    // ASSERT ends the test on a size mismatch, so the loop below never indexes past the end of
    // now.
    ASSERT_EQ(was.size(), now.size()) << row.field;
    for (std::size_t i = 0; i < was.size(); ++i)
      EXPECT_EQ(now[i], row.scaled ? was[i] * factor : was[i]) << row.field << " [" << i << "]";
  }

  // Texts, flags, indices and the header records are never touched.
  EXPECT_EQ(after.units, before.units);
  EXPECT_EQ(after.surfaces[0].faces, before.surfaces[0].faces);
  EXPECT_EQ(after.surfaces[0].point_ids, before.surfaces[0].point_ids);
  // ccw was set true in full_document and must stay true.
  EXPECT_TRUE(std::get<Curve>(after.alignments[0].coord_geom[1]).ccw);
  EXPECT_EQ(after.texture_images, before.texture_images);
  EXPECT_EQ(after.survey, before.survey);
}

// Worked values in feet: 200 ft becomes 60.96 m, a speed's station moves while its value stays,
// and only an instance's translation column changes.
TEST(ScaleLinear, ExamplesInFeet) {
  LandXmlDocument d;
  d.cg_points.push_back(CgPoint{});
  d.cg_points[0].point = {100, 200, 10};
  Alignment a;
  // Station 100 and value 80: the station becomes 30.48 and the value stays 80.
  a.speeds = {Speed{100.0, 80.0, {}}};
  d.alignments.push_back(a);
  InstancedMesh im;
  MeshInstance mi;
  // Only indices 3, 7 and 11 are set; the diagonal keeps the default MeshInstance value, which the
  // checks below expect to be 1.
  mi.transform[3] = 10;
  mi.transform[7] = 20;
  mi.transform[11] = 30;
  im.instances = {mi};
  d.instanced_meshes.push_back(im);
  Pipe pipe;
  pipe.length = 1000;
  PipeNetwork net;
  net.pipes = {pipe};
  d.pipe_networks.push_back(net);

  // Copied before d is scaled, so it still holds the feet values for the second factor.
  LandXmlDocument survey_feet = d;
  scale_linear_in_place(d, 0.3048);
  EXPECT_EQ(d.cg_points[0].point, (Point3{100 * 0.3048, 200 * 0.3048, 10 * 0.3048}));
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so 200 * 0.3048 can be compared with
  // the decimal 60.96.
  EXPECT_DOUBLE_EQ(d.cg_points[0].point.y, 60.96);
  EXPECT_EQ(d.alignments[0].speeds[0].station, 100 * 0.3048);
  EXPECT_EQ(d.alignments[0].speeds[0].value, 80.0);
  const Matrix4& t = d.instanced_meshes[0].instances[0].transform;
  EXPECT_EQ(t[3], 10 * 0.3048);
  EXPECT_EQ(t[7], 20 * 0.3048);
  EXPECT_EQ(t[11], 30 * 0.3048);
  EXPECT_EQ(t[0], 1.0);
  EXPECT_EQ(t[5], 1.0);
  EXPECT_EQ(t[10], 1.0);

  // metres_per_unit supplies the factor for a unit. 1000 survey feet must come to exactly
  // 304.8006096012192, a shade more than 1000 international feet at 304.8.
  scale_linear_in_place(survey_feet, metres_per_unit(LinearUnit::UsSurveyFoot));
  EXPECT_EQ(survey_feet.pipe_networks[0].pipes[0].length, 304.8006096012192);
}

// Absent optionals must stay absent, and zero defaults stay zero because 0 times any factor is 0.
// A default Pipe and ChannelLink therefore compare equal to fresh ones after scaling.
TEST(ScaleLinear, AbsentStaysAbsentAndOriginStays) {
  LandXmlDocument d;
  Surface s;
  s.contours = {Contour{}};
  d.surfaces.push_back(s);
  d.alignments.push_back(Alignment{});
  d.pipe_networks.push_back(PipeNetwork{{}, {}, {}, {Pipe{}}, {}, {}});
  d.channels.push_back(Channels{{}, {}, {}, {ChannelLink{}}});
  scale_linear_in_place(d, 0.3048);
  EXPECT_FALSE(d.surfaces[0].elev_min);
  EXPECT_EQ(d.surfaces[0].contours[0].elev, 0.0);
  EXPECT_FALSE(d.alignments[0].length);
  EXPECT_EQ(d.alignments[0].sta_start, 0.0);
  EXPECT_EQ(d.pipe_networks[0].pipes[0], Pipe{});
  EXPECT_EQ(d.channels[0].links[0], ChannelLink{});
}

// Factors of exactly 1, and within 5e-13 of it, must leave every bit as read, NaN and infinity
// included. Multiplying 0.1 by 1 + 5e-13 would change its last bits, so a bitwise match shows no
// multiplication happened.
TEST(ScaleLinear, FactorNearOneLeavesBitsAlone) {
  LandXmlDocument d;
  d.cg_points.push_back(CgPoint{});
  d.cg_points[0].point = {kNaN, std::numeric_limits<double>::infinity(), 0.1};
  // Compares bit patterns, because NaN never equals itself under ==.
  const auto bits = [](const LandXmlDocument& doc) {
    const Point3& p = doc.cg_points[0].point;
    return std::array{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                      std::bit_cast<std::uint64_t>(p.z)};
  };
  const auto before = bits(d);
  scale_linear_in_place(d, 1.0);
  scale_linear_in_place(d, 1.0 + 5e-13);
  scale_linear_in_place(d, 1.0 - 5e-13);
  EXPECT_EQ(bits(d), before);

  // Not idempotent: every call multiplies.
  scale_linear_in_place(d, 2.0);
  scale_linear_in_place(d, 2.0);
  // Doubling is exact in binary floating point, so 0.1 times 2 times 2 equals the literal 0.4 with
  // no rounding.
  EXPECT_EQ(d.cg_points[0].point.z, 0.4);
}

// ---- bounds ----

Surface surface_of(std::vector<Point3> pts) {
  // A Surface holding only the given points, with every other field at its default.
  Surface s;
  s.points = std::move(pts);
  return s;
}

// A CG point at p, with all other fields at their defaults.
CgPoint cg(Point3 p) {
  CgPoint c;
  c.point = p;
  return c;
}

// An empty surface, an alignment without geometry and an empty survey hold no point, so neither
// function returns a box.
TEST(Bounds, NoGeometryGivesNoBox) {
  LandXmlDocument d;
  d.surfaces.push_back(Surface{});
  d.alignments.push_back(Alignment{});
  d.survey = Survey{};
  EXPECT_FALSE(bounds(d));
  EXPECT_FALSE(bounds_all(d));
}

// Both surfaces start with three points, and the tie goes to the later one. bounds does not read
// the CG point at 1000 while a surface has points.
TEST(Bounds, LargestSurfaceWinsLaterOnTies) {
  LandXmlDocument d;
  d.surfaces.push_back(surface_of({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));
  d.surfaces.push_back(surface_of({{10, 10, 10}, {11, 11, 11}, {12, 12, 12}}));
  d.cg_points.push_back(cg({1000, 1000, 1000}));
  EXPECT_EQ(bounds(d), (Aabb{{10, 10, 10}, {12, 12, 12}}));

  // The first surface now has five points against three, so it wins with a box from 0 to 4.
  d.surfaces[0].points.push_back({3, 3, 3});
  d.surfaces[0].points.push_back({4, 4, 4});
  EXPECT_EQ(bounds(d), (Aabb{{0, 0, 0}, {4, 4, 4}}));
  // bounds_all joins every group, so the CG point at 1000 widens the box.
  EXPECT_EQ(bounds_all(d), (Aabb{{0, 0, 0}, {1000, 1000, 1000}}));
}

// The surface has no points, so bounds takes the CG points, (-1, 2, 0) to (1, 5, 3), and leaves
// out the monument at 100.
TEST(Bounds, EmptySurfacesPassToCgPoints) {
  LandXmlDocument d;
  d.surfaces.push_back(Surface{});
  d.cg_points = {cg({1, 2, 3}), cg({-1, 5, 0})};
  d.monuments.push_back(Monument{});
  d.monuments[0].position = {100, 100, 100};
  EXPECT_EQ(bounds(d), (Aabb{{-1, 2, 0}, {1, 5, 3}}));
}

TEST(Bounds, AlignmentsOnly) {
  LandXmlDocument d;
  Alignment a;
  // The curve's start, end and centre span (0, 0, 0) to (10, 10, 0), which is the whole box.
  a.coord_geom.push_back(Curve{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}, 10, 15.7, false});
  d.alignments.push_back(a);
  EXPECT_EQ(bounds(d), (Aabb{{0, 0, 0}, {10, 10, 0}}));

  // A spiral adds only its ends, a curve its centre as well.
  d.alignments[0].coord_geom.push_back(Spiral{{10, 10, 0}, {20, -5, 1}, 20, {}, {}});
  // Its centre (20, -50, 1) sets min y to -50, its end (21, -5, 1) sets max x to 21, and the
  // spiral's end brings z up to 1.
  d.alignments[0].coord_geom.push_back(Curve{{20, -5, 1}, {21, -5, 1}, {20, -50, 1}, 45, 1, true});
  EXPECT_EQ(bounds(d), (Aabb{{0, -50, 0}, {21, 10, 1}}));
  // Listed in push order: curve start, end and centre; spiral start and end; then curve start, end
  // and centre.
  EXPECT_EQ(alignment_endpoints(d.alignments),
            (std::vector<Point3>{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}, {10, 10, 0}, {20, -5, 1},
                                 {20, -5, 1}, {21, -5, 1}, {20, -50, 1}}));
}

// The only alignment has no elements, so bounds falls back, here to the two monuments: min (1, 6,
// 2), max (5, 9, 7).
TEST(Bounds, EmptyAlignmentsFallBackToEverything) {
  LandXmlDocument d;
  d.alignments.push_back(Alignment{});
  d.monuments.push_back(Monument{});
  d.monuments[0].position = {5, 6, 7};
  d.monuments.push_back(Monument{});
  d.monuments[1].position = {1, 9, 2};
  EXPECT_EQ(bounds(d), (Aabb{{1, 6, 2}, {5, 9, 7}}));
}

// Each group of bounds_all on its own, with the points it must and must not take.
TEST(BoundsAll, Groups) {
  // Each document holds one group only, and bounds must agree with bounds_all for every one of
  // them.
  struct Row {
    const char* group;
    LandXmlDocument doc;
    std::optional<Aabb> box;
  };
  std::vector<Row> rows;
  {
    LandXmlDocument d;
    Parcel p;
    p.boundary = {{0, 0, 0}, {4, 4, 0}};
    p.center = Point3{2, 2, 9};
    p.holes = {{{-100, -100, -100}, {100, 100, 100}}};
    d.parcels.push_back(p);
    // The boundary (0,0,0)-(4,4,0) and the centre's z of 9 give the box; the hole reaching ±100 is
    // left out.
    rows.push_back({"parcel holes never widen", d, Aabb{{0, 0, 0}, {4, 4, 9}}});
  }
  {
    LandXmlDocument d;
    PipeNetwork n;
    n.structures = {Structure{}};
    n.structures[0].center = {5, 5, 5};
    Pipe resolved;
    resolved.start = {6, 6, 6};
    // has_start marks start as resolved. end is set but has_end stays false, so (-50, -50, -50)
    // must not count.
    resolved.has_start = true;
    resolved.end = {-50, -50, -50};  // not resolved: skipped
    Pipe unresolved;
    n.pipes = {resolved, unresolved};
    d.pipe_networks.push_back(n);
    rows.push_back({"gravity pipes: only resolved ends", d, Aabb{{5, 5, 5}, {6, 6, 6}}});
  }
  {
    LandXmlDocument d;
    // The fourth brace is the pipes list: one default Pipe with neither end resolved.
    d.pipe_networks.push_back(PipeNetwork{{}, {}, {}, {Pipe{}}, {}, {}});
    rows.push_back({"an unresolved pipe alone gives nothing", d, std::nullopt});
  }
  {
    LandXmlDocument d;
    PressurePipeNetwork n;
    n.junctions = {Junction{}};
    n.junctions[0].center = {1, 1, 1};
    n.appurtenances = {Appurtenance{}};
    n.appurtenances[0].center = {2, 0, 1};
    PressurePipe pp;
    pp.end = {3, 3, 3};
    pp.has_end = true;
    pp.start = {-9, -9, -9};
    pp.polyline = {{1, 7, 1}};
    n.pipes = {pp};
    d.pressure_pipe_networks.push_back(n);
    // The junction (1,1,1), the appurtenance (2,0,1), the resolved end (3,3,3) and the polyline
    // point (1,7,1) give (1,0,1)-(3,7,3). The unresolved start at -9 is left out.
    rows.push_back({"pressure networks", d, Aabb{{1, 0, 1}, {3, 7, 3}}});
  }
  {
    LandXmlDocument d;
    d.plan_features = {PlanFeature{"pf", {}, {}, {}, {{{1, 2, 3}, {4, 5, 6}}, {{0, 9, 0}}}}};
    // Both polylines count: (1,2,3), (4,5,6) and (0,9,0) give (0,2,0)-(4,9,6).
    rows.push_back({"plan features", d, Aabb{{0, 2, 0}, {4, 9, 6}}});
  }
  {
    LandXmlDocument d;
    ChannelLink link;
    // start keeps its default (0, 0, 0), and that default is taken as a point.
    link.end = {5, 6, 7};
    d.channels = {Channels{"c", {}, {}, {link}}};
    rows.push_back({"channel link without Start adds the origin", d, Aabb{{0, 0, 0}, {5, 6, 7}}});
  }
  {
    LandXmlDocument d;
    InstancedMesh im;
    im.prototype.vertices = {{0, 0, 0}, {1, 1, 1}};
    MeshInstance mi;
    mi.transform[3] = 10;
    im.instances = {mi};
    d.instanced_meshes = {im, InstancedMesh{}};
    // The instance moves the prototype's 0..1 corners by 10 along x, giving x from 10 to 11; the
    // second, empty InstancedMesh adds nothing.
    rows.push_back({"instanced meshes", d, Aabb{{10, 0, 0}, {11, 1, 1}}});
  }
  {
    LandXmlDocument d;
    Alignment a;
    a.profile = Profile{"p", {Pvi{1e6, 1e6, {}}}};
    a.chain = Chain{{}, {}, {{1e6, 1e6, 1e6}}};
    d.alignments.push_back(a);
    Roadway r;
    r.templates = {CrossSectionTemplate{"t", {}, {}, {{1e6, 1e6}}, {}}};
    d.roadways.push_back(r);
    Surface s;
    s.breaklines = {Breakline{{}, {{1e6, 1e6, 1e6}}}};
    d.surfaces.push_back(s);
    InstrumentSetup setup;
    setup.instrument_point = Point3{1e6, 1e6, 1e6};
    d.survey = Survey{{}, {setup}, {}, {}, {}};
    // PVIs, chain points, template points, breaklines and the instrument point all sit at 1e6. The
    // expected nullopt shows that neither function reads any of them.
    rows.push_back({"geometry no group reads", d, std::nullopt});
  }
  for (Row& row : rows) {
    EXPECT_EQ(bounds_all(row.doc), row.box) << row.group;
    EXPECT_EQ(bounds(row.doc), row.box) << row.group;
  }
}

// The first CG point's y is NaN, yet the box's y runs from 5 to 7, taken from the other two
// points.
TEST(Bounds, NaNInFirstPointDoesNotPoisonTheBox) {
  LandXmlDocument d;
  d.cg_points = {cg({1, kNaN, 0}), cg({2, 5, 1}), cg({3, 7, 2})};
  const auto box = bounds(d);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (Aabb{{1, 5, 0}, {3, 7, 2}}));

  // All NaN on one axis: no finite box there, so the component stays NaN...
  LandXmlDocument all_nan;
  all_nan.cg_points = {cg({1, kNaN, 0}), cg({2, kNaN, 1})};
  const auto nan_box = bounds(all_nan);
  ASSERT_TRUE(nan_box);
  EXPECT_TRUE(std::isnan(nan_box->min.y) && std::isnan(nan_box->max.y));
  EXPECT_EQ(nan_box->min.x, 1);
  EXPECT_EQ(nan_box->max.x, 2);

  // ...until another group gives a number there.
  all_nan.monuments.push_back(Monument{});
  all_nan.monuments[0].position = {1.5, 4, 0.5};
  // bounds_all joins the CG box with the monument box. On y the CG side is NaN, so the monument's
  // 4 gives both ends.
  const auto joined = bounds_all(all_nan);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, (Aabb{{1, 4, 0}, {2, 4, 1}}));
}

}  // namespace
}  // namespace brelo::core
