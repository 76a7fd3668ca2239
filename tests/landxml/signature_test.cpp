// Capture of the Signature subtree as XML text.
#include <gtest/gtest.h>

#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;

// Runs the whole document reader over body and returns only its signature field, which is absent
// when no Signature was kept.
std::optional<std::string> captured(std::string_view body) { return read_doc(body).signature; }

// The captured text drops whitespace-only text and trims text. It re-escapes > as &gt;, ' as
// &apos; and " as &quot;, drops an unknown entity, and turns character references and text line
// ends into raw characters or \n. CDATA and comments are copied as is, spacing inside tags is kept
// except before the > of an end tag, and processing instructions are left out. A nested Signature
// stays inside the capture.
TEST(Signature, Capture) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n  <SignedInfo>\n    <x/>\n  </SignedInfo>\n</Signature>",
       "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><x/></SignedInfo></Signature>"},
      {"<Signature><V>  one &amp; two  </V></Signature>", "<Signature><V>one &amp; two</V></Signature>"},
      {"<Signature><V>&lt;&#62;'\"&bogus;</V></Signature>", "<Signature><V>&lt;&gt;&apos;&quot;</V></Signature>"},
      {"<Signature><V>a&#13;b&#9;c</V></Signature>", "<Signature><V>a\rb\tc</V></Signature>"},
      {"<Signature><V>a\r\nb\rc</V><![CDATA[x\r\n<&]]><!-- c\r\n & --></Signature>",
       "<Signature><V>a\nb\nc</V><![CDATA[x\r\n<&]]><!-- c\r\n & --></Signature>"},
      {"<Signature a = 'q' ><E b=\"1\" /><F ></F ></Signature >", "<Signature a = 'q' ><E b=\"1\" /><F ></F></Signature>"},
      {"<ds:Signature><Object><ds:Signature>in</ds:Signature><Signature/></Object><?pi x?></ds:Signature>",
       "<ds:Signature><Object><ds:Signature>in</ds:Signature><Signature/></Object></ds:Signature>"},
  };
  for (const auto& c : cases) EXPECT_EQ(captured(c.source), c.text) << c.source;
}

// A later Signature with content replaces the stored text; a self-closing one leaves it unchanged.
TEST(Signature, LastOneWinsAndSelfClosingLeavesIt) {
  EXPECT_EQ(captured("<Signature>1</Signature><Signature>2</Signature><Signature/>"), "<Signature>2</Signature>");
}

TEST(Signature, Errors) {
  // A cut-off capture is named after Signature, not the inner element a.
  EXPECT_EQ(testing::whole_error("<LandXML><Signature><a>"), "unexpected end of document while parsing Signature");
  // Tag bytes are copied raw; the whole capture must still be UTF-8.
  EXPECT_EQ(testing::read_error("<Signature><V a=\"\xFF\"/></Signature>"),
            "invalid number: \"\" (invalid utf-8 sequence of 1 bytes from index 17)");
}

}  // namespace
}  // namespace brelo::landxml
