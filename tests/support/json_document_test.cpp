/*
 * Tests the parsed JSON tree: member order, the sorted view of an object, typed access to scalars,
 * compact writing and the parse of an on-disk corpus. The helper `parse` turns a parse error into
 * a test failure and an empty `Document`, so each test reads straight on through the tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_document.hpp"

namespace brelo::support::json {
namespace {

Document parse(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) {
    // The error text is reported and the test goes on with an empty `Document` instead of
    // stopping.
    ADD_FAILURE() << doc.error().text();
    return Document();
  }
  return std::move(*doc);
}

TEST(JsonDocument, MembersInDocumentAndKeyOrder) {
  const std::string text = R"({"b": 1, "a": [true, null, "x"], "\u00e9": {}, "b": 2, "A": -3})";
  const Document doc = parse(text);
  const Value root = doc.root();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 5u);

  std::vector<std::string> in_order;
  for (const Member m : root.members()) in_order.emplace_back(m.key);
  // `members()` keeps text order and both b entries; the escape arrives as the two UTF-8 bytes of
  // é.
  EXPECT_EQ(in_order, (std::vector<std::string>{"b", "a", "\xC3\xA9", "b", "A"}));

  // Ascending bytes; of the repeated "b" only the last.
  std::vector<std::string> sorted;
  for (const Member& m : root.sorted_members()) sorted.push_back(std::string(m.key) + "=" + compact_text(m.value));
  EXPECT_EQ(sorted, (std::vector<std::string>{"A=-3", "a=[true,null,\"x\"]", "b=2", "\xC3\xA9={}"}));

  // `find` also yields the last b (2), agreeing with `sorted_members`, and is case-sensitive.
  EXPECT_EQ(root.find("b")->number().u, 2u);
  EXPECT_FALSE(root.find("B").has_value());
  // `compact_text` writes the sorted, deduplicated members and writes é as raw UTF-8.
  EXPECT_EQ(compact_text(root), R"({"A":-3,"a":[true,null,"x"],"b":2,"é":{}})");
}

// Both iterators must model `std::forward_iterator`, checked when compiling.
static_assert(std::forward_iterator<Value::ElementIterator>);
static_assert(std::forward_iterator<Value::MemberIterator>);

TEST(JsonDocument, ScalarsNumbersAndStrings) {
  // Numbers keep their source text (2.50) while being read by kind: 1E2 is stored as F64 and
  // written back as 100.0, and -0 reads as negative zero.
  const std::string text = "[1, -2, 2.50, 1E2, -0, \"plain\", \"tab\\tq\\\"\", false, {\"k\": [[], {}]}]";
  const Document doc = parse(text);
  std::vector<Value> e;
  for (const Value v : doc.root().elements()) e.push_back(v);
  ASSERT_EQ(e.size(), 9u);

  EXPECT_EQ(e[0].to_u64(), 1u);
  EXPECT_EQ(e[1].to_i64(), -2);
  // -2 does not fit u64, so `to_u64` is empty rather than wrapped.
  EXPECT_FALSE(e[1].to_u64().has_value());
  EXPECT_EQ(e[2].to_f64(), 2.5);
  EXPECT_EQ(e[2].number_text(), "2.50");
  EXPECT_EQ(e[3].number().kind, NumberKind::F64);
  EXPECT_EQ(compact_text(e[3]), "100.0");
  EXPECT_TRUE(std::signbit(*e[4].to_f64()));
  EXPECT_EQ(e[5].str(), "plain");
  EXPECT_EQ(e[6].str(), "tab\tq\"");
  EXPECT_EQ(compact_text(e[6]), "\"tab\\tq\\\"\"");
  EXPECT_TRUE(e[7].is_bool());
  EXPECT_FALSE(e[7].as_bool());
  EXPECT_EQ(e[8].find("k")->size(), 2u);
  EXPECT_EQ(doc.root().at(5)->str(), "plain");
  // Index 9 is past the nine elements, so `at` gives no value.
  EXPECT_FALSE(doc.root().at(9).has_value());
  // `offset` is the byte position of the value in the text, here its opening quote.
  EXPECT_EQ(e[5].offset(), text.find("\"plain\""));
  // The `to_` accessors give no value for a value of another kind rather than converting it.
  EXPECT_FALSE(e[0].to_str().has_value());
  EXPECT_FALSE(e[5].to_f64().has_value());
}

TEST(JsonDocument, CompactTextOfDeepValueDoesNotRecurse) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += "{\"a\":[";
  text += "1";
  for (int i = 0; i < 64; ++i) text += "]}";
  const Document doc = parse(text);
  // 64 levels of nesting; the text is already compact with one key per object, so the output must
  // equal it byte for byte.
  EXPECT_EQ(compact_text(doc.root()), text);
}

TEST(JsonDocument, CorpusFilesParse) {
  const std::filesystem::path corpus = BRELO_CORPUS;
  // Without the corpus directory the test is skipped rather than failed.
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  std::size_t parsed = 0;
  for (const char* dir : {"geojson", "ifcx"}) {
    if (!std::filesystem::exists(corpus / dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string text = buffer.str();
      auto doc = parse_document(text);
      // One corpus file is malformed on purpose and must fail with exactly this message and
      // position; every other file must parse.
      if (entry.path().filename() == "hint_bad_bad-json.geojson") {
        ASSERT_FALSE(doc);
        EXPECT_EQ(doc.error().text(), "expected `,` or `}` at line 3 column 5");
        continue;
      }
      EXPECT_TRUE(doc.has_value()) << entry.path() << ": " << (doc ? "" : doc.error().text());
      ++parsed;
    }
  }
  // At least one file must have parsed, so an empty corpus directory does not pass silently.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace brelo::support::json
