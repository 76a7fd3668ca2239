#include "landxml/survey.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <string_view>

#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using core::Point3;
using core::Survey;
using testing::on_fragment;
using testing::read_doc;
using testing::read_error;

std::expected<Survey, ParseError> read_survey(std::string_view doc, PointFormat format = {}) {
  return on_fragment(doc, [&](xml::Reader& reader, const xml::Event&) { return parse_survey(reader, format); });
}

// The survey of `body` written inside a Survey element.
Survey survey_of(std::string_view body, PointFormat format = {}) {
  auto survey = read_survey("<Survey>" + std::string(body) + "</Survey>", format);
  EXPECT_TRUE(survey) << survey.error().message();
  return survey ? *survey : Survey{};
}

constexpr std::string_view kSurvey = R"(<Survey date="ignored">
  <SurveyHeader name="fieldbook" desc="d" jobNumber=" 42 " surveyorFirm="F" surveyorReference="R" surveyFormat="fmt"
      surveyTool="tool" crewChief="C" class="first" precision="1:10000" county="K" country="N" state="S">
    <PurposeOfSurvey>
      boundary &amp; topo
    </PurposeOfSurvey>
    <Annotation><PurposeOfSurvey>hidden</PurposeOfSurvey></Annotation>
    <Person name="not recorded"/>
  </SurveyHeader>
  <Person id="p1" name="Ann" desc="d" role="chief" company="Co"><Note>x</Note></Person>
  <Person name="Bob"/>
  <Equipment name="TS" desc="total station" equipmentType="total station" manufacturer="M" model="X" serialNumber="123">
    <InstrumentDetails id="Sample"><Person name="not recorded"/></InstrumentDetails>
  </Equipment>
  <InstrumentSetup id="setup1" stationName="100" instrumentHeight="1.55" orientationAzimuth="12.5" instrumentPointRef="P100">
    <InstrumentPoint>5000 2000 100</InstrumentPoint>
    <Backsight setupID="setup1" backsightPointRef="P200" orientationAzimuth="90" orientationCorrection="0.001">
      <BacksightPoint>5100 2000 101</BacksightPoint>
      <BacksightCircle horizontalCircle="0" verticalCircle="90"/>
    </Backsight>
    <Backsight/>
    <Backsight backsightPointRef="P300"></Backsight>
  </InstrumentSetup>
  <InstrumentSetup/>
  <ObservationGroup id="g1" setupID=" setup1" desc="first">
    <ReducedObservation name="o1" desc="d" targetSetupID="s2" targetPointRef="P5" azimuth="45" horizDistance="100.25"
        zenithAngle="90" slopeDistance="100.3" targetHeight="1.8"/>
    <ReducedObservation name="o2"><FieldNote>n</FieldNote><ReducedObservation name="o3"/></ReducedObservation>
    <RawObservation horizAngle="1"><TargetPoint pntRef="x"/></RawObservation>
  </ObservationGroup>
  <ObservationGroup/>
  <ObservationGroup id="empty"></ObservationGroup>
  <Unknown><Person name="not recorded"/></Unknown>
</Survey>)";

Survey survey_expected() {
  Survey s;
  core::SurveyHeader h;
  h.name = "fieldbook";
  h.desc = "d";
  h.job_number = " 42 ";
  h.surveyor_firm = "F";
  h.surveyor_reference = "R";
  h.survey_format = "fmt";
  h.survey_tool = "tool";
  h.crew_chief = "C";
  h.survey_class = "first";
  h.precision = "1:10000";
  h.county = "K";
  h.country = "N";
  h.state = "S";
  h.purpose = "boundary & topo";
  s.header = h;
  s.persons = {{"p1", "Ann", "d", "chief", "Co"}, {std::nullopt, "Bob", std::nullopt, std::nullopt, std::nullopt}};
  s.equipment = {{"TS", "total station", "total station", "M", "X", "123"}};

  core::InstrumentSetup setup;
  setup.id = "setup1";
  setup.station_name = "100";
  setup.instrument_point_ref = "P100";
  setup.instrument_point = Point3{5000, 2000, 100};
  setup.orientation_azimuth = 12.5;
  setup.instrument_height = 1.55;
  core::Backsight b1;
  b1.setup_id = "setup1";
  b1.backsight_point_ref = "P200";
  b1.backsight_point = Point3{5100, 2000, 101};
  b1.orientation_azimuth = 90;
  b1.orientation_correction = 0.001;
  b1.circle = core::BacksightCircle{0, 90};
  core::Backsight b2;
  b2.backsight_point_ref = "P300";
  setup.backsights = {b1, b2};
  s.instrument_setups = {setup};

  core::ObservationGroup g1;
  g1.id = "g1";
  g1.setup_id = " setup1";
  g1.desc = "first";
  core::ReducedObservation o1{"o1", "d", "s2", "P5", 45, 100.25, 90, 100.3, 1.8};
  core::ReducedObservation o2;
  o2.name = "o2";
  core::ReducedObservation o3;
  o3.name = "o3";
  g1.reduced_observations = {o1, o2, o3};
  core::ObservationGroup g2;
  g2.id = "empty";
  s.observation_groups = {g1, g2};
  return s;
}

TEST(Survey, ReadsEveryPartOfASurvey) {
  auto survey = read_survey(kSurvey);
  ASSERT_TRUE(survey) << survey.error().message();
  EXPECT_EQ(*survey, survey_expected());
}

TEST(Survey, NamespacePrefixesReadLikeTheirAbsence) {
  std::string prefixed = std::regex_replace(std::string(kSurvey), std::regex("<(/?)([A-Za-z])"), "<$1lx:$2");
  prefixed = std::regex_replace(prefixed, std::regex(" role="), " lx:role=");
  ASSERT_NE(prefixed.find("</lx:Survey>"), std::string::npos);
  ASSERT_NE(prefixed.find("lx:role="), std::string::npos);
  auto survey = read_survey(prefixed);
  ASSERT_TRUE(survey) << survey.error().message();
  EXPECT_EQ(*survey, survey_expected());
}

TEST(Survey, EmptySurvey) {
  const Survey survey = survey_of("");
  EXPECT_EQ(survey, Survey{});
  // Self-closing setups and groups add nothing.
  EXPECT_EQ(survey_of("<InstrumentSetup id=\"a\"/><ObservationGroup id=\"b\"/>text<!-- c -->"), Survey{});
}

TEST(Survey, Header) {
  struct Case {
    const char* children;
    std::optional<std::string> name;
    std::optional<std::string> purpose;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {R"(<SurveyHeader name="a"/>)", "a", std::nullopt},
      // The last header replaces the earlier one whole, its purpose included.
      {R"(<SurveyHeader name="a"><PurposeOfSurvey>p</PurposeOfSurvey></SurveyHeader><SurveyHeader name="b"/>)", "b",
       std::nullopt},
      {R"(<SurveyHeader name="a"/><SurveyHeader><PurposeOfSurvey>p</PurposeOfSurvey></SurveyHeader>)", std::nullopt,
       "p"},
      // Blank purposes leave the text of an earlier one in the same header; the last
      // non-blank one wins.
      {"<SurveyHeader><PurposeOfSurvey> \r\n\t</PurposeOfSurvey></SurveyHeader>", std::nullopt, std::nullopt},
      {"<SurveyHeader><PurposeOfSurvey>one</PurposeOfSurvey><PurposeOfSurvey>  </PurposeOfSurvey>"
       "<PurposeOfSurvey/></SurveyHeader>",
       std::nullopt, "one"},
      {"<SurveyHeader><PurposeOfSurvey>one</PurposeOfSurvey><PurposeOfSurvey>two</PurposeOfSurvey></SurveyHeader>",
       std::nullopt, "two"},
      {"<SurveyHeader><PurposeOfSurvey><![CDATA[ \u00a0cdata\u2003 ]]></PurposeOfSurvey></SurveyHeader>",
       std::nullopt, "cdata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const Survey survey = survey_of(c.children);
    if (!c.name && !c.purpose && std::string_view(c.children).empty()) {
      EXPECT_FALSE(survey.header);
      continue;
    }
    ASSERT_TRUE(survey.header);
    EXPECT_EQ(survey.header->name, c.name);
    EXPECT_EQ(survey.header->purpose, c.purpose);
  }
}

TEST(Survey, InstrumentPointsAndNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* setup;
    PointFormat format;
    std::optional<Point3> point;
    std::optional<double> azimuth;
  };
  const Case cases[] = {
      {"<InstrumentSetup><InstrumentPoint>5000 2000 100</InstrumentPoint></InstrumentSetup>", {},
       Point3{5000, 2000, 100}, std::nullopt},
      {"<InstrumentSetup><InstrumentPoint>5000 2000 100</InstrumentPoint></InstrumentSetup>", PointFormat::Xyz,
       Point3{2000, 5000, 100}, std::nullopt},
      // Two numbers are a plan point at elevation 0.
      {"<InstrumentSetup><InstrumentPoint>5000 2000</InstrumentPoint></InstrumentSetup>", {},
       Point3{5000, 2000, 0}, std::nullopt},
      // Empty, blank and self-closing points leave the point as it was.
      {R"(<InstrumentSetup><InstrumentPoint pntRef="100"></InstrumentPoint></InstrumentSetup>)", {}, std::nullopt,
       std::nullopt},
      {"<InstrumentSetup><InstrumentPoint>1 2 3</InstrumentPoint><InstrumentPoint> \n </InstrumentPoint>"
       "<InstrumentPoint/></InstrumentSetup>",
       {}, Point3{1, 2, 3}, std::nullopt},
      {R"(<InstrumentSetup orientationAzimuth="inf"></InstrumentSetup>)", {}, std::nullopt, std::nullopt},
      {R"(<InstrumentSetup orientationAzimuth=" Infinity "></InstrumentSetup>)", {}, std::nullopt, std::nullopt},
      {R"(<InstrumentSetup orientationAzimuth="-inf"></InstrumentSetup>)", {}, std::nullopt, -inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    const Survey survey = survey_of(c.setup, c.format);
    ASSERT_EQ(survey.instrument_setups.size(), 1u);
    EXPECT_EQ(survey.instrument_setups[0].instrument_point, c.point);
    EXPECT_EQ(survey.instrument_setups[0].orientation_azimuth, c.azimuth);
  }
  const Survey nan = survey_of(R"(<InstrumentSetup instrumentHeight="nan"></InstrumentSetup>)");
  ASSERT_EQ(nan.instrument_setups.size(), 1u);
  EXPECT_TRUE(std::isnan(nan.instrument_setups[0].instrument_height.value()));
}

TEST(Survey, BacksightCircles) {
  struct Case {
    const char* children;
    std::optional<core::BacksightCircle> circle;
    std::optional<Point3> point;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {R"(<BacksightCircle horizontalCircle="10"/>)", core::BacksightCircle{10, std::nullopt}, std::nullopt},
      {"<BacksightCircle/>", core::BacksightCircle{}, std::nullopt},
      // Each circle replaces the earlier one whole.
      {R"(<BacksightCircle horizontalCircle="1" verticalCircle="2"></BacksightCircle><BacksightCircle horizontalCircle="3"/>)",
       core::BacksightCircle{3, std::nullopt}, std::nullopt},
      {R"(<BacksightCircle horizontalCircle="1"><BacksightCircle verticalCircle="9"/></BacksightCircle>)",
       core::BacksightCircle{1, std::nullopt}, std::nullopt},
      {"<BacksightPoint>1 2 3</BacksightPoint><BacksightPoint/><BacksightPoint>\t</BacksightPoint>", std::nullopt,
       Point3{1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const Survey survey =
        survey_of(std::string("<InstrumentSetup><Backsight>") + c.children + "</Backsight></InstrumentSetup>");
    ASSERT_EQ(survey.instrument_setups.size(), 1u);
    ASSERT_EQ(survey.instrument_setups[0].backsights.size(), 1u);
    EXPECT_EQ(survey.instrument_setups[0].backsights[0].circle, c.circle);
    EXPECT_EQ(survey.instrument_setups[0].backsights[0].backsight_point, c.point);
  }
}

TEST(Survey, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"<Survey>", "unexpected end of document while parsing Survey"},
      {"<Survey><SurveyHeader>", "unexpected end of document while parsing SurveyHeader"},
      {"<Survey><SurveyHeader><PurposeOfSurvey>p", "unexpected end of document while parsing PurposeOfSurvey"},
      {"<Survey><Person>", "unexpected end of document while parsing Person"},
      {"<Survey><InstrumentSetup>", "unexpected end of document while parsing InstrumentSetup"},
      {"<Survey><InstrumentSetup><Backsight>", "unexpected end of document while parsing Backsight"},
      {"<Survey><InstrumentSetup><Backsight><BacksightCircle>",
       "unexpected end of document while parsing BacksightCircle"},
      {"<Survey><ObservationGroup>", "unexpected end of document while parsing ObservationGroup"},
      {"<Survey><ObservationGroup><ReducedObservation>", "unexpected end of document while parsing ObservationGroup"},
      {R"(<Survey><InstrumentSetup orientationAzimuth="">)",
       R"(invalid number: "" (cannot parse float from empty string))"},
      {R"(<Survey><InstrumentSetup orientationAzimuth="12,5">)", R"(invalid number: "12,5" (invalid float literal))"},
      {R"(<Survey><InstrumentSetup><Backsight orientationCorrection="x">)",
       R"(invalid number: "x" (invalid float literal))"},
      {R"(<Survey><InstrumentSetup><Backsight><BacksightCircle verticalCircle=" "/>)",
       R"(invalid number: "" (cannot parse float from empty string))"},
      {R"(<Survey><ObservationGroup><ReducedObservation targetHeight="tall"/>)",
       R"(invalid number: "tall" (invalid float literal))"},
      {"<Survey><InstrumentSetup><InstrumentPoint>1 2 3 4</InstrumentPoint>", "expected 3 values in <P>, found 4"},
      {"<Survey><InstrumentSetup><Backsight><BacksightPoint>1</BacksightPoint>", "expected 3 values in <P>, found 1"},
      {R"(<Survey><Equipment model="a" model="b"/>)",
       "attribute error: position 20: duplicated attribute, previous declaration at position 10"},
      {R"(<Survey><SurveyHeader name="a &bogus; b"/>)", "XML error at byte 0: at 2..9: unrecognized entity `bogus`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto survey = read_survey(c.doc);
    ASSERT_FALSE(survey);
    EXPECT_EQ(survey.error().message(), c.message);
  }
}

TEST(Survey, TheLastSurveyElementWinsAndNothingIsScaled) {
  const core::LandXmlDocument doc = read_doc(R"(<Units><Imperial linearUnit="foot"/></Units>
    <Survey><SurveyHeader name="first"/><Person name="gone"/></Survey>
    <Survey><InstrumentSetup instrumentHeight="5.5"><InstrumentPoint>100 200 10</InstrumentPoint>
      <Backsight><BacksightPoint>1 2 3</BacksightPoint></Backsight></InstrumentSetup>
      <ObservationGroup><ReducedObservation horizDistance="100" slopeDistance="101" targetHeight="5"/></ObservationGroup>
    </Survey>
    <Survey/>)");
  ASSERT_TRUE(doc.survey);
  const Survey& s = *doc.survey;
  EXPECT_FALSE(s.header);
  EXPECT_TRUE(s.persons.empty());
  ASSERT_EQ(s.instrument_setups.size(), 1u);
  EXPECT_EQ(s.instrument_setups[0].instrument_height, 5.5);
  EXPECT_EQ(s.instrument_setups[0].instrument_point, (Point3{100, 200, 10}));
  EXPECT_EQ(s.instrument_setups[0].backsights.at(0).backsight_point, (Point3{1, 2, 3}));
  const core::ReducedObservation& o = s.observation_groups.at(0).reduced_observations.at(0);
  EXPECT_EQ(o.horiz_distance, 100);
  EXPECT_EQ(o.slope_distance, 101);
  EXPECT_EQ(o.target_height, 5);
  // Survey records add nothing to the bounds.
  EXPECT_FALSE(core::bounds(doc));
  EXPECT_FALSE(core::bounds_all(doc));
}

TEST(Survey, AnErrorInsideTheSurveyFailsTheDocument) {
  EXPECT_EQ(read_error("<Survey><ObservationGroup><ReducedObservation azimuth=\"\"/></ObservationGroup></Survey>"),
            R"(invalid number: "" (cannot parse float from empty string))");
  EXPECT_EQ(testing::whole_error("<LandXML><Survey><SurveyHeader>"),
            "unexpected end of document while parsing SurveyHeader");
}

}  // namespace
}  // namespace brelo::landxml
