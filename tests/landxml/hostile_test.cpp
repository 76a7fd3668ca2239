// Hostile shapes through the whole document loop, starting from a document that reaches every
// element reader (data/every_reader.xml): each element in turn nested inside itself thousands
// of levels deep, or given a hundred thousand attributes. The document may then read or fail,
// but it must come back, without overflowing the stack and in time linear in its size.
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "landxml/parser.hpp"

namespace brelo::landxml {
namespace {

std::string every_reader() {
  std::ifstream in(BRELO_TEST_DATA "/every_reader.xml", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One element of the fixture: its start tag [open, open_end) and, unless it is self-closing,
// its end tag [close, close_end).
struct Element {
  std::string name;
  std::size_t open = 0, open_end = 0;
  std::size_t close = 0, close_end = 0;
  bool empty = false;
};

// The fixture is plain (no comments, CDATA or '>' inside values), so tags are found by their
// brackets.
std::vector<Element> elements_of(std::string_view text) {
  std::vector<Element> out;
  std::vector<std::size_t> open;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::size_t end = text.find('>', at) + 1;
    const char kind = text[at + 1];
    if (kind == '?' || kind == '!') continue;
    if (kind == '/') {
      out[open.back()].close = at;
      out[open.back()].close_end = end;
      open.pop_back();
      continue;
    }
    Element e;
    e.name = std::string(text.substr(at + 1, text.find_first_of(" />", at + 1) - at - 1));
    e.open = at;
    e.open_end = end;
    e.empty = text[end - 2] == '/';
    if (!e.empty) open.push_back(out.size());
    out.push_back(std::move(e));
  }
  return out;
}

// `e` nested inside itself: its start tag `depth` times, its content once, its end tag
// `depth` times.
std::string nested(std::string_view text, const Element& e, int depth) {
  std::string out(text.substr(0, e.open));
  std::string start(text.substr(e.open, e.open_end - e.open));
  if (e.empty) start.erase(start.size() - 2, 1);
  for (int i = 0; i < depth; ++i) out += start;
  const std::string end = "</" + e.name + ">";
  if (e.empty) {
    for (int i = 0; i < depth; ++i) out += end;
    out += text.substr(e.open_end);
  } else {
    out += text.substr(e.open_end, e.close - e.open_end);
    for (int i = 0; i < depth; ++i) out += end;
    out += text.substr(e.close_end);
  }
  return out;
}

// Runs `f` on a thread with a small stack: recursion whose depth the input decides overflows
// it long before the depths used here, while the readers' own fixed depth fits easily.
template <class F>
void on_small_stack(F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Hostile, FixtureReachesTheReadersAndReads) {
  const std::string text = every_reader();
  auto doc = parse_land_xml_bytes(text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->surfaces.size(), 3u);
  EXPECT_EQ(doc->alignments.size(), 2u);
  EXPECT_EQ(doc->pipe_networks.size(), 3u);
  EXPECT_EQ(doc->parcels.size(), 4u);
  EXPECT_GT(elements_of(text).size(), 250u);
}

// Every element of every reader, nested in itself: a reader that called itself, or the
// reader of its parent, once per level would overflow the small stack.
TEST(Hostile, AnyElementNestedInItselfCostsNoStack) {
  const std::string text = every_reader();
  on_small_stack([&] {
    for (const Element& e : elements_of(text)) {
      SCOPED_TRACE(e.name + " at byte " + std::to_string(e.open));
      (void)parse_land_xml_bytes(nested(text, e, 5000));
    }
  });
}

// Depth costs time in proportion: the first element of each name nested 20,000 levels deep
// (where anything quadratic would take minutes), the root 100,000 levels.
TEST(Hostile, TensOfThousandsOfLevelsOfEachElement) {
  const std::string text = every_reader();
  std::set<std::string> seen;
  for (const Element& e : elements_of(text)) {
    if (!seen.insert(e.name).second) continue;
    SCOPED_TRACE(e.name);
    (void)parse_land_xml_bytes(nested(text, e, e.name == "LandXML" ? 100000 : 20000));
  }
  EXPECT_GT(seen.size(), 120u);
}

// Readers look attributes up by walking the list a fixed number of times per tag, so the cost
// stays linear in the tag: the first element of each name with 20,000 more attributes, the
// root with 100,000.
TEST(Hostile, TensOfThousandsOfAttributesOnEachElement) {
  auto attributes = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"1\"";
    return out;
  };
  const std::string some = attributes(20000);
  const std::string many = attributes(100000);
  const std::string text = every_reader();
  std::set<std::string> seen;
  for (const Element& e : elements_of(text)) {
    if (!seen.insert(e.name).second) continue;
    SCOPED_TRACE(e.name);
    const std::size_t at = e.open + 1 + e.name.size();
    auto doc = parse_land_xml_bytes(text.substr(0, at) + (e.name == "LandXML" ? many : some) +
                                    text.substr(at));
    // Attributes no reader knows change nothing: the document reads as before.
    EXPECT_TRUE(doc) << doc.error().message();
  }
}

}  // namespace
}  // namespace brelo::landxml
