/*
 * Checks the readers of gravity and pressure pipe networks, first on fragments fed straight to
 * parse_pipe_networks and parse_pressure_pipe_networks, then through the whole-document parser.
 * read_networks and read_pressure hand each reader a reader positioned at the fragment's first
 * start tag. only_network and only_pipe wrap a body in a single network so that a test can look at
 * one record. Two large fixtures are compared with hand-built expected records, and table-driven
 * tests pin down invert assignment, end-point resolution by name, cross-sections, structure kinds,
 * point streams and error messages. The last tests cover unit scaling, deep nesting and corpus
 * files.
 */
#include "landxml/pipes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "landxml/parser.hpp"
#include "landxml_test_support.hpp"
#include "support/try.hpp"

namespace brelo::landxml {
namespace {

using core::PipeNetwork;
using core::Point3;
using core::PressurePipeNetwork;

using testing::after_first_start;

// after_first_start reads up to the fragment's first start tag and calls the lambda with the
// reader there; the event argument is not used. The first failure from the reader is returned in
// place of out, as the Errors tables rely on.
std::expected<std::vector<PipeNetwork>, ParseError> read_networks(std::string_view doc, PointFormat format = {}) {
  return after_first_start(
      doc, [&](xml::Reader& reader, const xml::Event&) -> std::expected<std::vector<PipeNetwork>, ParseError> {
        std::vector<PipeNetwork> out;
        BRELO_TRY(parse_pipe_networks(reader, out, format));
        return out;
      });
}

// This is the pressure counterpart of read_networks. Callers that omit format use PointFormat{},
// under which 1 2 3 reads as Point3{1, 2, 3}.
std::expected<std::vector<PressurePipeNetwork>, ParseError> read_pressure(std::string_view doc,
                                                                         PointFormat format = {}) {
  return after_first_start(
      doc,
      [&](xml::Reader& reader, const xml::Event&) -> std::expected<std::vector<PressurePipeNetwork>, ParseError> {
        std::vector<PressurePipeNetwork> out;
        BRELO_TRY(parse_pressure_pipe_networks(reader, out, format));
        return out;
      });
}

// The one gravity network of `body`, written inside PipeNetworks/PipeNetwork.
PipeNetwork only_network(std::string_view body, PointFormat format = {}) {
  const std::string doc = "<PipeNetworks><PipeNetwork name=\"N\">" + std::string(body) +
                          "</PipeNetwork></PipeNetworks>";
  auto networks = read_networks(doc, format);
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning
  // void. On failure a default network is returned, so the caller's own checks still run and fail
  // visibly.
  EXPECT_TRUE(networks) << networks.error().message();
  if (!networks || networks->size() != 1) {
    ADD_FAILURE() << "expected one network";
    return {};
  }
  return networks->front();
}

// The one pipe of a network whose body is `body`.
core::Pipe only_pipe(std::string_view body) {
  const PipeNetwork network = only_network(body);
  EXPECT_EQ(network.pipes.size(), 1u);
  // An empty pipe list returns a default Pipe after the size check has already recorded the
  // failure, so callers never read from an empty vector.
  return network.pipes.empty() ? core::Pipe{} : network.pipes.front();
}

// The fixture mixes complete records with empty and self-closing elements, features and nested
// elements. The name on PipeNetworks and the self-closing middle PipeNetwork have no counterpart
// in the result, which holds two networks.
constexpr std::string_view kGravity = R"(<PipeNetworks name="ignored">
  <PipeNetwork name="Storm" desc="main &amp; only" pipeNetType="storm">
    <Pipes>
      <Pipe name="P1" desc="d" refStart="S1" refEnd="S2" slope="0.02" length="100.5">
        <CircPipe diameter="0.6" material="PVC" thickness="0.05"/>
        <Invert elev="98.5" refPnt="S1" flowDir="out"/>
        <Invert elev="96.5" refPnt="S2"/>
        <Start>1 1 1</Start>
        <Feature code="x"><Property label="a" value="b"/></Feature>
      </Pipe>
      <Pipe/>
      <Pipe name="P2" refStart="S2" refEnd="Missing"><RectPipe width="1" height="2"></RectPipe></Pipe>
    </Pipes>
    <Structs>
      <Struct name="S1" desc="manhole" elevRefPt="101" elevSump="97.5" elevRim="101">
        <Center>5000 2000 100</Center>
        <Manhole diameter="1.2" material="Concrete"><Feature/></Manhole>
        <Invert elev="98.5" refPipe="P1"/>
      </Struct>
      <Struct name="S2"><Center>5010 2020</Center><Inlet/></Struct>
      <Struct/>
    </Structs>
    <PipeFlows desc="x">
      <PipeFlow pipeRef="P1" flowRate="0.3" velocity="1.5" capacityFlow="0.5" depthFlow="0.25" frictionLoss="0.01" desc="f">
        <HecObservation refPnt="h1" station="0" elevation="98.5" desc="a"/>
        <HecObservation station="50"><HecObservation station="60"/><Feature/></HecObservation>
        <HecObservation/>
      </PipeFlow>
      <PipeFlow/>
      <PipeFlow pipeRef="nowhere"></PipeFlow>
    </PipeFlows>
    <StructFlows>
      <StructFlow structRef="S1" flowRate="0.3" hGL="99" eGL="99.2" minorLoss="0.1" returnPeriod="10" desc="s"/>
      <StructFlow structRef="S2"><Feature><StructFlow structRef="hidden"/></Feature><StructFlow structRef="inner"/></StructFlow>
    </StructFlows>
    <Feature/>
  </PipeNetwork>
  <PipeNetwork/>
  <PipeNetwork name="Second"><Structs/><Pipes/></PipeNetwork>
</PipeNetworks>)";

// Built by hand from kGravity. The self-closing Pipe and Struct add nothing, yet the self-closing
// PipeFlow adds a default PipeFlow between f1 and f3. Attributes and children not set here, such
// as elevRim, thickness, the features and S1's own Invert, must leave the records at their
// defaults. P2's end names Missing, so it stays at the origin with has_end false.
PipeNetwork gravity_expected() {
  PipeNetwork n;
  n.name = "Storm";
  n.desc = "main & only";

  core::Structure s1;
  s1.name = "S1";
  s1.desc = "manhole";
  s1.center = {5000, 2000, 100};
  s1.elev_ref_pt = 101;
  s1.elev_sump = 97.5;
  s1.kind = "Manhole";
  s1.diameter = 1.2;
  s1.material = "Concrete";
  core::Structure s2;
  s2.name = "S2";
  // Two numbers are a plan point at elevation 0.
  s2.center = {5010, 2020, 0};
  s2.kind = "Inlet";
  n.structures = {s1, s2};

  core::Pipe p1;
  p1.name = "P1";
  p1.desc = "d";
  p1.ref_start = "S1";
  p1.ref_end = "S2";
  // The pipe's own Start child does not count; the structures' centres do.
  p1.start = {5000, 2000, 100};
  p1.end = {5010, 2020, 0};
  p1.has_start = true;
  p1.has_end = true;
  // P1's first Invert names S1, its start, which gives 98.5. The second Invert names nothing and
  // fills the end by position, which gives 96.5.
  p1.start_invert = 98.5;
  p1.end_invert = 96.5;
  p1.slope = 0.02;
  p1.length = 100.5;
  p1.shape = core::Circular{0.6};
  p1.material = "PVC";
  core::Pipe p2;
  p2.name = "P2";
  p2.ref_start = "S2";
  p2.ref_end = "Missing";
  p2.start = {5010, 2020, 0};
  p2.has_start = true;
  p2.shape = core::Rectangular{1, 2};
  n.pipes = {p1, p2};

  core::PipeFlow f1;
  f1.pipe_ref = "P1";
  f1.flow_rate = 0.3;
  f1.velocity = 1.5;
  f1.capacity_flow = 0.5;
  f1.depth_flow = 0.25;
  f1.friction_loss = 0.01;
  f1.desc = "f";
  // The observation nested inside the one at station 50 is read as a sibling right after it, and
  // the bare HecObservation adds an empty entry. The nesting is thus flattened into four entries
  // in document order.
  f1.hec_observations = {{"h1", "a", 0, 98.5},
                         {std::nullopt, std::nullopt, 50, std::nullopt},
                         {std::nullopt, std::nullopt, 60, std::nullopt},
                         {}};
  core::PipeFlow f3;
  f3.pipe_ref = "nowhere";
  n.pipe_flows = {f1, core::PipeFlow{}, f3};

  // Positional initialisation in the order struct_ref, desc, flow rate, hGL, eGL, minor loss and
  // return period, matching the attributes of the first StructFlow one for one.
  core::StructFlow sf1{"S1", "s", 0.3, 99, 99.2, 0.1, 10};
  core::StructFlow sf2;
  sf2.struct_ref = "S2";
  // The StructFlow inside S2's Feature is skipped along with the feature. The one nested directly
  // in S2's StructFlow, named inner, is listed after it as a third flow.
  core::StructFlow sf3;
  sf3.struct_ref = "inner";
  n.struct_flows = {sf1, sf2, sf3};
  return n;
}

// Each list is compared before the whole network so that a failure points to the list that
// differs. The second network, with empty Structs and Pipes, equals one that has only a name.
TEST(PipeNetworks, ReadsStructuresPipesAndFlows) {
  auto networks = read_networks(kGravity);
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 2u);
  const PipeNetwork expected = gravity_expected();
  const PipeNetwork& got = (*networks)[0];
  EXPECT_EQ(got.structures, expected.structures);
  EXPECT_EQ(got.pipes, expected.pipes);
  EXPECT_EQ(got.pipe_flows, expected.pipe_flows);
  EXPECT_EQ(got.struct_flows, expected.struct_flows);
  EXPECT_EQ(got, expected);
  PipeNetwork second;
  second.name = "Second";
  EXPECT_EQ((*networks)[1], second);
}

// The regex inserts lx: after every < or </ that comes before a letter, which covers every tag of
// the fixture. The find check makes sure the substitution actually happened.
TEST(PipeNetworks, NamespacePrefixesReadLikeTheirAbsence) {
  const std::string prefixed =
      std::regex_replace(std::string(kGravity), std::regex("<(/?)([A-Za-z])"), "<$1lx:$2");
  ASSERT_NE(prefixed.find("</lx:Pipe>"), std::string::npos);
  auto networks = read_networks(prefixed);
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 2u);
  EXPECT_EQ((*networks)[0], gravity_expected());
}

// The reader starts just after the PipeNetworks start tag, where a caller's dispatch would leave
// it. The entry a stays at index 0, the self-closing network b adds nothing, and the open b is
// appended. Reading Next afterwards shows the function stops right after its own end tag and
// consumes nothing more.
TEST(PipeNetworks, ConsumesThroughItsOwnEndTagAndAppends) {
  constexpr std::string_view doc = R"(<PipeNetworks><PipeNetwork name="b"/><PipeNetwork name="b"></PipeNetwork></PipeNetworks><Next/>)";
  auto reader = xml::Reader::from_memory(doc);
  ASSERT_EQ(xml::next_event(reader)->kind, xml::EventKind::Start);
  std::vector<PipeNetwork> out(1);
  out[0].name = "a";
  ASSERT_TRUE(parse_pipe_networks(reader, out, {}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "b");
  EXPECT_EQ(xml::next_event(reader)->name(), "Next");
}

// The cases give the rule. An Invert whose refPnt equals refStart sets the start; one equal to
// refEnd sets the end; any other goes to the start while the start is unset, and to the end after
// that. Traced for unnamed elevations 1, 2, 3: 1 fills the start, 2 fills the end, 3 replaces the
// end. An Invert with no elev, or an infinite one, leaves the invert it lands on unset. So
// <Invert/> followed by 2 gives start 2, because the start is still empty when 2 arrives.
TEST(PipeNetworks, InvertRule) {
  struct Case {
    const char* pipe_attrs;
    const char* inverts;
    std::optional<double> start;
    std::optional<double> end;
  };
  const Case cases[] = {
      // By position: start first, then end; a third replaces the end.
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="1"/><Invert elev="2"/>)", 1, 2},
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="1"/><Invert elev="2"/><Invert elev="3"/>)", 1, 3},
      // By name, whatever the order.
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="2" refPnt="B"/><Invert elev="1" refPnt="A"/>)", 1, 2},
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="2" refPnt="B"/><Invert elev="1"/>)", 1, 2},
      // A name that matches neither end, or names compared byte for byte, fill by position.
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="1" refPnt="C"/><Invert elev="2" refPnt="b"/>)", 1, 2},
      {R"(refEnd="B")", R"(<Invert elev="1" refPnt=""/>)", 1, std::nullopt},
      // Both ends name the same structure: the start takes it.
      {R"(refStart="A" refEnd="A")", R"(<Invert elev="1" refPnt="A"/><Invert elev="2" refPnt="A"/>)", 2,
       std::nullopt},
      // A missing elev clears the invert it lands on.
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="2" refPnt="B"/><Invert refPnt="B"/>)", std::nullopt,
       std::nullopt},
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="1"/><Invert elev="2"/><Invert/>)", 1, std::nullopt},
      {R"(refStart="A" refEnd="B")", R"(<Invert/><Invert elev="2"/>)", 2, std::nullopt},
      // A start tag counts like a self-closing one, and its content is skipped.
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="5" refPnt="B"><Invert elev="9"/></Invert>)", std::nullopt,
       5},
      {R"(refStart="A" refEnd="B")", R"(<Invert elev="inf"/>)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pipe_attrs) + " " + c.inverts);
    const core::Pipe pipe =
        only_pipe(std::string("<Pipes><Pipe ") + c.pipe_attrs + ">" + c.inverts + "</Pipe></Pipes>");
    EXPECT_EQ(pipe.start_invert, c.start);
    EXPECT_EQ(pipe.end_invert, c.end);
  }
}

// Each pipe is written twice, once self-closing and once open, and only_pipe expects exactly one
// pipe, so the self-closing Pipe must yield no record. Resolution copies a structure's centre into
// the end whose ref names it and sets has_start or has_end. When several structures share a name,
// the last one wins. An unnamed structure answers to an empty ref, but a ref of one space does not
// match it.
TEST(PipeNetworks, EndPointResolution) {
  const Point3 a{1, 2, 3};
  const Point3 b{4, 5, 6};
  const Point3 origin{};
  struct Case {
    const char* structs;
    const char* pipe_attrs;
    Point3 start;
    bool has_start;
    Point3 end;
    bool has_end;
  };
  const Case cases[] = {
      {R"(<Struct name="A"><Center>1 2 3</Center></Struct><Struct name="B"><Center>4 5 6</Center></Struct>)",
       R"(refStart="A" refEnd="B")", a, true, b, true},
      // Unknown and absent names leave the end at the origin, unresolved.
      {R"(<Struct name="A"><Center>1 2 3</Center></Struct>)", R"(refStart="A" refEnd="Z")", a, true, origin, false},
      {R"(<Struct name="A"><Center>1 2 3</Center></Struct>)", R"(refEnd="A")", origin, false, a, true},
      // The last structure of a name counts.
      {R"(<Struct name="A"><Center>1 2 3</Center></Struct><Struct name="A"><Center>4 5 6</Center></Struct>)",
       R"(refStart="A")", b, true, origin, false},
      // A structure without a name answers to the empty name; names are not trimmed.
      {R"(<Struct><Center>1 2 3</Center></Struct>)", R"(refStart="" refEnd=" ")", a, true, origin, false},
      // A structure without Center is found, at the origin.
      {R"(<Struct name="A"/><Struct name="A"></Struct>)", R"(refStart="A")", origin, true, origin, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.structs) + " " + c.pipe_attrs);
    // The pipes come first: names are resolved once the whole network is read.
    const core::Pipe pipe = only_pipe(std::string("<Pipes><Pipe ") + c.pipe_attrs + "/><Pipe " + c.pipe_attrs +
                                      "></Pipe></Pipes><Structs>" + c.structs + "</Structs>");
    EXPECT_EQ(pipe.start, c.start);
    EXPECT_EQ(pipe.has_start, c.has_start);
    EXPECT_EQ(pipe.end, c.end);
    EXPECT_EQ(pipe.has_end, c.has_end);
  }
}

// Each network resolves against its own structures only. A pipe naming A in the second network
// stays unresolved even though the first network has an A.
TEST(PipeNetworks, NamesAreNotLookedUpInOtherNetworks) {
  auto networks = read_networks(R"(<PipeNetworks>
    <PipeNetwork><Structs><Struct name="A"><Center>1 2 3</Center></Struct></Structs></PipeNetwork>
    <PipeNetwork><Pipes><Pipe refStart="A"></Pipe></Pipes></PipeNetwork>
  </PipeNetworks>)");
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 2u);
  ASSERT_EQ((*networks)[1].pipes.size(), 1u);
  EXPECT_FALSE((*networks)[1].pipes[0].has_start);
}

// resolve_pipe_endpoints also works on a record built in code. B resolves to its centre, while C
// matches no structure, so has_end stays false.
TEST(PipeNetworks, ResolvePipeEndpointsOnARecord) {
  PipeNetwork network;
  network.structures.resize(2);
  network.structures[0].name = "A";
  network.structures[0].center = {1, 1, 1};
  network.structures[1].name = "B";
  network.structures[1].center = {2, 2, 2};
  network.pipes.resize(1);
  network.pipes[0].ref_start = "B";
  network.pipes[0].ref_end = "C";
  resolve_pipe_endpoints(network);
  EXPECT_EQ(network.pipes[0].start, (Point3{2, 2, 2}));
  EXPECT_TRUE(network.pipes[0].has_start);
  EXPECT_FALSE(network.pipes[0].has_end);
}

// Shape and material are tracked separately. A child with all its dimensions replaces the shape, a
// child missing any dimension leaves the earlier shape, and a given material replaces the material
// in either case. Element names are matched case-sensitively, and the last case shows that an
// infinite diameter yields no shape and no error.
TEST(PipeNetworks, CrossSections) {
  struct Case {
    const char* children;
    std::optional<core::PipeShape> shape;
    std::optional<std::string> material;
  };
  const Case cases[] = {
      {R"(<CircPipe diameter="0.3"/>)", core::Circular{0.3}, std::nullopt},
      {R"(<RectPipe width="1" height="2" material="Concrete"/>)", core::Rectangular{1, 2}, "Concrete"},
      {R"(<EggPipe width="1" height="1.5"/>)", core::Egg{1, 1.5}, std::nullopt},
      {R"(<EllipticalPipe width="2" height="1"></EllipticalPipe>)", core::Elliptical{2, 1}, std::nullopt},
      // Missing dimensions give no shape, but the material still counts.
      {R"(<RectPipe width="1" material="Steel"/>)", std::nullopt, "Steel"},
      {R"(<CircPipe width="1" height="2"/>)", std::nullopt, std::nullopt},
      // A later child without all its dimensions leaves the earlier shape.
      {R"(<CircPipe diameter="0.3" material="PVC"/><RectPipe width="1" material="Steel"/>)", core::Circular{0.3},
       "Steel"},
      {R"(<RectPipe width="1" height="2"/><CircPipe/>)", core::Rectangular{1, 2}, std::nullopt},
      {R"(<CircPipe diameter="0.3" material="PVC"/><CircPipe diameter="0.4"/>)", core::Circular{0.4}, "PVC"},
      // Names differing in case are no cross-sections.
      {R"(<circPipe diameter="0.3"/><CircPipe diameter="inf" width="INF"/>)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const core::Pipe pipe = only_pipe(std::string("<Pipes><Pipe>") + c.children + "</Pipe></Pipes>");
    EXPECT_EQ(pipe.shape, c.shape);
    EXPECT_EQ(pipe.material, c.material);
  }
}

// The last of the five structure kinds sets kind. Diameter and material are replaced only by a
// kind that gives them, so an Inlet after a Manhole keeps 1.2 and C. Children of a kind element
// are skipped, so the Manhole inside Outlet does not count. A Center with only a pntRef is not
// resolved and leaves the centre at the origin.
TEST(PipeNetworks, StructureKindsAndCentres) {
  struct Case {
    const char* children;
    std::optional<std::string> kind;
    std::optional<double> diameter;
    std::optional<std::string> material;
    Point3 center;
  };
  const Case cases[] = {
      {R"(<Manhole diameter="1.2" material="C"/><Inlet/>)", "Inlet", 1.2, "C", {}},
      {R"(<Manhole diameter="1.2"/><Outlet diameter="0.9"><Manhole diameter="5"/></Outlet>)", "Outlet", 0.9,
       std::nullopt, {}},
      {R"(<CurbInlet/><WaterQualityUnit material="M"/>)", "WaterQualityUnit", std::nullopt, "M", {}},
      // Only the five kinds, case-sensitively; CircStruct is not one of them.
      {R"(<manhole diameter="1"/><CircStruct diameter="2"/>)", std::nullopt, std::nullopt, std::nullopt, {}},
      // The last Center counts; self-closing and blank ones leave the centre as it was.
      {"<Center>1 2 3</Center><Center>4 5 6</Center>", std::nullopt, std::nullopt, std::nullopt, {4, 5, 6}},
      {"<Center>1 2 3</Center><Center/><Center> \n\t</Center><Center></Center>", std::nullopt, std::nullopt,
       std::nullopt, {1, 2, 3}},
      {R"(<Center pntRef="p1"/>)", std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const PipeNetwork network =
        only_network(std::string("<Structs><Struct name=\"S\">") + c.children + "</Struct></Structs>");
    ASSERT_EQ(network.structures.size(), 1u);
    const core::Structure& s = network.structures[0];
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.diameter, c.diameter);
    EXPECT_EQ(s.material, c.material);
    EXPECT_EQ(s.center, c.center);
  }
}

// Under PointFormat::Xyz the first two numbers of a Center swap places, as they do for CgPoints in
// the document loop.
TEST(PipeNetworks, CentresFollowThePointFormat) {
  const PipeNetwork network =
      only_network("<Structs><Struct name=\"S\"><Center>1 2 3</Center></Struct></Structs>", PointFormat::Xyz);
  ASSERT_EQ(network.structures.size(), 1u);
  EXPECT_EQ(network.structures[0].center, (Point3{2, 1, 3}));
}

// Most truncated documents report the innermost open element, and a prefixed name keeps its
// prefix. Two do not: an open HecObservation is reported as PipeFlow, and an open StructFlow as
// StructFlows. A diameter of one space is trimmed to an empty string in the message.
// Duplicate-attribute positions count from the first byte of the element name: the first name
// starts 12 bytes after the P, and the second starts 9 bytes later, at 21. Byte 35 is just past
// </Pipes>, which starts at byte 27.
TEST(PipeNetworks, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"<PipeNetworks>", "unexpected end of document while parsing PipeNetworks"},
      {"<PipeNetworks><PipeNetwork>", "unexpected end of document while parsing PipeNetwork"},
      {"<PipeNetworks><PipeNetwork><Structs>", "unexpected end of document while parsing Structs"},
      {"<PipeNetworks><PipeNetwork><Structs><Struct>", "unexpected end of document while parsing Struct"},
      {"<PipeNetworks><PipeNetwork><Pipes>", "unexpected end of document while parsing Pipes"},
      {"<PipeNetworks><PipeNetwork><Pipes><Pipe>", "unexpected end of document while parsing Pipe"},
      {"<PipeNetworks><PipeNetwork><PipeFlows>", "unexpected end of document while parsing PipeFlows"},
      {"<PipeNetworks><PipeNetwork><PipeFlows><PipeFlow>", "unexpected end of document while parsing PipeFlow"},
      {"<PipeNetworks><PipeNetwork><PipeFlows><PipeFlow><HecObservation>",
       "unexpected end of document while parsing PipeFlow"},
      {"<PipeNetworks><PipeNetwork><StructFlows><StructFlow>",
       "unexpected end of document while parsing StructFlows"},
      {"<PipeNetworks><PipeNetwork><Pipes><Pipe><lx:Invert>", "unexpected end of document while parsing lx:Invert"},
      {"<PipeNetworks><PipeNetwork><Structs><Struct><Center>1 2 3",
       "unexpected end of document while parsing Center"},
      {R"(<PipeNetworks><PipeNetwork><Pipes><Pipe slope=""></Pipe>)",
       R"(invalid number: "" (cannot parse float from empty string))"},
      {R"(<PipeNetworks><PipeNetwork><Pipes><Pipe length="1,5"></Pipe>)",
       R"(invalid number: "1,5" (invalid float literal))"},
      {R"(<PipeNetworks><PipeNetwork><Structs><Struct elevSump="x"></Struct>)",
       R"(invalid number: "x" (invalid float literal))"},
      {R"(<PipeNetworks><PipeNetwork><Pipes><Pipe><Invert elev="low" refPnt="A"/>)",
       R"(invalid number: "low" (invalid float literal))"},
      // The width of a CircPipe is not used but must still be a number.
      {R"(<PipeNetworks><PipeNetwork><Pipes><Pipe><CircPipe diameter="1" width="w"/>)",
       R"(invalid number: "w" (invalid float literal))"},
      {R"(<PipeNetworks><PipeNetwork><Structs><Struct><Manhole diameter=" "/>)",
       R"(invalid number: "" (cannot parse float from empty string))"},
      {"<PipeNetworks><PipeNetwork><Structs><Struct><Center>1 2 3 4</Center>",
       "expected 3 values in <P>, found 4"},
      {"<PipeNetworks><PipeNetwork><Structs><Struct><Center>1 2 z</Center>",
       R"(invalid number: "z" (invalid float literal))"},
      {R"(<PipeNetworks><PipeNetwork name="a" name="b">)",
       "attribute error: position 21: duplicated attribute, previous declaration at position 12"},
      {"<PipeNetworks><PipeNetwork></Pipes>",
       "XML error at byte 35: ill-formed document: expected `</PipeNetwork>`, but `</Pipes>` was found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto networks = read_networks(c.doc);
    ASSERT_FALSE(networks);
    EXPECT_EQ(networks.error().message(), c.message);
  }
}

// PressurePipe and PressPipe elements, inside either PressPipes or PressurePipes, all go into one
// pipes list in document order. Coords splits on any ASCII white space: its ten numbers give three
// points, and the final 103 is dropped. Self-closing Junction, PressPipe, Appurtenance and
// PressurePipeNetwork elements add nothing, while an open empty Appurtenance still counts.
constexpr std::string_view kPressure = R"(<PressurePipeNetworks>
  <PressurePipeNetwork name="Water" desc="w">
    <Junctions>
      <Junction name="J1" desc="tee" partFamily="Tees" partSize="100" refSurface="EG"><Center>100 200 10</Center><Center/><Center> </Center></Junction>
      <Junction name="J2"><Center>110 220 11</Center><Feature/></Junction>
      <Junction name="J2"><Center>120 240 12</Center></Junction>
      <Junction/>
    </Junctions>
    <PressPipes>
      <PressurePipe name="PP1" desc="main" refStart="J1" refEnd="J2" diameter="0.2" material="DI" pressureClass="350" nominalPressure="16" length="25">
        <Start>1 2 3</Start>
        <Coords>100 200 10
	101 201 10.5  102
202 11 103</Coords>
      </PressurePipe>
      <PressPipe name="PP2" refStart="J2" refEnd="Nowhere">
        <PntList3D>1 2 3</PntList3D><Coords>4 5 6</Coords><PntList3D/>
        <Start>  </Start><End/>
      </PressPipe>
      <PressPipe/>
    </PressPipes>
    <PressurePipes>
      <PressPipe name="PP3" refEnd="J1"><End>7 8 9</End><Start>6 5 4</Start></PressPipe>
    </PressurePipes>
    <Appurtenances>
      <Appurtenance name="V1" desc="valve" type="gate" partFamily="Valves" partSize="100" refPipe="PP1"><Center>105 210 10</Center></Appurtenance>
      <Appurtenance/>
      <Appurtenance name="V2"></Appurtenance>
    </Appurtenances>
  </PressurePipeNetwork>
  <PressurePipeNetwork/>
</PressurePipeNetworks>)";

// J1's centre survives the later self-closing and blank Center elements. Both J2 junctions stay in
// the list, but name lookup uses the last one, so ends naming J2 take 120 240 12.
PressurePipeNetwork pressure_expected() {
  PressurePipeNetwork n;
  n.name = "Water";
  n.desc = "w";
  core::Junction j1{"J1", "tee", "Tees", "100", "EG", {100, 200, 10}};
  core::Junction j2{"J2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {110, 220, 11}};
  core::Junction j3{"J2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {120, 240, 12}};
  n.junctions = {j1, j2, j3};

  core::PressurePipe p1;
  p1.name = "PP1";
  p1.desc = "main";
  p1.ref_start = "J1";
  p1.ref_end = "J2";
  // The explicit start stays; the end comes from the last junction named J2.
  p1.start = {1, 2, 3};
  p1.has_start = true;
  p1.end = {120, 240, 12};
  p1.has_end = true;
  p1.polyline = {{100, 200, 10}, {101, 201, 10.5}, {102, 202, 11}};
  p1.diameter = 0.2;
  p1.length = 25;
  p1.material = "DI";
  p1.pressure_class = "350";
  p1.nominal_pressure = 16;
  core::PressurePipe p2;
  p2.name = "PP2";
  p2.ref_start = "J2";
  p2.ref_end = "Nowhere";
  // A blank Start is no start: the junction's centre fills it.
  p2.start = {120, 240, 12};
  p2.has_start = true;
  // PP2 ends with the Coords point, because the later empty PntList3D leaves it in place. Its
  // blank Start and self-closing End give no explicit ends.
  p2.polyline = {{4, 5, 6}};
  core::PressurePipe p3;
  p3.name = "PP3";
  p3.ref_end = "J1";
  p3.start = {6, 5, 4};
  p3.has_start = true;
  p3.end = {7, 8, 9};
  p3.has_end = true;
  n.pipes = {p1, p2, p3};

  // Positional order is name, desc, type, partFamily, partSize, refPipe and centre, matching V1's
  // attributes. The self-closing Appurtenance is absent, and V2 has only its name.
  core::Appurtenance v1{"V1", "valve", "gate", "Valves", "100", "PP1", {105, 210, 10}};
  core::Appurtenance v2;
  v2.name = "V2";
  n.appurtenances = {v1, v2};
  return n;
}

TEST(PressurePipeNetworks, ReadsJunctionsPipesAndAppurtenances) {
  auto networks = read_pressure(kPressure);
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 1u);
  EXPECT_EQ((*networks)[0], pressure_expected());
}

TEST(PressurePipeNetworks, NamespacePrefixesReadLikeTheirAbsence) {
  const std::string prefixed =
      std::regex_replace(std::string(kPressure), std::regex("<(/?)([A-Za-z])"), "<$1lx:$2");
  auto networks = read_pressure(prefixed);
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 1u);
  EXPECT_EQ((*networks)[0], pressure_expected());
}

// Pipe 0 has an explicit start at the origin, and resolution leaves it even though J would match;
// only the unset end is filled from J. Pipe 1's start names the unknown K and stays unresolved,
// while its end resolves.
TEST(PressurePipeNetworks, ResolutionNeverReplacesAGivenEnd) {
  PressurePipeNetwork network;
  network.junctions = {{"J", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {1, 1, 1}}};
  network.pipes.resize(2);
  network.pipes[0].ref_start = "J";
  network.pipes[0].ref_end = "J";
  network.pipes[0].start = {0, 0, 0};
  network.pipes[0].has_start = true;
  network.pipes[1].ref_start = "K";
  network.pipes[1].ref_end = "J";
  resolve_pressure_pipe_endpoints(network);
  EXPECT_EQ(network.pipes[0].start, (Point3{0, 0, 0}));
  EXPECT_EQ(network.pipes[0].end, (Point3{1, 1, 1}));
  EXPECT_TRUE(network.pipes[0].has_end);
  EXPECT_FALSE(network.pipes[1].has_start);
  EXPECT_EQ(network.pipes[1].end, (Point3{1, 1, 1}));
}

// Numbers are taken three at a time, and a final group of one or two is dropped without being
// parsed. So the x in 1 2 3 4 x causes no error, while the y inside a complete group does. A sign
// alone at the end of a line joins the number on the next line, so a - ending one line followed by
// 3 reads as -3. When a space separates them instead, the lone - is an invalid number.
TEST(PressurePipeNetworks, PointStream) {
  struct Case {
    std::string_view text;
    std::vector<Point3> points;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n\r\f", {}},
      {"1 2", {}},
      {"1 2 3", {{1, 2, 3}}},
      // A last group of one or two numbers is dropped unread.
      {"1 2 3 4 5 6 7", {{1, 2, 3}, {4, 5, 6}}},
      {"1 2 3 4 x", {{1, 2, 3}}},
      {"\t1\n2\r\n3\f 4  5 6 ", {{1, 2, 3}, {4, 5, 6}}},
      // A sign that ends a line belongs to the number on the next one.
      {"1 2 -\n3 +\r\n4 5 6", {{1, 2, -3}, {4, 5, 6}}},
      {"1 2 3 4 -\n", {{1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto points = parse_point_stream(c.text, {});
    ASSERT_TRUE(points) << points.error().message();
    EXPECT_EQ(*points, c.points);
  }
  // Xyz swaps the first two numbers of each triple here too.
  EXPECT_EQ(parse_point_stream("1 2 3", PointFormat::Xyz).value(), (std::vector<Point3>{{2, 1, 3}}));
  EXPECT_EQ(parse_point_stream("1 2 3 4 y 6", {}).error().message(), R"(invalid number: "y" (invalid float literal))");
  EXPECT_EQ(parse_point_stream("1 2 - 3", {}).error().message(), R"(invalid number: "-" (invalid float literal))");
  // Only ASCII white space separates tokens: a no-break space inside one makes a group of
  // four numbers.
  EXPECT_EQ(parse_point_stream("1\u00a02 3 4", {}).error().message(), "expected 3 values in <P>, found 4");
}

// End reads a single point and needs three values, so a lone 1 fails with found 1. Coords fails on
// the first bad token of a complete group, which is a.
TEST(PressurePipeNetworks, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"<PressurePipeNetworks>", "unexpected end of document while parsing PressurePipeNetworks"},
      {"<PressurePipeNetworks><PressurePipeNetwork>",
       "unexpected end of document while parsing PressurePipeNetwork"},
      {"<PressurePipeNetworks><PressurePipeNetwork><Junctions>", "unexpected end of document while parsing Junctions"},
      {"<PressurePipeNetworks><PressurePipeNetwork><Junctions><Junction>",
       "unexpected end of document while parsing Junction"},
      {"<PressurePipeNetworks><PressurePipeNetwork><Appurtenances>",
       "unexpected end of document while parsing Appurtenances"},
      {"<PressurePipeNetworks><PressurePipeNetwork><Appurtenances><Appurtenance>",
       "unexpected end of document while parsing Appurtenance"},
      // The short names are reported by the long ones.
      {"<PressurePipeNetworks><PressurePipeNetwork><PressPipes>",
       "unexpected end of document while parsing PressurePipes"},
      {"<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe>",
       "unexpected end of document while parsing PressurePipe"},
      {"<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe><Coords>1 2",
       "unexpected end of document while parsing Coords"},
      {R"(<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe nominalPressure="high">)",
       R"(invalid number: "high" (invalid float literal))"},
      {R"(<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe diameter="">)",
       R"(invalid number: "" (cannot parse float from empty string))"},
      {"<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe><End>1</End>",
       "expected 3 values in <P>, found 1"},
      {"<PressurePipeNetworks><PressurePipeNetwork><Junctions><Junction><Center>1 2 3 4</Center>",
       "expected 3 values in <P>, found 4"},
      {"<PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe><Coords>1 2 3 a b c</Coords>",
       R"(invalid number: "a" (invalid float literal))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto networks = read_pressure(c.doc);
    ASSERT_FALSE(networks);
    EXPECT_EQ(networks.error().message(), c.message);
  }
}

TEST(PipeNetworks, DeepNestingIsReadWithoutRecursion) {
  // Observations nested in observations are read by one flat loop, and so is a deep subtree
  // that is skipped.
  constexpr int kDepth = 100000;
  // Each of the 100000 levels would take its own call in a recursive reader. Here every nested
  // HecObservation still becomes one flat entry, 100000 in all. The 100000 nested a elements
  // inside Struct are skipped, and the Struct itself is kept.
  std::string doc = "<PipeNetworks><PipeNetwork><PipeFlows><PipeFlow>";
  for (int i = 0; i < kDepth; ++i) doc += "<HecObservation>";
  for (int i = 0; i < kDepth; ++i) doc += "</HecObservation>";
  doc += "</PipeFlow></PipeFlows><Structs><Struct>";
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  doc += "</Struct></Structs></PipeNetwork></PipeNetworks>";
  auto networks = read_networks(doc);
  ASSERT_TRUE(networks) << networks.error().message();
  ASSERT_EQ(networks->size(), 1u);
  ASSERT_EQ((*networks)[0].pipe_flows.size(), 1u);
  EXPECT_EQ((*networks)[0].pipe_flows[0].hec_observations.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ((*networks)[0].structures.size(), 1u);
}

// --- Through the document loop ---

TEST(PipeNetworks, DocumentInUsSurveyFeetScalesLengthsOnly) {
  constexpr std::string_view doc = R"(<LandXML><Units><Imperial linearUnit="USSurveyFoot"/></Units>
  <PipeNetworks><PipeNetwork name="N">
    <Structs><Struct name="A" elevSump="10"><Center>1000 2000 100</Center><Manhole diameter="4"/></Struct></Structs>
    <Pipes><Pipe refStart="A" refEnd="B" slope="0.01" length="1000"><Invert elev="100"/><CircPipe diameter="2"/></Pipe></Pipes>
    <PipeFlows><PipeFlow velocity="3" depthFlow="1"><HecObservation station="10"/></PipeFlow></PipeFlows>
  </PipeNetwork></PipeNetworks>
  <PressurePipeNetworks><PressurePipeNetwork><PressPipes><PressPipe nominalPressure="150" length="10"/></PressPipes></PressurePipeNetwork></PressurePipeNetworks>
  <PipeNetworks><PipeNetwork name="Second"/></PipeNetworks>
  <PipeNetworks><PipeNetwork name="Third"></PipeNetwork></PipeNetworks>
</LandXML>)";
  auto document = parse_land_xml_bytes(doc);
  ASSERT_TRUE(document) << document.error().message();
  // f is the US survey foot, 1200/3937 metres. 1000 feet give exactly 304.8006096012192 as a
  // double, which is checked bit for bit below.
  constexpr double f = 0.3048006096012192;
  // The self-closing PipeNetwork named Second adds nothing, so Third follows the first network at
  // index 1.
  ASSERT_EQ(document->pipe_networks.size(), 2u);
  EXPECT_EQ(document->pipe_networks[1].name, "Third");
  const PipeNetwork& n = document->pipe_networks[0];
  EXPECT_EQ(n.structures[0].center, (Point3{1000 * f, 2000 * f, 100 * f}));
  EXPECT_EQ(n.structures[0].elev_sump, 10 * f);
  EXPECT_EQ(n.structures[0].diameter, 4 * f);
  const core::Pipe& p = n.pipes[0];
  EXPECT_EQ(p.length, 1000 * f);
  EXPECT_EQ(p.length, 304.8006096012192);
  EXPECT_EQ(p.start_invert, 100 * f);
  // Slope is compared unscaled at 0.01 and velocity unscaled at 3. Depth, station, diameters,
  // elevations, lengths and centres are all multiplied by f.
  EXPECT_EQ(p.slope, 0.01);
  EXPECT_EQ(p.shape, core::PipeShape(core::Circular{2 * f}));
  EXPECT_EQ(p.start, n.structures[0].center);
  // The unresolved end stays at the origin.
  EXPECT_EQ(p.end, Point3{});
  EXPECT_FALSE(p.has_end);
  EXPECT_EQ(n.pipe_flows[0].velocity, 3);
  EXPECT_EQ(n.pipe_flows[0].depth_flow, 1 * f);
  EXPECT_EQ(n.pipe_flows[0].hec_observations[0].station, 10 * f);
  // A self-closing pressure pipe is no pipe.
  ASSERT_EQ(document->pressure_pipe_networks.size(), 1u);
  EXPECT_TRUE(document->pressure_pipe_networks[0].pipes.empty());
  // The unresolved end adds nothing to the box: only the structure's centre is in it.
  const auto box = core::bounds(*document);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, n.structures[0].center);
  EXPECT_EQ(box->max, n.structures[0].center);
}

// --- Real files ---

TEST(Corpus, FilesWithPipeNetworksParcelsAndSurveyLoad) {
  // Each named file, when present, must parse and give the listed counts of pipe networks and
  // parcels, and a survey where marked. Every pipe in these files must resolve both ends against
  // its network's structures, and every parcel must have a non-empty boundary.
  const std::filesystem::path dir = std::filesystem::path(BRELO_CORPUS) / "landxml";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  struct Case {
    const char* file;
    std::size_t pipe_networks;
    std::size_t parcels;
    bool survey;
  };
  const Case cases[] = {
      {"infraunit_DrainageSystem-1-1_pipenetwork.xml", 1, 0, false},
      {"infraunit_DrainageSystem-2-1_pipenetwork.xml", 1, 0, false},
      {"n_Partridge_Survey_v1.1.xml", 0, 0, true},
      {"n_olympus-new_v2.0.xml", 0, 71, false},
      {"n_subdivision-2.0.xml", 0, 83, false},
      {"n_subdivision_v1.1_landdesktop.xml", 1, 83, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir / c.file;
    // A missing file is passed over rather than failing the test, so a partial corpus still checks
    // the files it has.
    if (!std::filesystem::exists(path)) continue;
    auto document = parse_land_xml_file(path);
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->pipe_networks.size(), c.pipe_networks);
    EXPECT_EQ(document->parcels.size(), c.parcels);
    EXPECT_EQ(document->survey.has_value(), c.survey);
    for (const PipeNetwork& n : document->pipe_networks) {
      EXPECT_FALSE(n.structures.empty());
      EXPECT_FALSE(n.pipes.empty());
      for (const core::Pipe& p : n.pipes) EXPECT_TRUE(p.has_start && p.has_end) << p.name;
    }
    for (const core::Parcel& parcel : document->parcels) EXPECT_FALSE(parcel.boundary.empty()) << *parcel.name;
  }
}

}  // namespace
}  // namespace brelo::landxml
