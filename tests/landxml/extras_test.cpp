// Volumes, channels, amendments and the symbol, material and texture-image tables.
#include <gtest/gtest.h>

#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;

// The five records are: two identical V1s, both kept; outer; inner, a Volume nested in a Volume
// and kept after its parent; and the record from the last Volumes. The Volume inside Other is
// skipped, and the empty Volumes adds none. A fillFactor of Infinity is dropped, leaving nullopt.
TEST(Volumes, Records) {
  auto doc = read_doc(
      "<Volumes><Volume name=\"V1\" cutVolume=\"12.5\"/><Volume name=\"V1\" cutVolume=\"12.5\"></Volume>"
      "<Volume name=\"outer\" fillFactor=\" Infinity \"><Volume name=\"inner\"/><Other><Volume/></Other></Volume></Volumes>"
      "<Volumes/><Volumes><Volume volumeType=\"t\" existingSurfaceRef=\"e\" proposedSurfaceRef=\"p\" cutFactor=\"1\" "
      "fillFactor=\"2\" fillVolume=\"3\" netVolume=\"-4\" desc=\"d\"/></Volumes>");
  ASSERT_EQ(doc.volumes.size(), 5u);
  core::VolumeCalc v1;
  v1.name = "V1";
  v1.cut_volume = 12.5;
  EXPECT_EQ(doc.volumes[0], v1);
  EXPECT_EQ(doc.volumes[1], v1);
  EXPECT_EQ(doc.volumes[2].name, "outer");
  EXPECT_EQ(doc.volumes[2].fill_factor, std::nullopt);
  EXPECT_EQ(doc.volumes[3].name, "inner");
  EXPECT_EQ(doc.volumes[4].net_volume, -4.0);
  // An empty netVolume is refused rather than left unset.
  EXPECT_EQ(read_error("<Volumes><Volume netVolume=\"\"/></Volumes>"),
            "invalid number: \"\" (cannot parse float from empty string)");
  EXPECT_EQ(testing::whole_error("<LandXML><Volumes><Volume>"), "unexpected end of document while parsing Volumes");
}

// timeStamp is kept as text without parsing. An Amendment nested in another is kept; one inside
// Note is not.
TEST(Amendments, Records) {
  auto doc = read_doc(
      "<Amendments><Amendment name=\"a\" timeStamp=\"yesterday\" by=\"me\" amendmentType=\"t\"><Amendment name=\"b\"/>"
      "<Note><Amendment/></Note></Amendment></Amendments>");
  ASSERT_EQ(doc.amendments.size(), 2u);
  EXPECT_EQ(doc.amendments[0].time_stamp, "yesterday");
  EXPECT_EQ(doc.amendments[1].name, "b");
  EXPECT_EQ(testing::whole_error("<LandXML><Amendments>"), "unexpected end of document while parsing Amendments");
}

// The document's pntFormat xyz swaps the first two numbers of Start and End. A second End replaces
// the first, so 7 8 9 is stored as {8, 7, 9}, and other children such as Note are skipped.
TEST(Channels, Records) {
  auto doc = read_doc(
      "<Channels><Channel name=\"c\" channelType=\"t\"><ChannelLink name=\"l\" refStart=\"a\" refEnd=\"b\" manningN=\"0.013\" "
      "slope=\"0.01\" length=\"3\"><Start>1 2 3</Start><End>4 5 6</End><End>7 8 9</End><Note>x</Note></ChannelLink>"
      "<ChannelLink/><ChannelLink><Start> </Start></ChannelLink></Channel><Channel/></Channels>"
      "<Channels><Channel><Other><ChannelLink/></Other></Channel></Channels>",
      "pntFormat=\"xyz\"");
  // Three Channel elements give two records, and the three ChannelLinks in the first give two
  // links; a ChannelLink under Other is not read.
  ASSERT_EQ(doc.channels.size(), 2u);
  const auto& c = doc.channels[0];
  EXPECT_EQ(c.channel_type, "t");
  ASSERT_EQ(c.links.size(), 2u);
  EXPECT_EQ(c.links[0].manning_n, 0.013);
  EXPECT_EQ(c.links[0].length, 3.0);
  EXPECT_EQ(c.links[0].start, (core::Point3{2, 1, 3}));
  EXPECT_EQ(c.links[0].end, (core::Point3{8, 7, 9}));
  EXPECT_EQ(c.links[1], core::ChannelLink{});
  EXPECT_EQ(doc.channels[1].name, "");
  EXPECT_TRUE(doc.channels[1].links.empty());

  // Start and End use the same three-number reader as points, so its message names <P>.
  EXPECT_EQ(read_error("<Channels><Channel><ChannelLink><Start>1 2 3 4</Start></ChannelLink></Channel></Channels>"),
            "expected 3 values in <P>, found 4");
  // Each cut input names the innermost element still open when the text ends.
  const std::pair<const char*, const char*> cut[] = {
      {"<Channels>", "Channels"},
      {"<Channels><Channel>", "Channel"},
      {"<Channels><Channel><ChannelLink>", "ChannelLink"},
      {"<Channels><Channel><ChannelLink><End>1", "End"},
  };
  for (const auto& [body, element] : cut) {
    EXPECT_EQ(testing::whole_error(std::string("<LandXML>") + body),
              std::string("unexpected end of document while parsing ") + element);
  }
}

// A Material without an index takes one past the largest index so far in its table: 0, then 5
// given, then 6, then 2 given, then 7, since 6 is still the largest. A new table starts again at
// 0, and after 4294967295 the next index stays there rather than wrapping.
TEST(Tables, MaterialIndices) {
  auto doc = read_doc(
      "<MaterialTable><Material/><Material index=\"5\"/><Material/><Material index=\"2\"/><Material name=\"m\"><Child/></Material>"
      "</MaterialTable><MaterialTable><Material/></MaterialTable>"
      "<MaterialTable><Material index=\"4294967295\"/><Material/><Material/></MaterialTable>");
  std::vector<std::uint32_t> indices;
  for (const auto& m : doc.materials) indices.push_back(m.index);
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 5, 6, 2, 7, 0, 4294967295u, 4294967295u, 4294967295u}));
  EXPECT_EQ(doc.materials[4].name, "m");
  EXPECT_EQ(doc.materials[0].name, std::nullopt);
}

// color stays as text, symbolYScale inf is dropped, and a negative index is refused.
TEST(Tables, MaterialAttributes) {
  auto doc = read_doc(
      "<MaterialTable><Material name=\"n\" desc=\"d\" color=\"255,0,0\" textureImageRef=\"t\" textureImageScale=\"2\" "
      "symbolRef=\"s\" symbolRotation=\"0.5\" symbolXScale=\"1\" symbolYScale=\"inf\" symbolZScale=\"3\"/></MaterialTable>");
  ASSERT_EQ(doc.materials.size(), 1u);
  const auto& m = doc.materials[0];
  EXPECT_EQ(m.color, "255,0,0");
  EXPECT_EQ(m.texture_image_scale, 2.0);
  EXPECT_EQ(m.symbol_rotation, 0.5);
  EXPECT_EQ(m.symbol_y_scale, std::nullopt);
  EXPECT_EQ(m.symbol_z_scale, 3.0);
  EXPECT_EQ(read_error("<MaterialTable><Material index=\"-1\"/></MaterialTable>"),
            "invalid number: \"-1\" (invalid digit found in string)");
}

// Hex strings lose all whitespace, including the no-break space, but other characters are kept as
// written, so zz stays. A later SymbolHexString replaces an earlier one. An empty element gives an
// empty string, while a self-closing one leaves none. CDATA joins the text, and a TextureHexString
// under Other is not read.
TEST(Tables, SymbolsAndTextures) {
  auto doc = read_doc(
      "<SymbolTable><Symbol name=\"s\" type=\"t\"><SymbolHexString>\n  0A 1b\n\tzz\u00A0ff </SymbolHexString></Symbol>"
      "<Symbol><SymbolHexString>11</SymbolHexString><SymbolHexString>22</SymbolHexString></Symbol>"
      "<Symbol><SymbolHexString></SymbolHexString></Symbol><Symbol><SymbolHexString/></Symbol><Symbol desc=\"d\"/>"
      "</SymbolTable>"
      "<TextureImageTable><TextureImage name=\"i\" mimeType=\"image/png\" width=\"4\" height=\"2\"/>"
      "<TextureImage><TextureHexString>AB <![CDATA[CD]]></TextureHexString><Other><TextureHexString>no</TextureHexString></Other>"
      "</TextureImage></TextureImageTable>");
  ASSERT_EQ(doc.symbols.size(), 5u);
  EXPECT_EQ(doc.symbols[0].symbol_type, "t");
  EXPECT_EQ(doc.symbols[0].hex_string, "0A1bzzff");
  EXPECT_EQ(doc.symbols[1].hex_string, "22");
  EXPECT_EQ(doc.symbols[2].hex_string, "");
  EXPECT_EQ(doc.symbols[3].hex_string, std::nullopt);
  EXPECT_EQ(doc.symbols[4].name, "");
  ASSERT_EQ(doc.texture_images.size(), 2u);
  EXPECT_EQ(doc.texture_images[0].width, 4u);
  EXPECT_EQ(doc.texture_images[0].height, 2u);
  EXPECT_EQ(doc.texture_images[0].hex_string, std::nullopt);
  EXPECT_EQ(doc.texture_images[1].hex_string, "ABCD");

  // Each cut input names the innermost table or row still open.
  const std::pair<const char*, const char*> cut[] = {
      {"<SymbolTable>", "SymbolTable"},
      {"<SymbolTable><Symbol>", "Symbol"},
      {"<TextureImageTable><TextureImage>", "TextureImage"},
      {"<TextureImageTable>", "TextureImageTable"},
      {"<MaterialTable>", "MaterialTable"},
  };
  for (const auto& [body, element] : cut) {
    EXPECT_EQ(testing::whole_error(std::string("<LandXML>") + body),
              std::string("unexpected end of document while parsing ") + element);
  }
}

}  // namespace
}  // namespace brelo::landxml
