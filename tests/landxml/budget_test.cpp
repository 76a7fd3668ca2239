// What a document builds from the numbers of its text, and every record it keeps for an element,
// is taken from its budget before it is made: each path loads at exactly its figure and is
// refused one byte (or one step) below it, with the budget's message and nothing of the document.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "landxml/parser.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

// Parses the text through a fresh in-memory reader and charges everything built to the budget
// passed in. The caller reads bytes_used and work_used from that budget afterwards, so each read
// needs a budget of its own.
std::expected<core::LandXmlDocument, ParseError> read_with(const std::string& text, core::ExpansionBudget& budget) {
  auto reader = xml::Reader::from_memory(text);
  return parse_land_xml(reader, budget);
}

// Each case is read up to four times. The first read uses a default budget only to measure, and
// its figures are checked against the expected sums. The second uses limits equal to that measure
// and must succeed with the same document. The third is one byte short and must fail. When the
// case does any work, a fourth is one step short and must also fail.
TEST(DocumentBudget, EachPathLoadsAtItsFigureAndIsRefusedBelowIt) {
  using namespace core;
  // Each TIN point under Pnts is charged the size of a Point3 plus an optional string, so the
  // three points of the surface case cost three of these.
  constexpr std::uint64_t kSurfacePoint = sizeof(Point3) + sizeof(std::optional<std::string>);
  // Each point read from an IrregularLine's PntList2D or PntList3D is charged a Point3 and a
  // CoordGeomElement. In the first case, 1 1 2 2 3 3 gives three points and 4 4 4 one more, so
  // four are charged, plus one CoordGeomElement for the line itself.
  constexpr std::uint64_t kListedSegment = sizeof(Point3) + sizeof(CoordGeomElement);
  // The bytes and work figures are both what the measuring read must report and the exact limits
  // the later reads are given.
  struct Case {
    const char* name;
    std::string body;
    std::uint64_t bytes;  // what the document takes
    std::uint64_t work;   // the steps of what the reader makes rather than reads
  };
  // Only the grid case does work: rows 2 by cols 3 is charged 6 heights as doubles, 6 Point3 and 4
  // Triangles, and 6 + 4 = 10 steps. The survey, table and document-level cases charge nothing for
  // the enclosing element, only for the records inside it, and the plan feature is charged one
  // vector for the single line it keeps.
  const Case cases[] = {
      {"irregular line",
       "<Alignments><Alignment name=\"a\"><CoordGeom><IrregularLine><Start>0 0</Start><End>9 9</End>"
       "<PntList2D>1 1 2 2 3 3</PntList2D><PntList3D>4 4 4</PntList3D></IrregularLine></CoordGeom></Alignment></Alignments>",
       sizeof(Alignment) + 4 * kListedSegment + sizeof(CoordGeomElement), 0},
      {"surface points and faces",
       "<Surfaces><Surface name=\"s\"><Definition surfType=\"TIN\"><Pnts><P id=\"1\">0 0 0</P><P id=\"2\">1 0 0</P>"
       "<P id=\"3\">0 1 0</P></Pnts><Faces><F>1 2 3</F><F>3 2 1</F></Faces></Definition></Surface></Surfaces>",
       sizeof(Surface) + 3 * kSurfacePoint + 2 * sizeof(Triangle), 0},
      {"grid lattice",
       "<Surfaces><Surface name=\"g\"><Definition surfType=\"grid\" rows=\"2\" cols=\"3\">"
       "<Pnt>1</Pnt><Pnt>2</Pnt><Pnt>3</Pnt><Pnt>4</Pnt><Pnt>5</Pnt><Pnt>6</Pnt></Definition></Surface></Surfaces>",
       sizeof(Surface) + 6 * sizeof(double) + 6 * sizeof(Point3) + 4 * sizeof(Triangle), 6 + 4},
      {"breakline", "<Surfaces><Surface><SourceData><Breaklines><Breakline><PntList3D>1 2 3 4 5 6</PntList3D>"
                    "</Breakline></Breaklines></SourceData></Surface></Surfaces>",
       sizeof(Surface) + sizeof(Breakline) + 2 * sizeof(Point3), 0},
      {"profile pairs", "<Alignments><Alignment><Profile><ProfSurf><PntList2D>0 1 10 2 20 3</PntList2D></ProfSurf>"
                        "</Profile></Alignment></Alignments>",
       sizeof(Alignment) + sizeof(ProfileSurface) + 3 * sizeof(Pair), 0},
      {"cg points", "<CgPoints><CgPoint name=\"1\">1 2 3</CgPoint><CgPoint name=\"2\"/></CgPoints>",
       2 * sizeof(CgPoint), 0},
      // Records made per element, whatever their numbers:
      {"cant bands", "<Roadways><Roadway name=\"r\"><CantBand/><CantBand staStart=\"1\"></CantBand></Roadway></Roadways>",
       sizeof(Roadway) + 2 * sizeof(CantBand), 0},
      {"horizontal geometry",
       "<Alignments><Alignment><CoordGeom><Line><Start>0 0</Start><End>1 1</End></Line><Spiral length=\"2\"></Spiral>"
       "</CoordGeom></Alignment></Alignments>",
       sizeof(Alignment) + 2 * sizeof(CoordGeomElement), 0},
      // A station equation without staAhead is not kept, and takes nothing.
      {"an alignment's records from tags",
       "<Alignments><Alignment><Stations><Sta station=\"1\"/><Sta station=\"2\"></Sta></Stations>"
       "<StaEquation staBack=\"1\" staAhead=\"2\"/><StaEquation staBack=\"3\"/><Cant name=\"c\"/>"
       "<CrossSects><CrossSect sta=\"1\"><CrossSectSurf><PntList2D>0 1</PntList2D></CrossSectSurf></CrossSect></CrossSects>"
       "<Profile><ProfAlign><PVI>0 1</PVI><PVI>5 2</PVI></ProfAlign></Profile></Alignment></Alignments>",
       sizeof(Alignment) + 2 * sizeof(NamedStation) + sizeof(StationEquation) + sizeof(CantSpec) +
           sizeof(CrossSection) + sizeof(CrossSectionSurface) + sizeof(Pair) + 2 * sizeof(Pvi),
       0},
      // A contour without points is not kept, and takes nothing.
      {"contours", "<Surfaces><Surface><SourceData><Contours><Contour elev=\"1\"><PntList3D>0 0 1 1 1 1</PntList3D>"
                   "</Contour><Contour elev=\"2\"></Contour></Contours></SourceData></Surface></Surfaces>",
       sizeof(Surface) + sizeof(Contour) + 2 * sizeof(Point3), 0},
      {"gravity pipe network",
       "<PipeNetworks><PipeNetwork name=\"n\"><Structs><Struct name=\"s1\"><Center>0 0 0</Center></Struct>"
       "<Struct name=\"s2\"></Struct></Structs><Pipes><Pipe name=\"p\" refStart=\"s1\" refEnd=\"s2\"></Pipe></Pipes>"
       "<PipeFlows><PipeFlow pipeRef=\"p\"><HecObservation station=\"1\"/></PipeFlow><PipeFlow pipeRef=\"q\"/></PipeFlows>"
       "<StructFlows><StructFlow structRef=\"s1\"/></StructFlows></PipeNetwork></PipeNetworks>",
       sizeof(PipeNetwork) + 2 * sizeof(Structure) + sizeof(Pipe) + 2 * sizeof(PipeFlow) + sizeof(HecObservation) +
           sizeof(StructFlow),
       0},
      {"pressure pipe network",
       "<PressurePipeNetworks><PressurePipeNetwork name=\"w\"><Junctions><Junction name=\"j\"><Center>1 2 3</Center>"
       "</Junction></Junctions><PressurePipes><PressurePipe name=\"pp\"><Coords>0 0 0 1 1 1 2 2 2</Coords></PressurePipe>"
       "</PressurePipes><Appurtenances><Appurtenance name=\"a\"></Appurtenance></Appurtenances></PressurePipeNetwork>"
       "</PressurePipeNetworks>",
       sizeof(PressurePipeNetwork) + sizeof(Junction) + sizeof(PressurePipe) + 3 * sizeof(Point3) +
           sizeof(Appurtenance),
       0},
      // A second Title replaces the first in its box; the boundary keeps a shared vertex once.
      {"parcel",
       "<Parcels><Parcel name=\"p\"><Title name=\"t\"/><Title name=\"u\"></Title><LocationAddress city=\"c\"/>"
       "<Feature name=\"f\"><Property label=\"a\" value=\"1\"/></Feature><IdentifiedFeature/><CoordGeom>"
       "<Line><Start>0 0</Start><End>1 0</End></Line><Line><Start>1 0</Start><End>1 1</End></Line></CoordGeom>"
       "</Parcel></Parcels>",
       sizeof(Parcel) + sizeof(Title) + sizeof(LocationAddress) + 2 * sizeof(Feature) + sizeof(Property) +
           3 * sizeof(Point3),
       0},
      // A line of one point is not kept, though its point was taken as it was read.
      {"plan feature",
       "<PlanFeatures><PlanFeature name=\"f\"><CoordGeom><Line><Start>0 0</Start><End>1 1</End></Line></CoordGeom>"
       "<CoordGeom><Line><End>2 2</End></Line></CoordGeom></PlanFeature></PlanFeatures>",
       sizeof(PlanFeature) + sizeof(std::vector<Point3>) + 3 * sizeof(Point3), 0},
      {"cg point parts",
       "<CgPoints><CgPoint name=\"1\">1 2 3<Feature code=\"f\"><Property label=\"a\"/></Feature>"
       "<DataPointSymbol symbolType=\"x\"/><DataPointSymbol/></CgPoint></CgPoints>",
       sizeof(CgPoint) + sizeof(Feature) + sizeof(Property) + sizeof(DataPointSymbol), 0},
      {"survey",
       "<Survey><SurveyHeader name=\"h\"/><Person name=\"p\"/><Equipment name=\"e\"></Equipment>"
       "<InstrumentSetup id=\"i\"><Backsight setupID=\"i\"></Backsight><Backsight></Backsight></InstrumentSetup>"
       "<ObservationGroup id=\"g\"><ReducedObservation name=\"r\"/></ObservationGroup></Survey>",
       sizeof(Person) + sizeof(Equipment) + sizeof(InstrumentSetup) + 2 * sizeof(Backsight) +
           sizeof(ObservationGroup) + sizeof(ReducedObservation),
       0},
      {"table rows",
       "<SymbolTable><Symbol name=\"s\"><SymbolHexString>00 ff</SymbolHexString></Symbol><Symbol name=\"t\"/>"
       "</SymbolTable><MaterialTable><Material name=\"m\"/></MaterialTable>"
       "<TextureImageTable><TextureImage name=\"x\"></TextureImage></TextureImageTable>",
       2 * sizeof(Symbol) + sizeof(Material) + sizeof(TextureImage), 0},
      {"document-level records",
       "<Monuments><Monument name=\"m\">1 2 3</Monument><Monument name=\"n\"/></Monuments><GradeModel name=\"g\"/>"
       "<CgPoints name=\"empty\"/><FeatureDictionary name=\"d\"><DocFileRef name=\"r\"/></FeatureDictionary>"
       "<Volumes><Volume name=\"v\"/></Volumes><Amendments><Amendment name=\"a\"/></Amendments>"
       "<Channels><Channel name=\"c\"><ChannelLink name=\"l\"></ChannelLink></Channel></Channels>",
       2 * sizeof(Monument) + sizeof(GradeModel) + sizeof(std::string) + sizeof(DocFileRef) + sizeof(VolumeCalc) +
           sizeof(Amendment) + sizeof(Channels) + sizeof(ChannelLink),
       0},
  };
  // SCOPED_TRACE puts the case name on every failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = testing::wrap(c.body);
    // This budget only measures; the expected figures, not a limit, decide whether this read is
    // right.
    core::ExpansionBudget unlimited;
    const auto whole = read_with(text, unlimited);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    const std::uint64_t bytes = unlimited.bytes_used();
    const std::uint64_t work = unlimited.work_used();
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(work, c.work);

    // Limits are inclusive: a read that uses exactly bytes and work must still succeed.
    core::ExpansionBudget exact(core::ExpansionLimits{bytes, work});
    const auto at_limit = read_with(text, exact);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
    // A limit changes only whether the document is allowed, never what is built, so both reads
    // must produce equal documents.
    EXPECT_EQ(*at_limit, *whole);

    // Every expected byte figure includes at least one sizeof, so bytes - 1 cannot wrap below
    // zero.
    core::ExpansionBudget short_of_bytes(core::ExpansionLimits{bytes - 1, work});
    const auto refused = read_with(text, short_of_bytes);
    ASSERT_FALSE(refused.has_value());
    const std::string message = refused.error().message();
    // The message gives a byte position first and then the limit that was exceeded, bytes - 1, not
    // the amount the document needs.
    EXPECT_TRUE(message.starts_with("XML error at byte ")) << message;
    EXPECT_TRUE(message.ends_with(": document expands to more than " + std::to_string(bytes - 1) + " bytes")) << message;

    // Only the grid case has work; for the others work - 1 would wrap to the largest uint64_t, so
    // the step check is skipped.
    if (work > 0) {
      core::ExpansionBudget short_of_work(core::ExpansionLimits{bytes, work - 1});
      const auto slow = read_with(text, short_of_work);
      ASSERT_FALSE(slow.has_value());
      EXPECT_TRUE(slow.error().message().ends_with(": document takes more than " + std::to_string(work - 1) +
                                                   " steps to build"))
          << slow.error().message();
    }
  }
}

// The segments of an IrregularLine are taken before a number of its list is parsed: a list
// too large for the budget is refused even where a number in it would not parse.
TEST(DocumentBudget, IrregularLineSegmentsAreTakenBeforeTheNumbersAreRead) {
  // The list holds 1 1 and then 2 x: two segments, and x would fail as a number. Had the numbers
  // been read before the charge, the error would name x; getting the budget message instead shows
  // the segments were charged first.
  const std::string text = testing::wrap(
      "<Alignments><Alignment><CoordGeom><IrregularLine><PntList2D>1 1 2 x</PntList2D></IrregularLine>"
      "</CoordGeom></Alignment></Alignments>");
  // The alignment itself fits, and one segment more.
  const std::uint64_t limit = sizeof(core::Alignment) + sizeof(core::CoordGeomElement);
  // A work limit of 0 suffices because irregular lines do no work in the cases above.
  core::ExpansionBudget budget(core::ExpansionLimits{limit, 0});
  const auto refused = read_with(text, budget);
  ASSERT_FALSE(refused.has_value());
  // Only the tail is matched, and it names the limit that was given.
  EXPECT_TRUE(refused.error().message().ends_with("document expands to more than " + std::to_string(limit) + " bytes"))
      << refused.error().message();
}

}  // namespace
}  // namespace brelo::landxml
