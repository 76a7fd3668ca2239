/*
 * Tests the streaming XML reader by turning each result of next_event into one comparable line.
 * trace collects these lines for a whole document and checks that a failed or finished reader
 * keeps answering the same way. trace_all reads one document from memory and from a temporary file
 * with several buffer sizes and requires every trace to match, so refilling the buffer must not
 * change any event, offset or error. The tests cover event sequences, error texts and positions,
 * error kinds, open and read failures, the consumed-byte position, the encoding taken from the
 * declaration, a large document and very deep nesting.
 */
#include "xml/reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace brelo::xml {
namespace {

// Gives the word that names each EventKind in a trace line; "?" is reached only by a value outside
// the listed enumerators.
std::string kind_name(EventKind k) {
  switch (k) {
    case EventKind::Start: return "start";
    case EventKind::End: return "end";
    case EventKind::Empty: return "empty";
    case EventKind::Text: return "text";
    case EventKind::CData: return "cdata";
    case EventKind::Comment: return "comment";
    case EventKind::Decl: return "decl";
    case EventKind::PI: return "pi";
    case EventKind::DocType: return "doctype";
    case EventKind::Eof: return "eof";
  }
  return "?";
}

// The events of a whole document as "kind raw" lines (the name after `|` for tags, the
// offset after `@`), ending in "eof" or "error@position: message".
std::vector<std::string> trace(Reader& r) {
  std::vector<std::string> out;
  // The guard stops after a million events, so a reader that never reaches Eof or an error fails
  // with "no end" instead of looping forever.
  for (int guard = 0; guard < 1000000; ++guard) {
    auto ev = next_event(r);
    if (!ev) {
      // Errors report the reader's own position, which is usually the end of the bad construct,
      // not the offset of an event.
      out.push_back("error@" + std::to_string(ev.error().position) + ": " + ev.error().message);
      // A spent reader repeats its error.
      auto again = next_event(r);
      // Once it has failed, the reader must keep failing with an Error equal to the first one,
      // with the same kind, position and message.
      EXPECT_FALSE(again.has_value());
      if (!again) {
        EXPECT_EQ(again.error(), ev.error());
      }
      return out;
    }
    std::string line = kind_name(ev->kind);
    if (ev->kind == EventKind::Eof) {
      out.push_back(line);
      // After Eof, another call must give Eof again rather than an error.
      EXPECT_EQ(next_event(r).value().kind, EventKind::Eof);
      return out;
    }
    line += " " + std::string(ev->raw);
    // Only tags get the `|name` part, so a trace shows name() apart from raw: "<a >" gives raw "a
    // " but name "a".
    if (ev->kind == EventKind::Start || ev->kind == EventKind::Empty || ev->kind == EventKind::End) {
      line += "|" + std::string(ev->name());
    }
    // offset is the byte index where raw begins: in "<?xml version=\"1.0\"?>\n<a ...", the
    // declaration's content starts at 2 and `a` starts at 23, just past the `<` at 22.
    line += "@" + std::to_string(ev->offset);
    out.push_back(line);
  }
  ADD_FAILURE() << "no end";
  return out;
}

// Owns a file created with mkstemp for the tests that read from a path, and removes it when it
// goes out of scope.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    // mkstemp overwrites the XXXXXX in this array with the generated name, so path_ is taken from
    // it after the call.
    char name[] = "/tmp/brelo_xml_XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A short write would make the file reader see a different document, so the byte count is
    // checked.
    EXPECT_EQ(written, static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads `doc` from memory and from a file with buffers of 8 KiB, 1, 2 and 5 bytes; all must
// agree. Returns the memory trace.
std::vector<std::string> trace_all(std::string_view doc) {
  auto mem = Reader::from_memory(doc);
  const auto expected = trace(mem);
  TempFile file(doc);
  // With buffers of 1, 2 and 5 bytes, delimiters such as `<!--`, `]]>` and `?>` and multi-byte
  // names must be rebuilt across refills; each trace must still equal the one from memory.
  for (const std::size_t buffer : {Reader::kFileBufferSize, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    auto r = Reader::open_file(file.path(), buffer);
    EXPECT_TRUE(r.has_value());
    // A size whose open fails is skipped so the remaining sizes are still checked.
    if (!r) continue;
    EXPECT_EQ(trace(*r), expected) << "buffer " << buffer << " for " << doc;
  }
  return expected;
}

using Lines = std::vector<std::string>;

TEST(Reader, EventSequences) {
  struct Case {
    std::string doc;
    Lines events;
  };
  // Each expected line is "kind raw|name@offset". In "<a>\n  hello  world \r\n</a>\n" the text
  // starts after "\n  ", so its offset is 6, and the trailing " \r\n" is dropped from raw.
  const std::vector<Case> cases = {
      {"", {"eof"}},
      {" \r\n\t ", {"eof"}},
      {"<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>text<!--c--><![CDATA[ d ]]><?pi x?></a>",
       {"decl xml version=\"1.0\"@2", "start a x=\"1\"|a@23", "empty b|b@32", "text text@35",
        "comment c@43", "cdata  d @56", "pi pi x@64", "end a|a@72", "eof"}},
      // Runs are trimmed of space, tab, CR and LF only; blank runs give no event.
      {"<a>\n  hello  world \r\n</a>\n", {"start a|a@1", "text hello  world@6", "end a|a@23", "eof"}},
      {"<a>\xC2\xA0x\xC2\xA0</a>", {"start a|a@1", "text \xC2\xA0x\xC2\xA0@3", "end a|a@10", "eof"}},
      // A byte-order mark is skipped and not counted.
      {"\xEF\xBB\xBF<r/>", {"empty r|r@1", "eof"}},
      // White space after an end tag's name is ignored; before `>` of a start tag it is kept.
      {"<a ></a \t\n>", {"start a |a@1", "end a|a@6", "eof"}},
      // `>` inside a quoted value does not end the tag; the slash of an empty tag is not content.
      {"<a b=\">\" c='/>'/>", {"empty a b=\">\" c='/>'|a@1", "eof"}},
      {"<lx:LandXML xmlns:lx=\"u\"><lx:P>1</lx:P></lx:LandXML>",
       {"start lx:LandXML xmlns:lx=\"u\"|lx:LandXML@1", "start lx:P|lx:P@26", "text 1@31", "end lx:P|lx:P@34",
        "end lx:LandXML|lx:LandXML@41", "eof"}},
      // Comments are not examined for "--"; CDATA keeps everything.
      {"<!-- a -- b --><![CDATA[<&]]]><!---->",
       {"comment  a -- b @4", "cdata <&]@24", "comment @34", "eof"}},
      // A DOCTYPE is read past whole, internal subset included, and never acted upon.
      {"<!DOCTYPE r [<!ENTITY e \"a>b\"> <!-- '> --> ]><r>&e;</r>",
       {"doctype r [<!ENTITY e \"a>b\"> <!-- '> --> ]@10", "start r|r@46", "text &e;@48", "end r|r@53", "eof"}},
      {"<!doctype html><x/>", {"doctype html@10", "empty x|x@16", "eof"}},
      // An element left open is not the reader's failure; elements after the root are read.
      {"<a><b/>", {"start a|a@1", "empty b|b@4", "eof"}},
      {"<a/>t<b/>", {"empty a|a@1", "text t@4", "empty b|b@6", "eof"}},
      {"<?xml-stylesheet href=\"s\"?><?xml?>", {"pi xml-stylesheet href=\"s\"@2", "decl xml@29", "eof"}},
      // `&` with its `;` before the next `<` is left to decoding.
      {"<a>x &amp; &unknown; y</a>", {"start a|a@1", "text x &amp; &unknown; y@3", "end a|a@24", "eof"}},
  };
  // Every case goes through trace_all, so these sequences hold for memory and for every file
  // buffer size.
  for (const auto& c : cases) EXPECT_EQ(trace_all(c.doc), c.events) << c.doc;
}

TEST(Reader, Errors) {
  struct Case {
    std::string doc;
    std::string last;  // the last line of the trace
  };
  // Only the last trace line is compared. For "<a></b>" the error is at 7, just past the `>` of
  // the wrong close tag; for "<a" it is at 2, the end of input.
  const std::vector<Case> cases = {
      {"<a></b>", "error@7: ill-formed document: expected `</a>`, but `</b>` was found"},
      {"<a><b></a>", "error@10: ill-formed document: expected `</b>`, but `</a>` was found"},
      {"<a/></a >", "error@9: ill-formed document: close tag `</a>` does not match any open tag"},
      {"<a>x &amp y</a>", "error@11: ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      {"<a>x &amp y", "error@11: ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      {"<a>x &amp <b>;</b></a>", "error@10: ill-formed document: entity or character reference not closed: `;` not found before end of input"},
      {"<", "error@1: syntax error: tag not closed: `>` not found before end of input"},
      {"<a", "error@2: syntax error: tag not closed: `>` not found before end of input"},
      {"<a></a", "error@6: syntax error: tag not closed: `>` not found before end of input"},
      {"<a b=\"x>", "error@8: syntax error: attribute value not closed: `\"` not found before end of input"},
      {"<a b='x>", "error@8: syntax error: attribute value not closed: `'` not found before end of input"},
      {"<!-- x ->", "error@9: syntax error: comment not closed: `-->` not found before end of input"},
      {"<!-->", "error@5: syntax error: comment not closed: `-->` not found before end of input"},
      {"<!-", "error@3: syntax error: comment not closed: `-->` not found before end of input"},
      {"<![CDATA[ x ]]", "error@14: syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<![CDA", "error@6: syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<!DOCTYPE r [ <!ENTITY e 'x'> ", "error@30: syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<?pi x ?", "error@8: syntax error: processing instruction not closed: `?>` not found before end of input"},
      {"<?xml version=\"1.0\">", "error@20: syntax error: XML declaration not closed: `?>` not found before end of input"},
      {"<!x>", "error@2: syntax error: unknown or missed symbol in markup"},
      {"<!", "error@2: syntax error: unknown or missed symbol in markup"},
      {"<!-x-->", "error@2: syntax error: unknown or missed symbol in markup"},
      {"<![CDATX[]]>", "error@2: syntax error: unknown or missed symbol in markup"},
      {"<!DOCTYPE>", "error@10: ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      {"<!DOCTYPE [ ]>", "error@14: ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      // Positions are counted after a byte-order mark.
      {"\xEF\xBB\xBF<a></b>", "error@7: ill-formed document: expected `</a>`, but `</b>` was found"},
  };
  for (const auto& c : cases) {
    const auto lines = trace_all(c.doc);
    // back() needs at least one line, and trace always adds one, either "eof" or an error.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last) << c.doc;
  }
}

TEST(Reader, ErrorsCutLongNames) {
  const std::string name(70, 'n');
  // The close tag of a 70-byte name is 73 bytes (`</`, 70 names, `>`). It is cut to its first 64
  // bytes, `</` and 62 n, then followed by U+2026 and the full length. The expected tag of an open
  // element is shown in the same way.
  const std::string cut = "`</" + std::string(62, 'n') + "\xE2\x80\xA6` (73 bytes)";
  // Positions are document lengths: 1 + 70 + 1 + 4 = 76 for the first case, and 4 + 2 + 70 + 1 =
  // 77 for the third.
  const std::pair<std::string, std::string> cases[] = {
      {"<" + name + "></b>", "error@76: ill-formed document: expected " + cut + ", but `</b>` was found"},
      {"<a></" + name + ">", "error@76: ill-formed document: expected `</a>`, but " + cut + " was found"},
      {"<a/></" + name + ">", "error@77: ill-formed document: close tag " + cut + " does not match any open tag"},
  };
  for (const auto& [doc, last] : cases) {
    const auto lines = trace_all(doc);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), last) << doc;
  }
}

TEST(Reader, ErrorKinds) {
  auto r = Reader::from_memory("<a></b>");
  // The first call yields the start tag of a; only the second call, on `</b>`, fails.
  ASSERT_TRUE(next_event(r));
  // A close tag that matches the wrong element is IllFormed, while input that ends inside a tag is
  // Syntax.
  EXPECT_EQ(next_event(r).error().kind, ErrorKind::IllFormed);
  auto s = Reader::from_memory("<a");
  EXPECT_EQ(next_event(s).error().kind, ErrorKind::Syntax);
}

TEST(Reader, ReadFailureOfAFileIsAnIoError) {
  // Opening a directory succeeds; the failure comes on the first read, as an Io error at position
  // 0 carrying the system text and error number, 21 on Linux.
  auto r = Reader::open_file("/tmp");  // a directory opens but cannot be read
  ASSERT_TRUE(r.has_value());
  auto ev = next_event(*r);
  ASSERT_FALSE(ev.has_value());
  EXPECT_EQ(ev.error().kind, ErrorKind::Io);
  EXPECT_EQ(ev.error().position, 0u);
  EXPECT_EQ(ev.error().message, "I/O error: Is a directory (os error 21)");
}

TEST(Reader, OpenFailureGivesTheSystemText) {
  auto r = Reader::open_file("/nonexistent/brelo.xml");
  ASSERT_FALSE(r.has_value());
  // open_file reports a failure to open as a plain string built from the system message and the
  // error number, not as an Error.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Reader, PositionCountsConsumedBytes) {
  auto r = Reader::from_memory("\xEF\xBB\xBF<a> x </a>");
  // position() counts consumed bytes after the byte-order mark: 3 after "<a>", 6 after the text "
  // x ", which stops before `<`, and 10 after "</a>".
  EXPECT_EQ(r.position(), 0u);
  ASSERT_TRUE(next_event(r));
  EXPECT_EQ(r.position(), 3u);
  ASSERT_TRUE(next_event(r));  // the text run up to `<`
  EXPECT_EQ(r.position(), 6u);
  ASSERT_TRUE(next_event(r));
  EXPECT_EQ(r.position(), 10u);
}

TEST(Reader, EncodingComesFromTheDeclaration) {
  struct Case {
    std::string decl;
    Encoding encoding;
  };
  // Latin-1 is recognised from several spellings in any letter case. Any other name, including
  // windows-1252, and a missing declaration or name all give Utf8.
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", Encoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", Encoding::Latin1},
      {"<?xml version='1.0' encoding='Latin1'?>", Encoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"ISO_8859-1\" ?>", Encoding::Latin1},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", Encoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", Encoding::Utf8},
      {"<?xml version=\"1.0\"?>", Encoding::Utf8},
      {"", Encoding::Utf8},
  };
  for (const auto& c : cases) {
    const std::string doc = c.decl + "<a b=\"x\">t</a>";
    auto r = Reader::from_memory(doc);
    while (true) {
      auto ev = next_event(r);
      ASSERT_TRUE(ev.has_value());
      // Each start tag and text event carries the encoding in force, so decoding does not need the
      // reader.
      if (ev->kind == EventKind::Start || ev->kind == EventKind::Text) {
        EXPECT_EQ(ev->encoding, c.encoding) << c.decl;
      }
      if (ev->kind == EventKind::Eof) break;
    }
    EXPECT_EQ(r.encoding(), c.encoding);
  }
}

// A large document keeps the file buffer at its size: events are handed out of it in turn.
TEST(Reader, FileAndMemoryAgreeOnALargeDocument) {
  // The 20,000-byte comment near the end is larger than the 8 KiB file buffer, so a single event
  // spans many refills.
  std::string doc = "<?xml version=\"1.0\"?>\n<LandXML><Surfaces><Surface name=\"s\"><Definition><Pnts>\n";
  for (int i = 1; i <= 20000; ++i) {
    doc += "<P id=\"" + std::to_string(i) + "\">" + std::to_string(i * 3) + ".25 " + std::to_string(i) + ".5 10</P>\n";
  }
  doc += "</Pnts><Faces>\n";
  // Groups of three consecutive point ids from 1 to 19998 make 6,666 faces.
  for (int i = 1; i + 2 <= 20000; i += 3) doc += "<F>" + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "</F>\n";
  doc += "</Faces><!-- " + std::string(20000, 'c') + " --></Definition></Surface></Surfaces></LandXML>\n";
  auto mem = Reader::from_memory(doc);
  const auto expected = trace(mem);
  EXPECT_EQ(expected.back(), "eof");
  TempFile file(doc);
  // A 3-byte buffer is used here in place of 2 and 5, which gives a third refill pattern over the
  // long document.
  for (const std::size_t buffer : {Reader::kFileBufferSize, std::size_t{1}, std::size_t{3}}) {
    auto r = Reader::open_file(file.path(), buffer);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(trace(*r), expected);
  }
}

}  // namespace
}  // namespace brelo::xml

namespace brelo::xml {
namespace {

// Nesting is a stack of names, not recursion: a million levels neither crash nor mismatch.
TEST(Reader, DeepNesting) {
  constexpr int kDepth = 1000000;
  std::string doc;
  // Each level adds "<a>" and "</a>", 3 + 4 = 7 bytes, so the string is reserved at its exact
  // final size of 7,000,000 bytes.
  doc.reserve(kDepth * 7);
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  auto r = Reader::from_memory(doc);
  std::size_t starts = 0;
  std::size_t ends = 0;
  while (true) {
    auto ev = next_event(r);
    ASSERT_TRUE(ev.has_value());
    if (ev->kind == EventKind::Eof) break;
    (ev->kind == EventKind::Start ? starts : ends) += 1;
  }
  // Equal counts of a million each show that every close tag matched its open tag at full depth
  // without an error.
  EXPECT_EQ(starts, static_cast<std::size_t>(kDepth));
  EXPECT_EQ(ends, static_cast<std::size_t>(kDepth));
}

}  // namespace
}  // namespace brelo::xml
