/*
 * Tests parse_any, which opens a file, picks a reader from its extension (and, for the IFC
 * extensions, from its text), and returns either a ParsedFile or an error whose message is
 * compared word for word. The ParseAny fixture makes a fresh temporary folder for each test and
 * removes it afterwards. write puts exact bytes into that folder, and outcome turns each load into
 * one string, so a table of cases can be checked in one loop. The cases cover extension choice,
 * missing files and directories, Latin-1, byte order marks, UTF-16 and UTF-32, unit conversion,
 * and files whose length is not known.
 */
#include "app/load.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using brelo::app::parse_any;
using brelo::app::ParsedFile;

namespace {

namespace fs = std::filesystem;

class ParseAny : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the string's own writable buffer;
    // if it fails, the fatal assertion stops the test before its body runs.
    std::string pattern = (fs::temp_directory_path() / "brelo-load-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all also takes away the symlinks made by the /proc test, not the files they point to.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(std::string_view name, std::string_view bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // parse_any reads the file; binary mode keeps byte order marks and NUL bytes exactly as given.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // The message of a failed load, or "ok: LandXml" / "ok: Ifc".
  static std::string outcome(const fs::path& p) {
    const auto parsed = parse_any(p);
    if (!parsed) return parsed.error().message();
    // Any success that is not Ifc reads as "ok: LandXml", so GeoJSON files that load also expect
    // that string.
    return parsed->is<ParsedFile::Ifc>() ? "ok: Ifc" : "ok: LandXml";
  }

  fs::path dir_;
};

constexpr std::string_view kLandXml = "<LandXML version=\"1.2\"><Project name=\"p\"/></LandXML>";
// A minimal STEP file with empty header and data sections, which the IFC reader accepts.
constexpr std::string_view kStep = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";
constexpr std::string_view kIfcxWithoutData =
    "IFCX (IFC5) parse error: not an IFCX file \xE2\x80\x94 missing or non-array `data` member";
constexpr std::string_view kNotUtf8 = "I/O error: stream did not contain valid UTF-8";

}  // namespace

TEST_F(ParseAny, ChoosesTheReaderByExtensionIgnoringAsciiCase) {
  const struct {
    std::string_view name;
    std::string_view content;
    std::string_view outcome;
  } cases[] = {
      {"MODEL.IFC", kStep, "ok: Ifc"},
      {"model.Ifcx", "{\"header\": {}}", kIfcxWithoutData},
      // The text decides between STEP and IFCX, not the extension.
      {"step.ifcx", kStep, "ok: Ifc"},
      // The extension alone decides: an IFCX text named .json goes to the GeoJSON reader.
      {"x.json", "{\"header\": {}}", "invalid number: \"geojson\" (missing field `type` at line 1 column 14)"},
      {"x.ifc", "{\"header\": {}}", kIfcxWithoutData},
      {"data.GeoJSON", "{\"type\": \"FeatureCollection\", \"features\": []}", "ok: LandXml"},
      {"archive.tar.json", "{}", "invalid number: \"geojson\" (missing field `type` at line 1 column 2)"},
      {"plan.XML", kLandXml, "ok: LandXml"},
      {"plan.landxml", kLandXml, "ok: LandXml"},
      {"plan.txt", kLandXml, "ok: LandXml"},
      {"plan", kLandXml, "ok: LandXml"},
      {"plan.", kLandXml, "ok: LandXml"},
      {"model.ifc.xml", kLandXml, "ok: LandXml"},
      // Its only dot is its first character: no extension, so LandXML.
      {".ifc", kLandXml, "ok: LandXml"},
      {".ifcx", "ISO-10303-21;", "expected <LandXML> root element, found <none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(write(c.name, c.content)), c.outcome) << c.name;
}

TEST_F(ParseAny, AMissingFileFailsBeforeAnyReaderWhateverTheExtension) {
  // None of these files exist, and the message is the same for every extension, so opening fails
  // before any reader sees the name.
  for (std::string_view name : {"gone.ifc", "gone.ifcx", "gone.json", "gone.geojson", "gone.xml", "gone"}) {
    EXPECT_EQ(outcome(dir_ / name), "I/O error: No such file or directory (os error 2)") << name;
  }
}

// The XML declares ISO-8859-1, and the LandXML reader turns the Latin-1 byte into its two-byte
// UTF-8 form, as the expected name shows. The GeoJSON and IFC readers reject the same bytes as not
// UTF-8.
TEST_F(ParseAny, TextReadersNeedUtf8WhileLandXmlDecodesLatin1Itself) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><LandXML><Project name=\"caf\xe9\"/></LandXML>";
  EXPECT_EQ(outcome(write("latin1.geojson", latin1)), kNotUtf8);
  EXPECT_EQ(outcome(write("latin1.ifc", latin1)), kNotUtf8);
  const auto parsed = parse_any(write("latin1.xml", latin1));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->as<ParsedFile::LandXml>().document.project.name, "caf\xc3\xa9");
}

// STEP strings are converted from Latin-1: the byte in the project name comes back as two UTF-8
// bytes. The name is read from the first root, which is the IFCPROJECT that aggregates the site.
// JSON-based IFCX gets no such allowance.
TEST_F(ParseAny, StepStringsMayBeIso8859_1) {
  const std::string step =
      "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,'15mm \xD8 hole',$,$,$,$,$,$);"
      "#2=IFCSITE('0123456789abcdefghijkm',$,'Site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);"
      "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));ENDSEC;END-ISO-10303-21;";
  const auto parsed = parse_any(write("latin1.ifc", step));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->as<ParsedFile::Ifc>().document.roots.at(0).name, "15mm \xC3\x98 hole");
  EXPECT_EQ(outcome(write("latin1.ifcx", "{\"data\": [], \"name\": \"caf\xe9\"}")), kNotUtf8);
}

TEST_F(ParseAny, ADirectoryIsJudgedByItsNameAndFailsToRead) {
  fs::create_directory(dir_ / "survey.ifc");
  // With the trailing slash, the final name is still "survey.ifc", so the IFC reader is chosen,
  // and reading then fails because the path is a directory.
  const auto parsed = parse_any((dir_ / "survey.ifc").string() + "/");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), "I/O error: Is a directory (os error 21)");
}

TEST_F(ParseAny, LandXmlComesBackInMetres) {
  const auto parsed = parse_any(write("feet.xml",
                                      "<LandXML><Units><Imperial linearUnit=\"foot\"/></Units>"
                                      "<CgPoints><CgPoint name=\"a\">10 20 30</CgPoint></CgPoints></LandXML>"));
  ASSERT_TRUE(parsed) << parsed.error().message();
  const auto& doc = parsed->as<ParsedFile::LandXml>().document;
  ASSERT_EQ(doc.cg_points.size(), 1u);
  // The foot is converted to metres: 10 ft × 0.3048 = 3.048 m.
  EXPECT_DOUBLE_EQ(doc.cg_points[0].point.x, 3.048);
}

namespace {

// `text` (ASCII) in UTF-16 or UTF-32, little-endian unless `big_endian`, with its byte order
// mark when `mark`.
std::string widened(std::string_view text, int width, bool big_endian, bool mark) {
  std::string out;
  const auto put = [&](char32_t c) {
    // The code unit goes out as `width` bytes. Little-endian puts the low byte first (k = 0 shifts
    // by 0); big-endian reverses that order. For example, 'L' (0x4C) at width 2 gives 4C 00 or 00
    // 4C, and the mark at width 4, little-endian, gives FF FE 00 00.
    for (int k = 0; k < width; ++k) out += static_cast<char>((c >> (8 * (big_endian ? width - 1 - k : k))) & 0xFF);
  };
  if (mark) put(0xFEFF);
  // The cast keeps bytes at or above 0x80 from sign-extending into the high bytes of the code
  // unit.
  for (char c : text) put(static_cast<unsigned char>(c));
  return out;
}

constexpr std::string_view kGeoJson = "{\"type\": \"FeatureCollection\", \"features\": []}";

}  // namespace

// The mark is dropped before any reader runs. In the "twice" case, the second mark stays in the
// text, so the JSON reader finds no value at column 1.
TEST_F(ParseAny, AUtf8ByteOrderMarkIsPassedOverInEveryFormat) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string_view name;
    std::string content;
    std::string_view outcome;
  } cases[] = {
      {"plan.xml", mark + std::string(kLandXml), "ok: LandXml"},
      {"model.ifc", mark + std::string(kStep), "ok: Ifc"},
      {"roads.geojson", mark + std::string(kGeoJson), "ok: LandXml"},
      {"roads.json", mark + std::string(kGeoJson), "ok: LandXml"},
      {"model.ifcx", mark + "{\"header\": {}}", kIfcxWithoutData},
      // Lines and columns count from after the mark, as an editor shows them.
      {"empty.geojson", mark + "{}", "invalid number: \"geojson\" (missing field `type` at line 1 column 2)"},
      // Only one mark, and only first.
      {"twice.geojson", mark + mark + "{}", "invalid number: \"geojson\" (expected value at line 1 column 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(write(c.name, c.content)), c.outcome) << c.name;
}

// Cases with and without a mark, and a file with no extension, all get the same refusal, so the
// wide encoding is recognised whichever reader the name would choose.
TEST_F(ParseAny, Utf16AndUtf32AreRefusedByNameInEveryFormat) {
  const struct {
    std::string_view name;
    std::string content;
    std::string_view encoding;
  } cases[] = {
      {"notepad.xml", widened(kLandXml, 2, false, true), "UTF-16"},
      {"powershell.xml", widened(kLandXml, 2, true, false), "UTF-16"},
      {"plan", widened(kLandXml, 4, false, false), "UTF-32"},
      {"model.ifc", widened(kStep, 2, false, false), "UTF-16"},
      {"model.ifcx", widened("{\"header\": {}}", 4, true, true), "UTF-32"},
      {"roads.geojson", widened(kGeoJson, 2, true, true), "UTF-16"},
      {"roads.json", widened(kGeoJson, 4, false, true), "UTF-32"},
      // A mark and nothing else.
      {"empty.geojson", widened("", 2, false, true), "UTF-16"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(write(c.name, c.content)),
              "encoding error: " + (dir_ / c.name).string() + " is " + std::string(c.encoding) + "; brelo reads UTF-8")
        << c.name;
  }
}

// A file whose length the system does not know (0 in /proc) is read to its end as it comes: it
// is judged by the reader, not taken for a file that changed.
TEST_F(ParseAny, AFileOfUnknownLengthIsReadToItsEnd) {
  // The test needs /proc. Each symlink gives /proc/version an extension, so that one reader after
  // another is tried on it.
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc/version";
  for (std::string_view name : {"version.xml", "version.geojson", "version.ifc"}) {
    fs::create_symlink("/proc/version", dir_ / name);
    const std::string message = outcome(dir_ / name);
    EXPECT_EQ(message.find("changed while it was read"), std::string::npos) << name << ": " << message;
    // The text is not valid in any of these formats, so the load must fail in the reader rather
    // than succeed or be reported as a changed file.
    EXPECT_FALSE(message.starts_with("ok")) << name << ": " << message;
  }
}
