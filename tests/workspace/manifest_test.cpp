/*
 * Tests reading and writing the workspace manifest JSON. Manifest::from_json returns either the
 * manifest or an error whose text names the fault with a line and column, and to_json_pretty
 * writes a fixed indented layout that reads back equal. Each record takes an object form, with
 * keys in any order and unknown keys skipped, or an array form holding its fields by position;
 * duplicate keys and wrong types fail. Non-finite floats are written as null, which reading
 * rejects, and first_non_finite names the path of the first one. The size precomputation,
 * timestamps, kind names and the JSON forms of points, boxes and coordinate systems are also
 * covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "support/float_text.hpp"
#include "workspace/json_forms.hpp"
#include "workspace/manifest.hpp"

namespace brelo::workspace {
namespace {

// A manifest around one document object (its text without the closing brace).
const std::string kHead = R"({"bwk_version":2,"brelo_version":"0.7.2","created_at":"t","documents":[)";
// The document object is left open so that with_doc and with_crs can append more fields and its
// closing brace.
const std::string kDoc = R"({"id":1,"source_filename":"s","display_name":"d")";

// Closes the documents array and the manifest; the caller must supply the document's own closing
// brace.
std::string with_doc(const std::string& rest_of_doc) { return kHead + kDoc + rest_of_doc + "]}"; }
// Fixes kind to ifc so that only crs_status varies; the closing brace of the document is added
// here.
std::string with_crs(const std::string& crs) { return with_doc(R"(,"kind":"ifc","crs_status":)" + crs + "}"); }
// Builds a manifest with an empty documents list and adds top-level keys after it; the extra text
// must begin with a comma.
std::string with_keys(const std::string& keys) {
  return R"({"bwk_version":2,"brelo_version":"0.7.2","created_at":"t","documents":[])" + keys + "}";
}

// A successful read returns a fixed sentinel, so a case that expected an error fails with a
// readable difference instead of calling error() on a value.
std::string read_error(const std::string& text) {
  auto m = Manifest::from_json(text);
  if (m) return "read without error";
  return m.error().text();
}

// Lines count from 1 and the column is that of the last byte read when the fault was found:
// {"bwk_version": 2} is 18 bytes, so the missing brelo_version is reported at column 18, the
// closing brace, and empty input at column 0. A single byte order mark is skipped, but a second
// one is read as the first byte of the value. UTF-16 and UTF-32 input is refused by its leading
// bytes, with no position.
TEST(ManifestRead, Faults) {
  // For u32 only integers 0 through 4294967295 pass. 4294967296, which is 2^32, and -1 fail by
  // value, while 2.0, -0 and 1e20 fail by type because they are read as floating point. kind takes
  // a string or a one-key object whose value is null; a null kind or a two-key object fails as
  // "expected value".
  const struct {
    // In array form a Manifest needs its first four values and takes at most eight, so a
    // three-value array fails on length and a ninth value is reported as trailing characters. A
    // document array needs six values, crs_status being the sixth, of fifteen in all. A crs_status
    // array puts the tag first and then the variant's fields: match takes none and raw exactly
    // one.
    std::string input;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      // A byte order mark is passed over; columns count from after it.
      {"\xEF\xBB\xBF{}", "missing field `bwk_version` at line 1 column 2"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string("\xFF\xFE{\0}\0", 6), "manifest.json is UTF-16; brelo reads UTF-8"},
      {std::string("{\0\0\0}\0\0\0", 8), "manifest.json is UTF-32; brelo reads UTF-8"},
      {"{}", "missing field `bwk_version` at line 1 column 2"},
      {R"({"bwk_version": 2})", "missing field `brelo_version` at line 1 column 18"},
      {R"({"bwk_version": 2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 19"},
      {R"({"bwk_version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {R"({"bwk_version": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"bwk_version": -0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 18"},
      {R"({"bwk_version": 1e20})", "invalid type: floating point `1e20`, expected u32 at line 1 column 20"},
      {R"({"bwk_version": "2"})", "invalid type: string \"2\", expected u32 at line 1 column 19"},
      {R"({"bwk_version": [2]})", "invalid type: sequence, expected u32 at line 1 column 16"},
      {R"({"brelo_version": null})", "invalid type: null, expected a string at line 1 column 22"},
      {"null", "invalid type: null, expected struct Manifest at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Manifest at line 1 column 3"},
      {with_keys(R"(,"view_state":null)"), "invalid type: null, expected struct ViewState at line 1 column 90"},
      {with_keys(R"(,"reference":null,"reference":null)"), "duplicate field `reference` at line 1 column 101"},
      {with_keys(R"(,"next_doc_id":true)"), "invalid type: boolean `true`, expected u32 at line 1 column 91"},
      {with_keys(R"(,"unknown":[1,])"), "expected value at line 1 column 87"},
      {with_keys(R"(,"unknown":{"a":1,})"), "key must be a string at line 1 column 91"},
      {with_keys(" x"), "expected `,` or `}` at line 1 column 74"},
      {with_keys("") + " x", "trailing characters at line 1 column 75"},
      {R"([2, "0.7.2", "t"])", "invalid length 3, expected struct Manifest with 8 elements at line 1 column 17"},
      {R"([2, "0.7.2", "t", [], null, null, {"layers": [true, true, true, true, true, true, true, true, true, true, true, true, true], "vertical_exaggeration": 1, "show_textures": true, "show_skybox": false, "connect_cg_point_groups": true, "unit_system": "metric"}, 0, 9])",
       "trailing characters at line 1 column 261"},
      {with_doc("}"), "missing field `kind` at line 1 column 120"},
      {with_doc(R"(,"kind":"IFC","crs_status":{"kind":"match"}})"),
       "unknown variant `IFC`, expected one of `land_xml`, `geo_json`, `ifc` at line 1 column 132"},
      {with_doc(R"(,"kind":null})"), "expected value at line 1 column 128"},
      {with_doc(R"(,"kind":{"ifc":1}})"), "invalid type: integer `1`, expected unit at line 1 column 135"},
      {with_doc(R"(,"kind":{"ifc":null,"geo_json":null}})"), "expected value at line 1 column 138"},
      {with_doc(R"(,"kind":"ifc"})"), "missing field `crs_status` at line 1 column 133"},
      {kHead + R"([1, "s", null, "d", "ifc"]]})", "invalid length 5, expected struct DocumentEntry with 15 elements at line 1 column 97"},
      {with_crs(R"({"kind":"raw"})"), "missing field `reason` at line 1 column 161"},
      {with_crs(R"({"kind":"raw","reason":null})"), "invalid type: unit value, expected a string at line 1 column 175"},
      {with_crs("{}"), "missing field `kind` at line 1 column 148"},
      {with_crs(R"(["match",1])"), "invalid length 1, expected 0 elements in sequence at line 1 column 158"},
      {with_crs(R"(["raw"])"), "invalid length 0, expected struct variant CrsStatusRecord::Raw with 1 element at line 1 column 154"},
      {with_crs(R"(["raw","a","b"])"), "invalid length 2, expected 1 element in sequence at line 1 column 162"},
      {with_crs(R"("match")"), "invalid type: string \"match\", expected internally tagged enum CrsStatusRecord at line 1 column 153"},
      {with_crs(R"({"kind":"bogus"})"),
       "unknown variant `bogus`, expected one of `reference`, `match`, `reprojected`, `raw`, `anchored` at line 1 column 161"},
      {with_crs(R"({"kind":5})"), "invalid type: integer `5`, expected variant identifier at line 1 column 155"},
      {with_crs(R"({"kind":")" + std::string(100, 'k') + R"("})"),
       "unknown variant `" + std::string(64, 'k') + "\xE2\x80\xA6` (100 bytes), expected one of `reference`, `match`, "
       "`reprojected`, `raw`, `anchored` at line 1 column 256"},
      {with_crs(R"({"kind":"match","kind":"raw"})"), "duplicate field `kind` at line 1 column 168"},
      {with_crs(R"({"kind":"reprojected","source":"a","source":"b"})"), "duplicate field `source` at line 1 column 195"},
      {with_crs(R"({"kind":"anchored","offset":[1,2]})"),
       "invalid length 2, expected struct Point3 with 3 elements at line 1 column 181"},
      {with_crs(R"({"kind":"anchored","offset":[1,2,3,4]})"),
       "invalid length 4, expected 3 elements in sequence at line 1 column 185"},
      {with_crs(R"({"kind":"anchored","offset":null})"),
       "invalid type: unit value, expected struct Point3 at line 1 column 180"},
      {with_crs(R"({"kind":"match","x":[1,]})"), "trailing comma at line 1 column 170"},
      {with_keys(R"(,"view_state":{"layers":{"surfaces":true,"cg_points":true,"alignments":true,"parcels":true,"pipe_structs":true,"pipes":true,"contours":true,"plan_features":true,"pressure_pipes":true,"junctions":true,"appurtenances":true,"instances":true}})"),
       "missing field `spatial_hulls` at line 1 column 310"},
      {with_keys(R"(,"reference":{"centroid":[0,0,0],"representative_z":0,"elev_range":[1],"reference_cs":{}})"),
       "invalid length 1, expected a tuple of size 2 at line 1 column 142"},
      {with_keys(R"(,"reference":{"centroid":[0,0,0],"representative_z":0,"elev_range":[1,2,3],"reference_cs":{}})"),
       "trailing characters at line 1 column 145"},
      {with_keys(R"(,"reference":{"centroid":[0,0,0],"representative_z":null})"),
       "invalid type: null, expected f64 at line 1 column 128"},
      {with_keys("\n,\"view_state\":{\"vertical_exaggeration\":1,\n\"layers\":7}"),
       "invalid type: integer `7`, expected struct LayerVisibilityRecord at line 3 column 10"},
  };
  // The input is streamed on failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.error) << c.input;
}

// Only the four leading fields are required; every other field takes its default, and writing puts
// each default back, except reference and reference_doc_id, which are left out while empty.
TEST(ManifestRead, MinimalManifestTakesDefaultsAndWritesThemBack) {
  auto m = Manifest::from_json(
      R"({"bwk_version": 2, "brelo_version": "0.7.2", "created_at": "t", "documents": []})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->bwk_version, 2u);
  EXPECT_FALSE(m->reference);
  EXPECT_FALSE(m->reference_doc_id);
  EXPECT_EQ(m->view_state, ViewState{});
  EXPECT_EQ(m->next_doc_id, 0u);
  // Two-space indent, a space after each colon, floats always with a fractional part (1.0), and an
  // empty array written as [] on one line.
  EXPECT_EQ(m->to_json_pretty(),
            "{\n"
            "  \"bwk_version\": 2,\n"
            "  \"brelo_version\": \"0.7.2\",\n"
            "  \"created_at\": \"t\",\n"
            "  \"documents\": [],\n"
            "  \"view_state\": {\n"
            "    \"layers\": {\n"
            "      \"surfaces\": true,\n"
            "      \"cg_points\": true,\n"
            "      \"alignments\": true,\n"
            "      \"parcels\": true,\n"
            "      \"pipe_structs\": true,\n"
            "      \"pipes\": true,\n"
            "      \"contours\": true,\n"
            "      \"plan_features\": true,\n"
            "      \"pressure_pipes\": true,\n"
            "      \"junctions\": true,\n"
            "      \"appurtenances\": true,\n"
            "      \"instances\": true,\n"
            "      \"spatial_hulls\": true\n"
            "    },\n"
            "    \"vertical_exaggeration\": 1.0,\n"
            "    \"show_textures\": true,\n"
            "    \"show_skybox\": false,\n"
            "    \"connect_cg_point_groups\": true,\n"
            "    \"unit_system\": \"metric\"\n"
            "  },\n"
            "  \"next_doc_id\": 0\n"
            "}");
  // The array form holds the same values without keys; white space may follow.
  auto a = Manifest::from_json("[2, \"0.7.2\", \"t\", []] \n\t");
  // The four-value array names no keys yet must read as the same manifest as the object form.
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(*a, *m);
}

TEST(ManifestRead, AcceptedForms) {
  // Unknown keys are skipped at any depth, escapes included; a null reference reads as absent;
  // reference_doc_id takes the largest u32.
  auto m = Manifest::from_json(with_keys(
      R"(,"extra":{"deep":[1,{"x":null}],"s":"\u0041"},"reference":null,"reference_doc_id":4294967295)"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(m->reference);
  EXPECT_EQ(m->reference_doc_id, 4294967295u);
  // Skipped keys are not kept, so they are gone after writing, and an absent reference is left out
  // instead of written as null.
  EXPECT_EQ(m->to_json_pretty().find("extra"), std::string::npos);
  EXPECT_EQ(m->to_json_pretty().find("\"reference\""), std::string::npos);

  // A document as an array: the first six values, every later field at its default.
  m = Manifest::from_json(kHead + R"([1, "s", null, "d", "ifc", {"kind": "match"}]]})");
  ASSERT_TRUE(m) << m.error().text();
  const DocumentEntry& d = m->documents.at(0);
  EXPECT_EQ(d.kind, SourceKind::Ifc);
  EXPECT_TRUE(d.crs_status.is<CrsStatusRecord::Match>());
  EXPECT_FALSE(d.original_path);
  // manual_scale defaults to 1.0 and visible to true, not to zero and false.
  EXPECT_EQ(d.manual_scale, 1.0);
  EXPECT_TRUE(d.visible);

  // The tag key may follow other keys, unknown keys such as note are skipped, the array form gives
  // the tag and then the fields in order, and an Anchored offset may be an array or an object with
  // keys in any order.
  const struct {
    std::string crs;
    CrsStatusRecord expected;
  } statuses[] = {
      {R"({"kind":"match","note":1})", CrsStatusRecord::Match{}},
      {R"({"note":[{}],"kind":"reference"})", CrsStatusRecord::Reference{}},
      {R"({"source":"x","kind":"reprojected"})", CrsStatusRecord::Reprojected{"x"}},
      {R"(["raw","why"])", CrsStatusRecord::Raw{"why"}},
      {R"(["anchored",[1,2,3]])", CrsStatusRecord::Anchored{{1.0, 2.0, 3.0}}},
      {R"({"kind":"anchored","offset":{"z":3,"y":2,"x":1,"w":null}})", CrsStatusRecord::Anchored{{1.0, 2.0, 3.0}}},
  };
  for (const auto& s : statuses) {
    auto r = Manifest::from_json(with_crs(s.crs));
    ASSERT_TRUE(r) << s.crs << ": " << r.error().text();
    EXPECT_EQ(r->documents.at(0).crs_status, s.expected) << s.crs;
  }

  // In the object form of kind the single key names the variant and its value is null.
  auto k = Manifest::from_json(with_doc(R"(,"kind":{"geo_json":null},"crs_status":{"kind":"match"}})"));
  ASSERT_TRUE(k) << k.error().text();
  EXPECT_EQ(k->documents.at(0).kind, SourceKind::GeoJson);

  // created_at is not looked into; hidden entities [] read as none and are left out.
  auto h = Manifest::from_json(R"({"bwk_version":2,"brelo_version":"","created_at":"not a time","documents":[)" +
                               kDoc + R"(,"kind":"ifc","crs_status":["match"],"hidden_ifc_entities":[]}]})");
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(h->created_at, "not a time");
  EXPECT_TRUE(h->documents.at(0).hidden_ifc_entities.empty());
  EXPECT_EQ(h->to_json_pretty().find("hidden_ifc_entities"), std::string::npos);
}

// 1e39 is a valid double but exceeds the largest float, about 3.4e38, so the float field holds
// infinity without a read error; first_non_finite then reports its path.
TEST(ManifestRead, VerticalExaggerationBeyondFloatRange) {
  auto m = Manifest::from_json(with_keys(
      R"(,"view_state":{"layers":[true,true,true,true,true,true,true,true,true,true,true,true,true],"vertical_exaggeration":1e39,"show_textures":true,"show_skybox":false,"connect_cg_point_groups":true,"unit_system":"metric"})"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_TRUE(std::isinf(m->view_state.vertical_exaggeration));
  EXPECT_EQ(first_non_finite(*m), "view_state.vertical_exaggeration");
}

// Holds values that are hard to write back exactly: a tab, quotes and non-ASCII bytes in a name,
// negative zero, tiny and huge floats, optional fields set on one document only, the largest u32
// among hidden ids, and a reference frame.
Manifest two_documents() {
  Manifest m;
  m.bwk_version = 2;
  m.brelo_version = "0.7.2";
  m.created_at = "2024-05-06T07:08:09Z";

  DocumentEntry a;
  a.id = 0;
  a.source_filename = "sources/0000-site.xml";
  a.original_path = "/data/site.xml";
  a.display_name = "site\t\"north\" \xC3\xA9";
  a.kind = SourceKind::LandXml;
  a.crs_status = CrsStatusRecord::Reference{};
  // -0.0, 9.9e-6 and 1e16 must be written in a form that reads back to the same double, or the
  // round trip in GoldenTextAndRoundTrip fails.
  a.bounds = core::Aabb{{-0.0, 0.00001, 9.9e-6}, {1e16, 12345678.9, 100.0}};
  a.auto_anchor_offset = core::Point3{0.5, -2.25, 1e-7};
  a.manual_yaw_deg = 12.5;
  m.documents.push_back(a);

  DocumentEntry b;
  b.id = 7;
  b.source_filename = "sources/0007-tower.ifc";
  b.display_name = "tower";
  b.kind = SourceKind::Ifc;
  b.crs_status = CrsStatusRecord::Anchored{{1.0, 2.0, 3.0}};
  b.manual_scale = 2.0;
  b.manual_offset_n = 1.5;
  b.manual_offset_e = -1.5;
  b.manual_offset_up = 0.25;
  b.visible = false;
  b.hidden_ifc_entities = {7, 4294967295u};
  m.documents.push_back(b);

  ReferenceFrame f;
  f.centroid = {6543210.5, 456789.25, 12.0};
  f.representative_z = 12.0;
  f.elev_range = {-3.5, 250.0};
  f.reference_cs.name = "ETRS89 / GK24FIN";
  f.reference_cs.epsg_code = 3878;
  m.reference = f;
  m.reference_doc_id = 0;
  m.view_state.layers.pipes = false;
  // The field is a float, so 0.1f must be written as text that reads back to that same float.
  m.view_state.vertical_exaggeration = 0.1f;
  m.view_state.show_skybox = true;
  m.view_state.unit_system = "imperial";
  m.next_doc_id = 8;
  return m;
}

TEST(ManifestWrite, GoldenTextAndRoundTrip) {
  // Binary mode keeps the file's bytes, line endings included, so the comparison is exact.
  std::ifstream in(std::string(BRELO_TEST_DATA) + "/manifest_two_documents.json", std::ios::binary);
  ASSERT_TRUE(in) << "golden file missing";
  std::stringstream golden;
  golden << in.rdbuf();

  const Manifest m = two_documents();
  const std::string text = m.to_json_pretty();
  EXPECT_EQ(text, golden.str());
  // Reading the written text must give an equal manifest, and the empty first_non_finite result
  // shows every float in it is finite.
  auto back = Manifest::from_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
  EXPECT_FALSE(first_non_finite(m));
}

// The size of the text is found without it, byte for byte, escapes and large values included.
TEST(ManifestWrite, PrettySizeIsTheLengthOfTheText) {
  // pretty_size is checked against the actual text both before and after the awkward values below
  // are set.
  Manifest m = two_documents();
  EXPECT_EQ(m.pretty_size(), m.to_json_pretty().size());
  // The explicit length of 16 keeps the embedded NUL and the z after it; quote, backslash, control
  // bytes, DEL, slash and non-ASCII bytes may each take a different escaped width.
  m.documents[0].display_name = std::string("q\"\\\b\t\n\f\r\x01\x1f\x7f/\xC3\xA9\0z", 16) + std::string(10'000, 'x');
  // 5000 six-digit ids test that the per-item cost of a long array is counted.
  m.documents[1].hidden_ifc_entities.assign(5'000, 123456);
  m.documents[1].original_path = "C:\\data\\tower.ifc";
  // NaN is written as null, so its size is that of null, not of a number.
  m.documents[1].manual_scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(m.pretty_size(), m.to_json_pretty().size());
  // A default manifest, with its empty strings and zero fields, must match as well.
  EXPECT_EQ(Manifest{}.pretty_size(), Manifest{}.to_json_pretty().size());
}

// Writing does not fail on NaN; the null it writes is refused on reading as an f64, so such a
// manifest cannot round-trip.
TEST(ManifestWrite, NonFiniteFloatIsWrittenAsNullAndFound) {
  Manifest m = two_documents();
  m.documents[1].manual_scale = std::numeric_limits<double>::quiet_NaN();
  const std::string text = m.to_json_pretty();
  EXPECT_NE(text.find("\"manual_scale\": null"), std::string::npos);
  EXPECT_FALSE(Manifest::from_json(text));
  // The path uses dots for fields and brackets for indices, as documents[1].manual_scale shows.
  EXPECT_EQ(first_non_finite(m), "documents[1].manual_scale");
  EXPECT_TRUE(manifest_has_non_finite(m));

  m = two_documents();
  // Infinity is caught like NaN, and an array element is named by its index.
  m.reference->elev_range[1] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(first_non_finite(m), "reference.elev_range[1]");
  m = two_documents();
  // A value inside a crs_status variant is named through the variant's field: crs_status.offset.y.
  m.documents[1].crs_status = CrsStatusRecord::Anchored{{0.0, -std::numeric_limits<double>::infinity(), 0.0}};
  EXPECT_EQ(first_non_finite(m), "documents[1].crs_status.offset.y");
}

// 951782400 is 2000-02-29 at midnight, a leap day in a century year. Negative seconds clamp to the
// epoch. 253402300800 is the first second of year 10000 and gets a five-digit year. now_rfc3339 is
// 20 characters while the year has four digits.
TEST(ManifestTime, Rfc3339) {
  EXPECT_EQ(rfc3339_from_unix_seconds(951'782'400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(rfc3339_from_unix_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_from_unix_seconds(-5), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_from_unix_seconds(253'402'300'800), "10000-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_from_unix_seconds(1'715'000'000), "2024-05-06T12:53:20Z");
  EXPECT_EQ(now_rfc3339().size(), 20u);
}

// source_kind_name gives the enum's own name; source_kind_json gives the snake_case tag used in
// the manifest.
TEST(ManifestKinds, Names) {
  EXPECT_EQ(source_kind_name(SourceKind::GeoJson), "GeoJson");
  EXPECT_EQ(source_kind_json(SourceKind::LandXml), "land_xml");
  EXPECT_EQ(source_kind_json(SourceKind::GeoJson), "geo_json");
}

// The JSON forms of the core records the manifest stores.
TEST(JsonForms, Point3Reading) {
  // Keys are case-sensitive, so X is skipped and x is missing. 1e400 exceeds even a double and
  // fails as out of range. A four-value array at the top level fails as trailing characters, but
  // nested in crs_status it fails on length.
  const struct {
    std::string input;
    std::string outcome;
  } cases[] = {
      {R"({"x": 1, "y": 2, "z": 3})", "1.0 2.0 3.0"},
      {"[1, 2, 3]", "1.0 2.0 3.0"},
      {R"( {"z": 3, "y": 2, "x": 1, "w": [4]} )", "1.0 2.0 3.0"},
      {"[1e400, 0, 0]", "number out of range at line 1 column 6"},
      {R"({"x": 1, "y": 2})", "missing field `z` at line 1 column 16"},
      {R"({"y": 2})", "missing field `x` at line 1 column 8"},
      {R"({"x": 1, "x": 2, "y": 0, "z": 0})", "duplicate field `x` at line 1 column 12"},
      {R"({"X": 1, "y": 2, "z": 3})", "missing field `x` at line 1 column 24"},
      {"[1, 2]", "invalid length 2, expected struct Point3 with 3 elements at line 1 column 6"},
      {"[1, 2, 3, 4]", "trailing characters at line 1 column 11"},
      {R"({"x": null, "y": 0, "z": 0})", "invalid type: null, expected f64 at line 1 column 10"},
      {R"("x")", "invalid type: string \"x\", expected struct Point3 at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct Point3 at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto p = point3_from_json(c.input);
    // A success is printed as the three coordinates through json_f64 and a failure as its error
    // text, so both compare as strings.
    const std::string outcome = p ? support::json_f64(p->x) + " " + support::json_f64(p->y) + " " +
                                        support::json_f64(p->z)
                                  : p.error().text();
    EXPECT_EQ(outcome, c.outcome) << c.input;
  }
}

// The auto parameters make this a function template that runs any writer function on a
// PrettyWriter and returns the text it gathered.
std::string pretty(auto write, const auto& value) {
  support::json::PrettyWriter w;
  write(w, value);
  return std::move(w).take();
}

TEST(JsonForms, WritingAndNonFiniteNull) {
  // A NaN coordinate is written as null and -0.0 keeps its sign; reading the null back fails.
  const std::string nan_point = pretty(write_point3, core::Point3{std::nan(""), 0.0, -0.0});
  EXPECT_EQ(nan_point, "{\n  \"x\": null,\n  \"y\": 0.0,\n  \"z\": -0.0\n}");
  EXPECT_FALSE(point3_from_json(nan_point));

  EXPECT_EQ(pretty(write_aabb, core::Aabb{{1, 2, 3}, {4, 5, 6}}),
            "{\n  \"min\": {\n    \"x\": 1.0,\n    \"y\": 2.0,\n    \"z\": 3.0\n  },\n"
            "  \"max\": {\n    \"x\": 4.0,\n    \"y\": 5.0,\n    \"z\": 6.0\n  }\n}");
  // Each corner may use either Point3 form.
  auto box = aabb_from_json(R"([[1, 2, 3], {"x": 4, "y": 5, "z": 6}])");
  ASSERT_TRUE(box) << box.error().text();
  EXPECT_EQ(*box, (core::Aabb{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(aabb_from_json(R"({"min": [1, 2, 3]})").error().text(), "missing field `max` at line 1 column 18");
}

TEST(JsonForms, CoordinateSystem) {
  // All nine CoordinateSystem fields are optional and written as null when empty; both the
  // all-null text and {} read back to the default.
  const std::string empty = pretty(write_coordinate_system, core::CoordinateSystem{});
  EXPECT_EQ(empty,
            "{\n  \"name\": null,\n  \"desc\": null,\n  \"epsg_code\": null,\n  \"datum\": null,\n"
            "  \"horizontal_datum\": null,\n  \"vertical_datum\": null,\n  \"ellipsoid_name\": null,\n"
            "  \"horizontal_coordinate_system_name\": null,\n  \"ogc_wkt_code\": null\n}");
  EXPECT_EQ(coordinate_system_from_json(empty), core::CoordinateSystem{});
  EXPECT_EQ(coordinate_system_from_json("{}"), core::CoordinateSystem{});

  // epsg_code takes the largest u32, and an explicit null datum reads as absent.
  auto cs = coordinate_system_from_json(R"({"epsg_code": 4294967295, "name": "N", "datum": null})");
  ASSERT_TRUE(cs) << cs.error().text();
  EXPECT_EQ(cs->epsg_code, 4294967295u);
  EXPECT_EQ(cs->name, "N");
  EXPECT_FALSE(cs->datum);

  // epsg_code keeps the same u32 rules as bwk_version; a short array fails on length against all
  // nine fields.
  const struct {
    std::string input;
    std::string error;
  } faults[] = {
      {R"({"epsg_code": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"epsg_code": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"epsg_code": 4326.0})", "invalid type: floating point `4326.0`, expected u32 at line 1 column 20"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"[null, null]", "invalid length 2, expected struct CoordinateSystem with 9 elements at line 1 column 12"},
      {"true", "invalid type: boolean `true`, expected struct CoordinateSystem at line 1 column 4"},
  };
  for (const auto& f : faults) {
    auto r = coordinate_system_from_json(f.input);
    ASSERT_FALSE(r) << f.input;
    EXPECT_EQ(r.error().text(), f.error) << f.input;
  }
}

}  // namespace
}  // namespace brelo::workspace
