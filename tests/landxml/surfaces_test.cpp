// TIN and grid surfaces: ids and faces, the lattice, limits and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "landxml/surfaces.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;

// Wraps definition in one Surface named s inside Surfaces, with surface_attrs spliced into the
// start tag after the name.
std::string surface(std::string_view definition, std::string_view surface_attrs = "") {
  return "<Surfaces><Surface name=\"s\" " + std::string(surface_attrs) + ">" + std::string(definition) +
         "</Surface></Surfaces>";
}

// A TIN Definition with one Pnts and one Faces block; pnts_attrs go on the Pnts tag, where
// PointFormats sets a pntFormat of its own.
std::string tin(std::string_view pnts, std::string_view faces, std::string_view pnts_attrs = "") {
  return "<Definition surfType=\"TIN\"><Pnts " + std::string(pnts_attrs) + ">" + std::string(pnts) +
         "</Pnts><Faces>" + std::string(faces) + "</Faces></Definition>";
}

using Tri = core::Triangle;

// Faces name point ids and are stored as zero-based positions in points: ids 1 to 4 become 0 to 3.
TEST(Surfaces, TinPointsIdsAndFaces) {
  auto doc = read_doc(surface(tin("<P id=\"1\">0 0 1</P><P id=\"2\">0 1 2</P><P id=\"3\">1 1 3</P><P id=\"4\">1 0 4</P>",
                                  "<F>1 2 3</F><F>1 3 4</F>")));
  ASSERT_EQ(doc.surfaces.size(), 1u);
  const auto& s = doc.surfaces[0];
  EXPECT_EQ(s.name, "s");
  EXPECT_EQ(s.surf_type, "TIN");
  EXPECT_EQ(s.points.size(), 4u);
  EXPECT_EQ(s.point_ids.size(), 4u);
  EXPECT_EQ(s.faces, (std::vector<Tri>{Tri{{0, 1, 2}}, Tri{{0, 2, 3}}}));
}

TEST(Surfaces, DefinitionAttributes) {
  auto doc = read_doc(surface(
      "<Definition surfType=\"TIN\" elevMin=\"1\" elevMax=\"9\" area2DSurf=\"100\" area3DSurf=\"inf\"/>"
      "<Definition elevMax=\"5\"></Definition>",
      "desc=\"d\""));
  const auto& s = doc.surfaces[0];
  EXPECT_EQ(s.desc, "d");
  // The self-closing Definition is ignored; the second replaces all five values.
  EXPECT_EQ(s.surf_type, std::nullopt);
  EXPECT_EQ(s.elev_min, std::nullopt);
  EXPECT_EQ(s.elev_max, 5.0);
  EXPECT_EQ(s.area_2d_surf, std::nullopt);
  // A self-closing Definition is ignored even when it is the only one, so none of its attributes
  // reach the surface.
  auto only_empty = read_doc(surface("<Definition surfType=\"TIN\" elevMin=\"1\"/>"));
  EXPECT_EQ(only_empty.surfaces[0].surf_type, std::nullopt);
  EXPECT_EQ(only_empty.surfaces[0].elev_min, std::nullopt);
}

// "XYZ " still means xyz, so case and a trailing space do not matter here. A pntFormat on Pnts
// overrides the surface's, and with none on the surface the root's applies. Under xyz, 10 20 5 is
// stored as {20, 10, 5}.
TEST(Surfaces, PointFormats) {
  auto doc = read_doc(surface(tin("<P id=\"1\">10 20 5</P>", ""), "pntFormat=\"XYZ \""));
  EXPECT_EQ(doc.surfaces[0].points[0], (core::Point3{20, 10, 5}));
  auto own = read_doc(surface(tin("<P id=\"1\">10 20 5</P>", "", "pntFormat=\"yxz\""), "pntFormat=\"xyz\""));
  EXPECT_EQ(own.surfaces[0].points[0], (core::Point3{10, 20, 5}));
  auto inherited = read_doc(surface(tin("<P>10 20 5</P>", "")), "pntFormat=\"xyz\"");
  EXPECT_EQ(inherited.surfaces[0].points[0], (core::Point3{20, 10, 5}));
}

// A P without an id leaves an empty slot in point_ids, and a self-closing or blank P adds no
// point, so b never resolves. An F whose i is exactly "1" is skipped unread, while "0", "true" and
// "1 " are read, and a self-closing F adds nothing. Face text may be split by any whitespace,
// including spaces written as character references.
TEST(Surfaces, IdsAndVisibility) {
  auto doc = read_doc(surface(tin(
      "<P id=\"a\">0 0 0</P><P>1 1 1</P><P id=\"a\">2 2 2</P><P id=\"b\"/><P id=\"b\"> </P><P id=\"c\">3 3 3</P>"
      "<P id=\" c\">4 4 4</P>",
      "<F i=\"1\">not a face</F><F i=\"0\">a c  c</F><F i=\"true\">c a a</F><F i=\"1 \">a a a</F><F/>"
      "<F> c\t a\n&#32;c</F><F>&#x20; c a c</F>")));
  const auto& s = doc.surfaces[0];
  ASSERT_EQ(s.points.size(), 5u);  // self-closing and blank P add nothing
  ASSERT_EQ(s.point_ids.size(), 5u);
  EXPECT_EQ(s.point_ids[1], std::nullopt);
  EXPECT_EQ(s.point_ids[4], " c");
  // The later "a" wins; ids are compared as written.
  EXPECT_EQ(s.faces, (std::vector<Tri>{Tri{{2, 3, 3}}, Tri{{3, 2, 2}}, Tri{{2, 2, 2}}, Tri{{3, 2, 3}}, Tri{{3, 2, 3}}}));
}

TEST(Surfaces, FaceErrors) {
  struct Case {
    std::string body;
    const char* error;
  };
  // An empty elevMin on a self-closing Definition is never parsed, while on an open one it fails.
  // A self-closing Surface followed by the cut is reported as Surfaces.
  const Case cases[] = {
      {surface(tin("<P id=\"1\">0 0 0</P>", "<F>1 1 1 1</F>")), "malformed face: expected 3 indices, found 4"},
      {surface(tin("<P id=\"1\">0 0 0</P>", "<F></F>")), "malformed face: expected 3 indices, found 0"},
      {surface(tin("<P id=\"1\">0 0 0</P>", "<F>1 1 9</F>")), "point reference \"9\" in <Faces> could not be resolved"},
      // Faces before their points, and ids of an earlier definition, do not resolve.
      {surface("<Definition><Faces><F>1 1 1</F></Faces><Pnts><P id=\"1\">0 0 0</P></Pnts></Definition>"),
       "point reference \"1\" in <Faces> could not be resolved"},
      {surface(tin("<P id=\"1\">0 0 0</P>", "") + tin("", "<F>1 1 1</F>")),
       "point reference \"1\" in <Faces> could not be resolved"},
      {surface(tin("<P>1 2 3 4</P>", "")), "expected 3 values in <P>, found 4"},
      {surface(tin("<P>1 2 z</P>", "")), "invalid number: \"z\" (invalid float literal)"},
      {surface("<Definition elevMin=\"\"/>"), "<success>"},
      {surface("<Definition elevMin=\"\"></Definition>"), "invalid number: \"\" (cannot parse float from empty string)"},
      {"<Surfaces><Surface><Definition><Pnts><P>1 2", "unexpected end of document while parsing P"},
      {"<Surfaces><Surface><Definition><Pnts>", "unexpected end of document while parsing Pnts"},
      {"<Surfaces><Surface><Definition><Faces>", "unexpected end of document while parsing Faces"},
      {"<Surfaces><Surface><Definition>", "unexpected end of document while parsing Definition"},
      {"<Surfaces><Surface>", "unexpected end of document while parsing Surface"},
      {"<Surfaces><Surface/>", "unexpected end of document while parsing Surfaces"},
  };
  for (const auto& c : cases) {
    // Cut-off cases are given without the closing tags.
    const bool cut = c.body.find("</Surfaces>") == std::string::npos;
    const auto message = cut ? testing::whole_error("<LandXML>" + c.body) : read_error(c.body);
    EXPECT_EQ(message, c.error) << c.body;
  }
}

// Only Surface elements directly in Surfaces are read, and a self-closing one makes no record.
// Junk is skipped whole, so the Definition inside it leaves surf_type unset.
TEST(Surfaces, PartOfTheSurfaceList) {
  auto doc = read_doc(
      "<Surfaces><Surface name=\"one\"/><Other><Surface name=\"no\"></Surface></Other>"
      "<Surface name=\"two\"><Junk><Definition/></Junk></Surface></Surfaces>");
  ASSERT_EQ(doc.surfaces.size(), 1u);
  EXPECT_EQ(doc.surfaces[0].name, "two");
  EXPECT_EQ(doc.surfaces[0].surf_type, std::nullopt);
}

// A Definition whose surfType is exactly "grid", with attrs on its tag.
std::string grid(std::string_view attrs, std::string_view body) {
  return surface("<Definition surfType=\"grid\" " + std::string(attrs) + ">" + std::string(body) + "</Definition>");
}

// Concatenates one Pnt element per value, in the order given.
std::string pnts(std::initializer_list<const char*> values) {
  std::string out;
  for (const char* v : values) out += std::string("<Pnt>") + v + "</Pnt>";
  return out;
}

// Copies v's bytes into an integer, so the checks compare exact bit patterns, which also tells
// -0.0 from 0.0.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Pnt k sits at row k / cols and column k % cols, with x = originNorthing + row * cellHeight and y
// = originEasting + column * cellWidth. Pnt 5 is row 2, column 1: {540, 110, 6}. Each cell with
// corners a, b = a + 1, c = a + cols and d = c + 1 gives {a, b, d} and {a, d, c}; the first cell
// gives {0, 1, 3} and {0, 3, 2}. Grid points carry no ids.
TEST(Surfaces, GridLattice) {
  auto doc = read_doc(grid("rows=\"3\" cols=\"2\" originEasting=\"100\" originNorthing=\"500\" cellWidth=\"10\" cellHeight=\"20\"",
                           pnts({"1", "2", "3", "4", "5", "6"})));
  const auto& s = doc.surfaces[0];
  EXPECT_EQ(s.points, (std::vector<core::Point3>{{500, 100, 1}, {500, 110, 2}, {520, 100, 3}, {520, 110, 4},
                                                 {540, 100, 5}, {540, 110, 6}}));
  EXPECT_TRUE(s.point_ids.empty());
  EXPECT_EQ(s.faces, (std::vector<Tri>{Tri{{0, 1, 3}}, Tri{{0, 3, 2}}, Tri{{2, 3, 5}}, Tri{{2, 5, 4}}}));
}

TEST(Surfaces, GridCoordinatesAreOneProductThenOneSum) {
  // 3 * 0.3 + 0.2 rounds twice to 1.0999999999999999; a fused multiply-add would round once
  // and give 1.1.
  auto doc = read_doc(grid("rows=\"4\" cols=\"2\" originNorthing=\"0.2\" originEasting=\"1.3\" cellHeight=\"0.3\" cellWidth=\"0.7\"",
                           pnts({"0", "0", "0", "0", "0", "0", "0", "0"})));
  const auto& s = doc.surfaces[0];
  ASSERT_EQ(s.points.size(), 8u);
  // Point 6 is row 3, column 0, so x = 0.2 + 3 * 0.3 as the comment above traces. Point 7 is
  // column 1, so y = 1.3 + 0.7.
  EXPECT_EQ(bits(s.points[6].x), bits(1.0999999999999999));
  EXPECT_NE(bits(s.points[6].x), bits(1.1));
  EXPECT_EQ(bits(s.points[7].y), bits(2.0));
}

// In these cases a lattice appears only when rows times cols equals the Pnt count and there is
// more than one row. A mismatch, a missing cols or a product past 64 bits leaves the definition
// with no points and no error. rows may carry a plus sign and surrounding spaces, and an F with
// i="1" is skipped as in a TIN.
TEST(Surfaces, GridParameters) {
  struct Case {
    std::string body;
    std::size_t points;
    std::size_t faces;
  };
  const Case cases[] = {
      {grid("rows=\"1\" cols=\"2\"", pnts({"1", "2"})), 0, 0},
      {grid("rows=\"3\" cols=\"2\"", pnts({"1", "2", "3", "4", "5"})), 0, 0},
      {grid("rows=\"3\"", pnts({"1", "2", "3"})), 0, 0},
      {grid("rows=\" +2 \" cols=\"2\"", pnts({"1", "2", "3", "4"})), 4, 2},
      {grid("rows=\"4294967296\" cols=\"4294967296\"", pnts({"1"})), 0, 0},  // product beyond 64 bits
      {grid("rows=\"2\" cols=\"2\"", "<Pnts><P id=\"a\">0 0 0</P><P>1 1 1</P></Pnts>" + pnts({"1", "2", "3", "4"})), 6, 2},
      // A grid spelled otherwise is a TIN definition: its Pnt children are skipped.
      {surface("<Definition surfType=\"Grid\" rows=\"2\" cols=\"2\">" + pnts({"1", "2", "3", "4"}) + "</Definition>"), 0, 0},
      {grid("rows=\"2\" cols=\"2\"", "<Faces><F i=\"1\">x</F></Faces>" + pnts({"1", "2", "3", "4"})), 4, 2},
  };
  for (const auto& c : cases) {
    auto doc = read_doc(c.body);
    ASSERT_EQ(doc.surfaces.size(), 1u) << c.body;
    EXPECT_EQ(doc.surfaces[0].points.size(), c.points) << c.body;
    EXPECT_EQ(doc.surfaces[0].faces.size(), c.faces) << c.body;
  }
  // The P points come first, so lattice indices start at 2 and only the two P points have id
  // slots.
  auto mixed = read_doc(cases[5].body);
  EXPECT_EQ(mixed.surfaces[0].point_ids.size(), 2u);
  EXPECT_EQ(mixed.surfaces[0].faces, (std::vector<Tri>{Tri{{2, 3, 5}}, Tri{{2, 5, 4}}}));
}

// With only originX and originY, originY fills x and originX fills y, giving {8, 7, 1}. When
// originEasting and originNorthing are also given, they are used whatever the order of the
// attributes.
TEST(Surfaces, GridOrigins) {
  auto x_only = read_doc(grid("rows=\"2\" cols=\"2\" originX=\"7\" originY=\"8\"", pnts({"1", "2", "3", "4"})));
  EXPECT_EQ(x_only.surfaces[0].points[0], (core::Point3{8, 7, 1}));
  auto both = read_doc(grid("rows=\"2\" cols=\"2\" originX=\"7\" originEasting=\"3\" originNorthing=\"4\" originY=\"8\"",
                            pnts({"1", "2", "3", "4"})));
  EXPECT_EQ(both.surfaces[0].points[0], (core::Point3{4, 3, 1}));
}

// rows and cols are unsigned integers: a minus sign, letters or a value past 64 bits fail, and the
// message keeps the spaces around " x ". originX is parsed even when originEasting is given. An
// empty Pnt reports 0 of 1 values. A grid without rows or cols still checks face references, which
// find no ids.
TEST(Surfaces, GridErrors) {
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {grid("rows=\"2\" cols=\"2\"", "<Pnt></Pnt>"), "expected 1 values in <P>, found 0"},
      {grid("rows=\"-1\"", ""), "invalid number: \"-1\" (invalid digit found in string)"},
      {grid("rows=\" x \"", ""), "invalid number: \" x \" (invalid digit found in string)"},
      {grid("cols=\"18446744073709551616\"", ""), "invalid number: \"18446744073709551616\" (number too large to fit in target type)"},
      {grid("originEasting=\"1\" originX=\"bad\"", ""), "invalid number: \"bad\" (invalid float literal)"},
      {grid("", "<Faces><F>1 2 3</F></Faces>"), "point reference \"1\" in <Faces> could not be resolved"},
      {grid("", "<Pnt>12.5 99</Pnt><Pnt>x</Pnt>"), "invalid number: \"x\" (invalid float literal)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.body), c.error) << c.body;
}

// A block of count indices from base fits when its last index, base + count - 1, is at most 2^32 -
// 1, and a count of zero fits even from 2^32. A count that would overflow 64 bits is refused.
// Every refusal gives the same message, whatever base and count are.
TEST(Surfaces, LatticeIndicesMustFitThirtyTwoBits) {
  struct Case {
    std::uint64_t base;
    std::uint64_t count;
    bool fits;
  };
  constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
  const Case cases[] = {
      {0, k32, true},          // indices 0 .. 2^32 - 1
      {0, k32 + 1, false},
      {10, k32 - 10, true},
      {10, k32 - 9, false},
      {k32, 0, true},
      {k32, 1, false},
      {0, std::numeric_limits<std::uint64_t>::max(), false},
  };
  for (const auto& c : cases) {
    auto r = check_lattice_indices(c.base, c.count);
    EXPECT_EQ(r.has_value(), c.fits) << c.base << " + " << c.count;
    if (!r) {
      EXPECT_EQ(r.error().message(), "expected 4294967295 values in <P>, found 4294967296");
    }
  }
}

TEST(Surfaces, LargeTinKeepsEveryPointAndFace) {
  // Big enough for the arrays to grow through several doublings into huge-page storage.
  constexpr int n = 300;
  std::string pnts;
  std::string faces;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      pnts += "<P id=\"" + std::to_string(r * n + c + 1) + "\">" + std::to_string(r) + " " + std::to_string(c) + " " +
              std::to_string((r + c) % 7) + "</P>";
    }
  }
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      // i is the 1-based id of the point at row r, column c; each face joins it to its right and
      // lower neighbours.
      const int i = r * n + c + 1;
      faces += "<F>" + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + n) + "</F>";
    }
  }
  auto doc = read_doc(surface(tin(pnts, faces)));
  ASSERT_EQ(doc.surfaces.size(), 1u);
  const auto& s = doc.surfaces[0];
  ASSERT_EQ(s.points.size(), std::size_t{n} * n);
  ASSERT_EQ(s.point_ids.size(), std::size_t{n} * n);
  ASSERT_EQ(s.faces.size(), std::size_t{n - 1} * (n - 1));
  // The last point was written with r = c = 299, so its elevation is 598 % 7.
  EXPECT_EQ(s.points[n * n - 1], (core::Point3{n - 1, n - 1, (2 * n - 2) % 7}));
  // Ids are 1-based, so position 12345 holds "12346".
  EXPECT_EQ(s.point_ids[12345], "12346");
  // Samples every 997th face. Each row gives n - 1 faces, so face k belongs to row k / (n - 1),
  // column k % (n - 1), and its expected indices are the zero-based form of i.
  for (std::size_t k = 0; k < s.faces.size(); k += 997) {
    const auto r = static_cast<std::uint32_t>(k / (n - 1));
    const auto c = static_cast<std::uint32_t>(k % (n - 1));
    const std::uint32_t i = r * n + c;
    EXPECT_EQ(s.faces[k], (Tri{{i, i + 1, i + n}})) << k;
  }
}

TEST(Surfaces, ManySmallSurfacesHoldRoomForTheirOwnPointsOnly) {
  // Room taken for every point the rest of the input could hold, for each surface, left one
  // mapping per array behind: 30,000 such surfaces hit the system's limit on mappings.
  std::string body = "<Surfaces>";
  for (int i = 0; i < 2000; ++i) {
    body += "<Surface name=\"s" + std::to_string(i) + "\">" +
            tin("<P id=\"1\">0 0 0</P><P id=\"2\">0 1 0</P><P id=\"3\">1 0 0</P>", "<F>1 2 3</F>") + "</Surface>";
  }
  body += "</Surfaces>";
  const auto doc = read_doc(body);
  ASSERT_EQ(doc.surfaces.size(), 2000u);
  for (const auto& s : doc.surfaces) {
    ASSERT_EQ(s.points.size(), 3u);
    ASSERT_EQ(s.faces, (std::vector<Tri>{Tri{{0, 1, 2}}}));
    // Three points may keep at most 4 slots and one face at most 6, so no surface holds room
    // reserved from the rest of the input.
    ASSERT_LE(s.points.capacity(), 4u) << s.name;
    ASSERT_LE(s.point_ids.capacity(), 4u) << s.name;
    ASSERT_LE(s.faces.capacity(), 6u) << s.name;
  }
}

TEST(Surfaces, LargeSurfacesGiveBackTheRoomTheRestOfTheFileCouldHaveFilled) {
  // From 4,096 points on, a surface's arrays take room for every point the rest of the file
  // could hold; kept by each surface, a file of a few hundred such surfaces ran out of address
  // space. What a surface leaves unused goes back once it is read.
  constexpr int kSurfaces = 12;
  constexpr int kPoints = 4200;
  std::string body = "<Surfaces>";
  for (int i = 0; i < kSurfaces; ++i) {
    std::string pnts;
    for (int p = 0; p < kPoints; ++p) pnts += "<P>0 " + std::to_string(p) + " 0</P>";
    body += "<Surface name=\"s" + std::to_string(i) + "\">" + tin(pnts, "") + "</Surface>";
  }
  body += "</Surfaces>";
  const auto doc = read_doc(body);
  ASSERT_EQ(doc.surfaces.size(), std::size_t{kSurfaces});
  // The last surfaces may keep room within a few times their own text.
  for (int i = 0; i < kSurfaces - 3; ++i) {
    const auto& s = doc.surfaces[i];
    ASSERT_EQ(s.points.size(), std::size_t{kPoints});
    // Capacity may be at most twice the count plus 4,096, which is 12,496 slots for 4,200 points.
    EXPECT_LE(s.points.capacity(), 2u * kPoints + 4096) << s.name;
    EXPECT_LE(s.point_ids.capacity(), 2u * kPoints + 4096) << s.name;
  }
}

TEST(Surfaces, FacesInManyBlocksAndDefinitions) {
  // One face per Faces block, and Definitions one after another in one surface: the faces
  // are all kept, in order, each naming the points of its own Definition.
  std::string body;
  std::vector<Tri> expected;
  // Each Definition adds three points, so definition d's a, b and c resolve to 3d, 3d + 1 and 3d +
  // 2.
  for (std::uint32_t d = 0; d < 3; ++d) {
    body += "<Definition surfType=\"TIN\"><Pnts><P id=\"a\">0 0 0</P><P id=\"b\">0 1 0</P><P id=\"c\">1 0 0</P></Pnts>";
    for (int f = 0; f < 4; ++f) body += "<Faces><F>a b c</F></Faces><Faces><F>c b a</F></Faces>";
    body += "</Definition>";
    for (int f = 0; f < 4; ++f) {
      expected.push_back(Tri{{3 * d, 3 * d + 1, 3 * d + 2}});
      expected.push_back(Tri{{3 * d + 2, 3 * d + 1, 3 * d}});
    }
  }
  const auto doc = read_doc(surface(body));
  ASSERT_EQ(doc.surfaces.size(), 1u);
  EXPECT_EQ(doc.surfaces[0].points.size(), 9u);
  EXPECT_EQ(doc.surfaces[0].faces, expected);
}

TEST(Surfaces, IdTable) {
  // Numbers in and out of order, far beyond the count, with leading zeros, and plain names,
  // each written several times: a lookup always gives the last point with that exact text.
  core::Surface s;
  s.points.resize(7);  // grid points of an earlier definition: indices are offset by 7
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(i));
  for (int i = 0; i < 3000; ++i) keys.push_back(std::string("p").append(std::to_string(i)));
  // Leading zeros, a sign, a leading space, repeats and values past 32 bits must all stay distinct
  // from their plain forms.
  keys.insert(keys.end(), {"4000000000", "999999999", "1000000000", "07", "7", "00", "0", "+1", " 1", "5000000",
                           "5000000", "12", "4000000000"});
  // Two rounds add every key twice, so each lookup must give the second round's index.
  for (int round = 0; round < 2; ++round) {
    for (const auto& k : keys) {
      s.points.push_back({});
      s.point_ids.push_back(k);
    }
  }
  IdTable ids(s);
  std::map<std::string, std::uint32_t> expected;
  for (std::size_t i = 0; i < s.point_ids.size(); ++i) {
    ids.insert(i, *s.point_ids[i]);
    expected[*s.point_ids[i]] = static_cast<std::uint32_t>(i + 7);
  }
  for (const auto& [key, index] : expected) EXPECT_EQ(ids.find(key), index) << key;
  // None of these were inserted: they are one past stored keys, differ from them by a space or a
  // leading zero, or exceed 64 bits.
  for (const char* missing : {"3000", "p3000", "", "007", "1 ", "4000000001", "99999999999999999999"}) {
    EXPECT_EQ(ids.find(missing), std::nullopt) << missing;
  }
}

TEST(Surfaces, IdTableNumberLaterCoveredByTheArray) {
  // "9000" comes before the array may reach it and is hashed; later ids grow the array past
  // 9000 without that id, so the lookup falls back to the hash table.
  core::Surface s;
  s.point_ids.push_back("9000");
  for (int i = 1; i <= 6000; ++i) s.point_ids.push_back(std::to_string(i));
  s.point_ids.push_back("9500");
  s.points.resize(s.point_ids.size());
  IdTable ids(s);
  for (std::size_t i = 0; i < s.point_ids.size(); ++i) ids.insert(i, *s.point_ids[i]);
  EXPECT_EQ(ids.find("9000"), 0u);
  EXPECT_EQ(ids.find("9500"), 6001u);
  EXPECT_EQ(ids.find("6000"), 6000u);
  // 8999 lies in the range the array now covers but was never inserted, so it must give nothing.
  EXPECT_EQ(ids.find("8999"), std::nullopt);
}

}  // namespace
}  // namespace brelo::landxml
