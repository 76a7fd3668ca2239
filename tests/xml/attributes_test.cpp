#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "xml/reader.hpp"

namespace brelo::xml {
namespace {

// "key=value@position" per attribute, then "end" or the error text.
std::vector<std::string> walk(std::string_view content) {
  std::size_t name_len = 0;
  while (name_len < content.size() && content[name_len] != ' ' && content[name_len] != '\t') ++name_len;
  AttrWalker attrs(content, name_len, Encoding::Utf8);
  std::vector<std::string> out;
  while (true) {
    auto a = attrs.next();
    if (!a) {
      EXPECT_EQ(a.error().kind, ErrorKind::Attr);
      out.push_back(a.error().message);
      EXPECT_FALSE(attrs.next().value().has_value());  // a failed walk is over
      return out;
    }
    if (!*a) {
      out.push_back("end");
      return out;
    }
    out.push_back(std::string((*a)->key) + "=" + std::string((*a)->value) + "@" + std::to_string((*a)->position));
  }
}

using Lines = std::vector<std::string>;

TEST(Attributes, WalkAndErrors) {
  struct Case {
    std::string content;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"a", {"end"}},
      {"a ", {"end"}},
      {"a b=\"1\" c='2'", {"b=1@2", "c=2@8", "end"}},
      {"a\tb = \"x y\"\n lx:c=\"&amp;\" ", {"b=x y@2", "lx:c=&amp;@13", "end"}},
      {"a b=\"1\"c=\"2\"", {"b=1@2", "c=2@7", "end"}},
      {"a b=\"\"", {"b=@2", "end"}},
      // Positions: just past the key; just past `=` and its blanks; the first byte of the value;
      // the opening quote; the first byte of each repeated key.
      {"a b", {"position 3: attribute key must be directly followed by `=` or space"}},
      {"a b c=\"1\"", {"position 3: attribute key must be directly followed by `=` or space"}},
      {"a b\"1\"", {"position 6: attribute key must be directly followed by `=` or space"}},
      {"a b=", {"position 4: `=` must be followed by an attribute value"}},
      {"a b=  ", {"position 6: `=` must be followed by an attribute value"}},
      {"a b=1", {"position 4: attribute value must be enclosed in `\"` or `'`"}},
      {"a b= x\"1\"", {"position 5: attribute value must be enclosed in `\"` or `'`"}},
      {"a b=\"1", {"position 4: missing closing quote `\"` in attribute value"}},
      {"a b='1\"", {"position 4: missing closing quote `'` in attribute value"}},
      {"a b=\"1\" b='2'", {"b=1@2", "position 8: duplicated attribute, previous declaration at position 2"}},
      // Keys are compared whole: a prefix makes a different key.
      {"a b=\"1\" x:b=\"2\"", {"b=1@2", "x:b=2@8", "end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.content), c.expected) << c.content;
}

TEST(Attributes, RepeatsAreFoundAmongVeryManyKeys) {
  // 100,000 keys: a walk that compared each key with every earlier one would take ~5e9 steps.
  std::string content = "t";
  for (int i = 0; i < 100000; ++i) content += " k" + std::to_string(i) + "=\"v\"";
  const std::size_t first = content.find(" k99=") + 1;
  const std::size_t repeat = content.size() + 1;
  content += " k99=\"again\"";
  AttrWalker attrs(content, 1, Encoding::Utf8);
  std::size_t count = 0;
  while (true) {
    auto a = attrs.next();
    if (!a) {
      EXPECT_EQ(a.error().message, "position " + std::to_string(repeat) + ": duplicated attribute, previous declaration at position " +
                                       std::to_string(first));
      break;
    }
    ASSERT_TRUE(a->has_value());
    ++count;
  }
  EXPECT_EQ(count, 100000u);
}

TEST(Attributes, LocalNames) {
  EXPECT_EQ(local_name("lx:Surface"), "Surface");
  EXPECT_EQ(local_name("Surface"), "Surface");
  EXPECT_EQ(local_name("a:b:c"), "b:c");
  EXPECT_EQ(local_name(":x"), "x");
  Attribute a{"xmlns:name", "", 0, Encoding::Utf8};
  EXPECT_EQ(a.local_name(), "name");
}

TEST(Attributes, OfAnEventFromTheReader) {
  auto r = Reader::from_memory("<lx:P a=\"1\" lx:b=\"2\"/>");
  auto ev = next_event(r);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->kind, EventKind::Empty);
  EXPECT_EQ(ev->local_name(), "P");
  auto attrs = ev->attributes();
  auto a = attrs.next();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->key, "a");
  EXPECT_EQ((*a)->position, 5u);
  a = attrs.next();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->local_name(), "b");
  EXPECT_EQ((*a)->value, "2");
}

// What a walk from the first attribute finds for `name`: "key=value@position", "none" or the
// error text.
std::string walked(std::string_view content, std::size_t name_len, std::string_view name) {
  AttrWalker attrs(content, name_len, Encoding::Utf8);
  while (true) {
    auto a = attrs.next();
    if (!a) return a.error().message;
    if (!*a) return "none";
    if ((*a)->local_name() == name) {
      return std::string((*a)->key) + "=" + std::string((*a)->value) + "@" + std::to_string((*a)->position);
    }
  }
}

std::string found(const Event& tag, std::string_view name) {
  auto a = find_attribute(tag, name);
  if (!a) return a.error().message;
  if (!*a) return "none";
  return std::string((*a)->key) + "=" + std::string((*a)->value) + "@" + std::to_string((*a)->position);
}

TEST(Attributes, FindInATagOfManyAttributesAgreesWithAWalk) {
  // Enough attributes before and after each case that the reader's table serves the look-ups.
  std::string before;
  std::string after;
  for (int i = 0; i < 300; ++i) {
    before += " p" + std::to_string(i) + "=\"v\"";
    after += " q" + std::to_string(i) + "=\"w\"";
  }
  const std::vector<std::string> middles = {
      " x=\"1\" lx:x=\"2\" y='3'",
      " x=\"1\" y=\"2\" x=\"3\"",                 // a repeat after x, before q*
      " y=\"1\" y=\"2\" x=\"3\"",                 // a repeat before x
      " x=\"1\" y=\"2\" broken",                  // malformed after x
      " lx:x=\"1\" x=\"2\" p5=\"again\"",          // a prefixed key first; p5 repeated
  };
  const std::vector<std::string_view> names = {"x", "y", "p0", "p299", "q0", "q299", "absent", "x"};
  for (const auto& middle : middles) {
    const std::string content = "t" + before + middle + after;
    // Two such tags in a row: the second look-ups must not be answered from the first's table.
    const std::string doc = "<r><" + content + "/><" + content + " z=\"9\"/></r>";
    auto reader = Reader::from_memory(doc);
    ASSERT_TRUE(next_event(reader).has_value());
    for (int tag = 0; tag < 2; ++tag) {
      auto ev = next_event(reader);
      ASSERT_TRUE(ev.has_value());
      ASSERT_EQ(ev->kind, EventKind::Empty);
      ASSERT_NE(ev->attr_index, nullptr);
      Event by_hand = *ev;
      by_hand.attr_index = nullptr;
      for (const auto name : names) {
        const std::string expected = walked(ev->raw, ev->name_len, name);
        EXPECT_EQ(found(*ev, name), expected) << middle << " " << name;
        EXPECT_EQ(found(by_hand, name), expected) << middle << " " << name;
      }
      EXPECT_EQ(found(*ev, "z"), walked(ev->raw, ev->name_len, "z"));
    }
  }
}

}  // namespace
}  // namespace brelo::xml
