// Every loop of a file whose length the file decides draws from one count of work: a file
// whose booleans, ear clipping, curve sampling, mesh building, walks and passes over the built
// scene take more than it allows is refused with the budget's message, and one that takes
// exactly the budget loads as it does by default.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/budget.hpp"
#include "csg/mesh_fixtures.hpp"
#include "ifc/reader.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::steps_of;

constexpr std::string_view kHead =
    "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
    "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,$);\n"
    "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
    "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#40),#4);\n"
    "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
    "#42=IFCLOCALPLACEMENT($,#9);\n";
constexpr std::string_view kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// A wall with two openings through it.
constexpr std::string_view kOpenings =
    "#40=IFCWALL('0123456789012345678940',$,'Wall',$,$,#42,#45,$,$);\n"
    "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#48));\n"
    "#47=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,6.0,0.2);\n#48=IFCEXTRUDEDAREASOLID(#47,#9,#7,3.0);\n"
    "#60=IFCOPENINGELEMENT('0123456789012345678960',$,'Opening',$,$,#61,#64,$,.OPENING.);\n"
    "#62=IFCCARTESIANPOINT((-1.5,0.,1.0));\n#63=IFCAXIS2PLACEMENT3D(#62,$,$);\n#61=IFCLOCALPLACEMENT(#42,#63);\n"
    "#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#65));\n#65=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#67));\n"
    "#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.0,1.2);\n#67=IFCEXTRUDEDAREASOLID(#66,#9,#7,1.0);\n"
    "#70=IFCOPENINGELEMENT('0123456789012345678970',$,'Opening',$,$,#71,#64,$,.OPENING.);\n"
    "#72=IFCCARTESIANPOINT((1.5,0.,1.0));\n#73=IFCAXIS2PLACEMENT3D(#72,$,$);\n#71=IFCLOCALPLACEMENT(#42,#73);\n"
    "#80=IFCRELVOIDSELEMENT('g',$,$,$,#40,#60);\n#81=IFCRELVOIDSELEMENT('g',$,$,$,#40,#70);\n";

// A wall drawn through a representation map, voided by an opening drawn through one: the
// wall's instance is copied out of its prototype and cut, the opening's copied into its cutter.
constexpr std::string_view kMappedOpening =
    "#40=IFCWALL('0123456789012345678940',$,'Wall',$,$,#42,#45,$,$);\n"
    "#43=IFCBLOCK(#9,4.,1.,3.);\n#44=IFCSHAPEREPRESENTATION($,'Body','CSG',(#43));\n#47=IFCREPRESENTATIONMAP(#9,#44);\n"
    "#48=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#8,$,$);\n#49=IFCMAPPEDITEM(#47,#48);\n"
    "#46=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#49));\n#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n"
    "#60=IFCOPENINGELEMENT('0123456789012345678960',$,'Opening',$,$,#42,#64,$,.OPENING.);\n"
    "#61=IFCCARTESIANPOINT((3.,-0.5,-0.5));\n#62=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#61,2.,$,2.,4.);\n"
    "#63=IFCBLOCK(#9,1.,1.,1.);\n#65=IFCSHAPEREPRESENTATION($,'Body','CSG',(#63));\n#66=IFCREPRESENTATIONMAP(#9,#65);\n"
    "#67=IFCMAPPEDITEM(#66,#62);\n#68=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#67));\n"
    "#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#68));\n#80=IFCRELVOIDSELEMENT('g',$,$,$,#40,#60);\n";

// A proxy whose body is a block less another block across its corner.
constexpr std::string_view kBooleanResult =
    "#40=IFCBUILDINGELEMENTPROXY('0123456789012345678940',$,'Proxy',$,$,#42,#45,$,$);\n"
    "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','CSG',(#50));\n"
    "#47=IFCBLOCK(#9,2.,2.,2.);\n#48=IFCCARTESIANPOINT((1.,1.,1.));\n#49=IFCAXIS2PLACEMENT3D(#48,$,$);\n"
    "#51=IFCBLOCK(#49,2.,2.,2.);\n#50=IFCBOOLEANRESULT(.DIFFERENCE.,#47,#51);\n";

// A proxy whose body is a block less a bounded half space whose plane runs along the prism of
// its boundary: the prism and a slab are intersected first, and that boolean draws from the
// file's work too.
constexpr std::string_view kHalfSpaceAlongItsPlane =
    "#40=IFCBUILDINGELEMENTPROXY('0123456789012345678940',$,'Proxy',$,$,#42,#45,$,$);\n"
    "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','CSG',(#50));\n"
    "#47=IFCBLOCK(#9,2.,2.,2.);\n#48=IFCCARTESIANPOINT((1.,0.,0.));\n#51=IFCDIRECTION((1.,0.,0.));\n"
    "#49=IFCAXIS2PLACEMENT3D(#48,#51,$);\n#52=IFCPLANE(#49);\n"
    "#53=IFCCARTESIANPOINTLIST2D(((-5.,-5.),(5.,-5.),(5.,5.),(-5.,5.)),$);\n#54=IFCINDEXEDPOLYCURVE(#53,$,.F.);\n"
    "#55=IFCPOLYGONALBOUNDEDHALFSPACE(#52,.T.,#9,#54);\n#50=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#47,#55);\n";

// A disk with three round holes extruded: ear clipping, sampling and building, no boolean.
constexpr std::string_view kHoledProfile =
    "#40=IFCBUILDINGELEMENTPROXY('0123456789012345678940',$,'Proxy',$,$,#42,#45,$,$);\n"
    "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#50));\n"
    "#10=IFCCARTESIANPOINT((0.,0.));\n#11=IFCAXIS2PLACEMENT2D(#10,$);\n#12=IFCCIRCLE(#11,10.);\n"
    "#13=IFCCARTESIANPOINT((5.,0.));\n#14=IFCAXIS2PLACEMENT2D(#13,$);\n#15=IFCCIRCLE(#14,2.);\n"
    "#16=IFCCARTESIANPOINT((-5.,0.));\n#17=IFCAXIS2PLACEMENT2D(#16,$);\n#18=IFCCIRCLE(#17,2.);\n"
    "#19=IFCCARTESIANPOINT((0.,5.));\n#20=IFCAXIS2PLACEMENT2D(#19,$);\n#21=IFCCIRCLE(#20,2.);\n"
    "#22=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#12,(#15,#18,#21));\n"
    "#50=IFCEXTRUDEDAREASOLID(#22,#9,#7,1.);\n";

// A face bounded by an edge on a B-spline and a straight edge back: the edge is sampled.
constexpr std::string_view kSplineEdgeFace =
    "#40=IFCBUILDINGELEMENTPROXY('0123456789012345678940',$,'Proxy',$,$,#42,#45,$,$);\n"
    "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','Brep',(#50));\n"
    "#10=IFCCARTESIANPOINT((0.,0.,0.));\n#11=IFCCARTESIANPOINT((1.,2.,0.));\n"
    "#12=IFCCARTESIANPOINT((3.,2.,0.));\n#13=IFCCARTESIANPOINT((4.,0.,0.));\n"
    "#20=IFCBSPLINECURVEWITHKNOTS(3,(#10,#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
    "#21=IFCVERTEXPOINT(#10);\n#22=IFCVERTEXPOINT(#13);\n#23=IFCEDGECURVE(#21,#22,#20,.T.);\n"
    "#24=IFCEDGE(#22,#21);\n#25=IFCORIENTEDEDGE(*,*,#23,.T.);\n#26=IFCORIENTEDEDGE(*,*,#24,.T.);\n"
    "#27=IFCEDGELOOP((#25,#26));\n#28=IFCFACEOUTERBOUND(#27,.T.);\n#29=IFCFACE((#28));\n"
    "#30=IFCCLOSEDSHELL((#29));\n#50=IFCFACETEDBREP(#30);\n";

const core::Mesh& body(const core::IfcDocument& doc) {
  return std::get<core::Mesh>(doc.roots.at(0).children.at(0).children.at(0).geometries.at(0));
}

TEST(FileWork, LoopsPastTheFilesWorkAreRefused) {
  const struct {
    std::string_view name;
    std::string_view data;
    // The work the file takes, the least budget it loads with: its steps, the placements it
    // reads (the second figure) and its reads of the file, entities looked up and list
    // elements read (the third), among them.
    std::uint64_t cost;
  } cases[] = {
      {"openings", kOpenings, 11585 + 3 + 259},
      {"mapped wall and opening", kMappedOpening, 3576},  // its placements and reads among them
      {"boolean result", kBooleanResult, 3808 + 1 + 133},
      {"half space along its plane", kHalfSpaceAlongItsPlane, 5932 + 1 + 177},
      {"holed profile", kHoledProfile, 8435 + 1 + 199},
      // Its shell's 2 corners gathered and its 31 vertices looked among them, 4 steps each,
      // the ends of its 2 edges kept apart, a step each, and the 52 reads of the gathering;
      // and the nearest points of the B-spline to its edge's 2 vertices sought, 16 points of
      // the curve each (the vertices are its ends, past which nothing more is sought), 4 steps
      // a point.
      {"edge on a B-spline", kSplineEdgeFace, 1259 + 4 * 2 + 2 + 4 * 31 + 1 + 222 + 52 + 2 * 16 * 4},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(kHead) + std::string(c.data) + std::string(kTail);
    const auto by_default = parse_ifc_str(text);
    ASSERT_TRUE(by_default) << c.name;
    std::uint64_t lo = 0, hi = 1'000'000;
    while (lo + 1 < hi) {
      const std::uint64_t mid = (lo + hi) / 2;
      (parse_ifc_str(text, {}, core::ExpansionLimits{0, mid}) ? hi : lo) = mid;
    }
    EXPECT_EQ(hi, c.cost) << c.name;

    const auto exact = parse_ifc_str(text, {}, core::ExpansionLimits{0, c.cost});
    ASSERT_TRUE(exact) << c.name;
    EXPECT_EQ(body(*exact).vertices, body(*by_default).vertices) << c.name;
    EXPECT_EQ(body(*exact).triangles, body(*by_default).triangles) << c.name;

    const auto refused = parse_ifc_str(text, {}, core::ExpansionLimits{0, c.cost - 1});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), "STEP/IFC parse error at byte 0: document takes more than " +
                                             std::to_string(c.cost - 1) + " steps to build")
        << c.name;
  }
}

// A wall whose body lists one block `items` times, voided by `openings` openings of one shape
// and placement: through the wall at `at`, or away from it.
std::string voided_wall(std::size_t items, std::size_t openings, std::string_view at) {
  std::string text(kHead);
  text += "#40=IFCWALL('0123456789012345678940',$,'Wall',$,$,#42,#45,$,$);\n"
          "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n#46=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(";
  for (std::size_t k = 0; k < items; ++k) text += k == 0 ? "#48" : ",#48";
  text += "));\n#47=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,6.0,0.2);\n#48=IFCEXTRUDEDAREASOLID(#47,#9,#7,3.0);\n"
          "#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#65));\n#65=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#67));\n"
          "#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.0,1.2);\n#67=IFCEXTRUDEDAREASOLID(#66,#9,#7,1.0);\n"
          "#62=IFCCARTESIANPOINT((" + std::string(at) + "));\n#63=IFCAXIS2PLACEMENT3D(#62,$,$);\n"
          "#61=IFCLOCALPLACEMENT(#42,#63);\n";
  for (std::size_t k = 0; k < openings; ++k) {
    const std::string id = std::to_string(1000 + 2 * k), rel = std::to_string(1001 + 2 * k);
    text += "#" + id + "=IFCOPENINGELEMENT('o',$,$,$,$,#61,#64,$,.OPENING.);\n";
    text += "#" + rel + "=IFCRELVOIDSELEMENT('v',$,$,$,#40,#" + id + ");\n";
  }
  return text + std::string(kTail);
}

// Openings cost what the file lists: twice the body's listings and twice the openings take
// about twice the work, not four or eight times. Openings away from the wall are set aside for
// each of its meshes without being grouped; identical openings through it each make a group of
// their own without looking at the others.
TEST(FileWork, OpeningsCostWhatTheFileLists) {
  for (const std::string_view at : {"20.,20.,20.", "0.,0.,1."}) {
    const std::uint64_t once = steps_of(voided_wall(40, 40, at));
    const std::uint64_t twice = steps_of(voided_wall(80, 80, at));
    EXPECT_LE(twice, 2 * once + once / 10) << at;
  }
  // Every listing of the body has the openings cut, the later ones taking the first's cut (the
  // scene keeps the triangles they repeat once).
  const auto doc = parse_ifc_str(voided_wall(3, 9, "0.,0.,1."));
  ASSERT_TRUE(doc);
  const auto& geometries = doc->roots.at(0).children.at(0).children.at(0).geometries;
  ASSERT_EQ(geometries.size(), 3u);
  const auto& first = std::get<core::Mesh>(geometries[0]);
  EXPECT_EQ(first.triangles.size(), 32u);
  for (const core::IfcGeometry& g : geometries) EXPECT_EQ(std::get<core::Mesh>(g).vertices, first.vertices);
  // Together they enclose the wall, 6 × 0.2 × 3, less the 1 × 0.2 × 1 of it the openings take,
  // once.
  double enclosed = 0.0;
  for (const core::IfcGeometry& g : geometries) {
    const auto& mesh = std::get<core::Mesh>(g);
    enclosed += testing::volume(testing::to_node_space({mesh.vertices, mesh.triangles}));
  }
  EXPECT_NEAR(enclosed, 6.0 * 0.2 * 3.0 - 1.0 * 0.2 * 1.0, 1e-9);
}

}  // namespace
}  // namespace brelo::ifc
