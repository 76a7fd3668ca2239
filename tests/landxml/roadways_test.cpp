/*
 * Tests parse_roadways against XML read from memory. read_roadways moves a reader past the first
 * start tag and returns the records appended, or the ParseError. only_roadway narrows that to a
 * single expected record. The full-document test compares against a hand-built Roadway, so kFull
 * and full_expected must change together. The other tests check where the reader is left
 * afterwards, how band point lists pair their numbers, the exact message for each malformed or
 * cut-off input, and that attribute faults keep their own error kind.
 */
#include "landxml/roadways.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/try.hpp"

namespace brelo::landxml {
namespace {

using core::Pair;
using core::Roadway;

// The roadways of `doc`, read with the reader just after its first start tag.
std::expected<std::vector<Roadway>, ParseError> read_roadways(std::string_view doc) {
  // The first start tag is the Roadways element, and parse_roadways is called with the reader just
  // past it. value() throws on a reader error instead of returning it, so only parse_roadways' own
  // errors come back as results.
  auto reader = xml::Reader::from_memory(doc);
  while (xml::next_event(reader).value().kind != xml::EventKind::Start) {
  }
  std::vector<Roadway> out;
  // BRELO_TRY hands a failure from parse_roadways back to the caller; the Errors test depends on
  // this to see each message.
  BRELO_TRY(parse_roadways(reader, out));
  return out;
}

// Reports a parse failure or a count other than one without stopping the test. It returns a
// default Roadway when nothing was read, so the caller's own checks fail instead of front()
// reading an empty vector.
Roadway only_roadway(std::string_view doc) {
  auto roadways = read_roadways(doc);
  EXPECT_TRUE(roadways) << roadways.error().message();
  EXPECT_EQ(roadways->size(), 1u);
  return roadways->empty() ? Roadway{} : roadways->front();
}

// Mixes elements that must be read with ones that must be skipped: Feature subtrees, a Roadway
// nested in a Roadway, self-closing RoadwayBand, CrossSectTmplt and DesignCrossSectSurf. Of the
// three top-level Roadway elements after R1, only the empty start/end pair yields a record.
constexpr std::string_view kFull = R"(<Roadways>
  <Roadway name="R1" desc="main" alignmentRefs="A1 A2">
    <RoadwaySurface name="top" desc="finished"/>
    <RoadwaySurface><Feature/></RoadwaySurface>
    <CantBand name="cb" staStart="0" staEnd="100" cantStart="0" cantEnd="0.05"/>
    <CantBand staStart="inf"><Feature><CantBand name="inner"/></Feature></CantBand>
    <ChainageReference alignmentRef="A1" staStart="0" staEnd="500"/>
    <ChainageReference alignmentRef="A2"><Feature/></ChainageReference>
    <RoadwayBand name="lane" desc="left" staStart="10" staEnd="20">
      <PntList2D>1 2 3 4 5</PntList2D>
      <Feature><PntList2D>9 9</PntList2D></Feature>
      <PntList2D>6 7</PntList2D>
    </RoadwayBand>
    <RoadwayBand/>
    <CrossSectTmplt name="T1" desc="typical" tmpltType="urban">
      <PntList2D>-3.5 -0.07 0 0</PntList2D>
      <DesignCrossSectSurf name="pave" desc="d" surfType="top" materialRef="asphalt">
        <PntList2D>-3.5 0 3.5 0</PntList2D><Feature/><PntList2D> </PntList2D>
      </DesignCrossSectSurf>
      <DesignCrossSectSurf name="ignored"/>
      <DesignCrossSectSurf></DesignCrossSectSurf>
      <PntList2D>3.5 -0.07</PntList2D>
    </CrossSectTmplt>
    <CrossSectTmplt/>
    <Roadway name="nested"></Roadway>
  </Roadway>
  <Roadway/>
  <Roadway></Roadway>
  <Feature><Roadway name="not read"></Roadway></Feature>
</Roadways>)";

Roadway full_expected() {
  Roadway r;
  r.name = "R1";
  r.desc = "main";
  r.alignment_refs = "A1 A2";
  // Both RoadwaySurface elements count, the self-closing one included; the second has neither
  // attribute, so its name is empty and its desc absent.
  r.surfaces = {{"top", "finished"}, {"", std::nullopt}};
  // The second band, with staStart="inf", is expected to equal a default CantBand, and the
  // CantBand inside its Feature adds nothing.
  r.cant_bands = {{"cb", std::nullopt, 0, 100, 0, 0.05}, {}};
  // Only the second ChainageReference is kept, and its missing staStart and staEnd stay empty
  // rather than being carried over from the first.
  r.chainage_reference = core::ChainageReference{"A2", std::nullopt, std::nullopt};
  // Pairs come from both direct PntList2D children in order: 1 2 and 3 4 from the first (the
  // unpaired 5 is dropped), then 6 7. The list inside Feature adds nothing.
  r.bands = {{"lane", "left", 10, 20, {{1, 2}, {3, 4}, {6, 7}}}};
  core::CrossSectionTemplate t;
  t.name = "T1";
  t.desc = "typical";
  t.tmplt_type = "urban";
  // The template's own lists before and after its surfaces are joined: two pairs, then one.
  t.points = {{-3.5, -0.07}, {0, 0}, {3.5, -0.07}};
  // The blank list and the Feature inside pave add no points. The self-closing surface is skipped,
  // and the empty start/end pair gives a default surface.
  t.surfaces = {{"pave", "d", "top", "asphalt", {{-3.5, 0}, {3.5, 0}}}, {}};
  r.templates = {t};
  return r;
}

TEST(Roadways, ReadsEveryPartOfARoadway) {
  auto roadways = read_roadways(kFull);
  ASSERT_TRUE(roadways) << roadways.error().message();
  ASSERT_EQ(roadways->size(), 2u);
  EXPECT_EQ((*roadways)[0], full_expected());
  // A self-closing Roadway makes no record; an empty element one with the empty name.
  EXPECT_EQ((*roadways)[1], Roadway{});
}

// The vector already holds one record, so the parse must append after it. The reader must stop
// right after the prefixed end tag, leaving the sibling Next as the next event; lx:Roadway is
// still read as a Roadway.
TEST(Roadways, ConsumesThroughItsOwnEndTagAndAppends) {
  constexpr std::string_view doc = R"(<lx:Roadways><lx:Roadway name="b"></lx:Roadway></lx:Roadways><Next/>)";
  auto reader = xml::Reader::from_memory(doc);
  ASSERT_EQ(xml::next_event(reader)->kind, xml::EventKind::Start);
  std::vector<Roadway> out(1);
  ASSERT_TRUE(parse_roadways(reader, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "b");
  EXPECT_EQ(xml::next_event(reader).value().name(), "Next");
}

// Numbers pair left to right and a trailing odd one is dropped, even when it is not a number; "1 2
// x 4" in the Errors test fails because the bad token sits inside a pair. A no-break space, tabs
// and newlines all separate numbers.
TEST(Roadways, BandListsDropAnUnpairedLastNumber) {
  struct Case {
    const char* text;
    std::vector<Pair> pairs;
  };
  const Case cases[] = {
      {"1 2 3 4 5", {{1, 2}, {3, 4}}},
      {"1 2 3 4 x", {{1, 2}, {3, 4}}},
      {"", {}},
      {"1\u00a02\t3\n4", {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is one band in one roadway; only_roadway records a failure without ending the
    // loop, and SCOPED_TRACE names the case.
    const Roadway r = only_roadway(std::string("<Roadways><Roadway><RoadwayBand><PntList2D>") +
                                   c.text + "</PntList2D></RoadwayBand></Roadway></Roadways>");
    ASSERT_EQ(r.bands.size(), 1u);
    EXPECT_EQ(r.bands[0].points, c.pairs);
  }
}

// Messages are compared whole. A band list names the bad token, while a template or surface list
// with an odd count names its whole raw text, CDATA newline included, before any token is checked.
// A template list with an even count and a bad token names that token. Number attributes are
// trimmed (" x " is reported as "x"), and the empty one fails even on a self-closing CantBand. A
// cut-off input is named after the innermost open element, prefix and unknown names included.
TEST(Roadways, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"<Roadways><Roadway><RoadwayBand><PntList2D>1 2 x 4</PntList2D></RoadwayBand></Roadway></Roadways>",
       "invalid number: \"x\" (invalid float literal)"},
      // Template lists refuse an odd count, naming the whole text as read.
      {"<Roadways><Roadway><CrossSectTmplt><PntList2D>1 2 3 4 5</PntList2D></CrossSectTmplt></Roadway></Roadways>",
       "invalid number: \"1 2 3 4 5\" (expected (offset z) pairs in <PntList2D>)"},
      {"<Roadways><Roadway><CrossSectTmplt><PntList2D><![CDATA[\n 1 2 x ]]></PntList2D></CrossSectTmplt></Roadway></Roadways>",
       "invalid number: \"\\n 1 2 x \" (expected (offset z) pairs in <PntList2D>)"},
      {"<Roadways><Roadway><CrossSectTmplt><DesignCrossSectSurf><PntList2D>1</PntList2D></DesignCrossSectSurf></CrossSectTmplt></Roadway></Roadways>",
       "invalid number: \"1\" (expected (offset z) pairs in <PntList2D>)"},
      {"<Roadways><Roadway><CrossSectTmplt><PntList2D>1 2 3 y</PntList2D></CrossSectTmplt></Roadway></Roadways>",
       "invalid number: \"y\" (invalid float literal)"},
      // Number attributes.
      {R"(<Roadways><Roadway><CantBand staStart=""/></Roadway></Roadways>)",
       "invalid number: \"\" (cannot parse float from empty string)"},
      {R"(<Roadways><Roadway><CantBand cantEnd="0.1%"><Feature/></CantBand></Roadway></Roadways>)",
       "invalid number: \"0.1%\" (invalid float literal)"},
      {R"(<Roadways><Roadway><ChainageReference staEnd="end"/></Roadway></Roadways>)",
       "invalid number: \"end\" (invalid float literal)"},
      {R"(<Roadways><Roadway><RoadwayBand staEnd=" x "></RoadwayBand></Roadway></Roadways>)",
       "invalid number: \"x\" (invalid float literal)"},
      // End of input, named after the element being read.
      {"<Roadways>", "unexpected end of document while parsing Roadways"},
      {"<Roadways><Roadway/>", "unexpected end of document while parsing Roadways"},
      {"<Roadways><Roadway>", "unexpected end of document while parsing Roadway"},
      {"<Roadways><Roadway><lx:CantBand>", "unexpected end of document while parsing lx:CantBand"},
      {"<Roadways><Roadway><RoadwaySurface>", "unexpected end of document while parsing RoadwaySurface"},
      {"<Roadways><Roadway><ChainageReference>",
       "unexpected end of document while parsing ChainageReference"},
      {"<Roadways><Roadway><RoadwayBand>", "unexpected end of document while parsing RoadwayBand"},
      {"<Roadways><Roadway><RoadwayBand><PntList2D>1 2",
       "unexpected end of document while parsing PntList2D"},
      {"<Roadways><Roadway><CrossSectTmplt>", "unexpected end of document while parsing CrossSectTmplt"},
      {"<Roadways><Roadway><CrossSectTmplt><DesignCrossSectSurf>",
       "unexpected end of document while parsing DesignCrossSectSurf"},
      {"<Roadways><Roadway><Other>", "unexpected end of document while parsing Other"},
  };
  // Every document goes through read_roadways, so it starts just past its Roadways tag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto result = read_roadways(c.doc);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// A repeated attribute keeps its Attr kind instead of becoming an invalid-number error like the
// number attribute cases.
TEST(Roadways, AttributeFaultsPassThrough) {
  auto result = read_roadways(R"(<Roadways><Roadway><CantBand x="1" x="2"/></Roadway></Roadways>)");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ParseError::Attr>()) << result.error().message();
}

}  // namespace
}  // namespace brelo::landxml
