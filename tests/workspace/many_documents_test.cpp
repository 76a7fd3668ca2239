// Reading documents one by one from the manifest's own list, and manifests of 100,000
// documents, whose reading and checking must cost time in proportion to their number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/parser_inspect.hpp"
#include "workspace/reader.hpp"
#include "workspace_fixtures.hpp"

namespace brelo::workspace {
namespace {

using testing::Doc;
using testing::ForgedEntry;
using testing::manifest_json;
using testing::open_bytes;
using testing::workspace_bytes;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// By id the first document with it is read; by entry, each document's own source and kind.
TEST(ManyDocuments, ByEntryEachDocumentReadsItsOwnSource) {
  auto archive = open_bytes(workspace_bytes(
      manifest_json({{4, "a.xml"}, {4, "b.json", "geo_json"}, {5, "gone"}}),
      {ForgedEntry::stored("a.xml", "<LandXML><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>"),
       ForgedEntry::stored("b.json", R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]})")}));
  ASSERT_TRUE(archive) << archive.error().message();
  const auto& docs = archive->manifest.documents;

  EXPECT_EQ(text_of(*archive->source_bytes(4)), text_of(*archive->document_bytes(docs[0])));
  auto second = archive->document_bytes(docs[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(text_of(*second), R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]})");
  EXPECT_EQ(archive->document_bytes(docs[2]).error().message(),
            archive->source_bytes(5).error().message());

  auto by_id = parse_source(*archive, 4);
  auto own = parse_document(*archive, docs[1]);
  ASSERT_TRUE(by_id && own);
  EXPECT_EQ(by_id->as<ParsedSource::LandXml>().document.cg_points.size(), 1u);
  EXPECT_EQ(own->as<ParsedSource::LandXml>().document.cg_points.size(), 2u);
}

// One id and one missing source name shared by 100,000 documents: every repeat is found
// through hash sets, not by comparing each document with those before it. (So repetitive a
// manifest packs some 10,000 times, past any expansion bound, which is not tested here.)
TEST(ManyDocuments, HundredThousandRepeatsAreCheckedInLinearTime) {
  constexpr std::size_t kDocuments = 100000;
  const std::vector<Doc> docs(kDocuments, Doc{7, "sources/same.xml"});
  auto archive = open_bytes(workspace_bytes(manifest_json(docs, "\"reference_doc_id\": 8")), ExpansionLimit::none());
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->manifest.documents.size(), kDocuments);
  const auto issues = archive->validate_structure();
  ASSERT_EQ(issues.size(), 2 * kDocuments);
  EXPECT_EQ(issues.front().message(), "duplicate document id 7");
  EXPECT_EQ(issues[kDocuments - 1].message(), "document 7 references missing source \"sources/same.xml\"");
  EXPECT_EQ(issues.back().message(), "reference_doc_id 8 not present in documents");
}

// 100,000 documents each with its own source, every one read by walking the list.
TEST(ManyDocuments, HundredThousandSourcesAreReadInLinearTime) {
  constexpr std::uint32_t kDocuments = 100000;
  std::vector<Doc> docs;
  std::vector<ForgedEntry> sources;
  for (std::uint32_t id = 0; id < kDocuments; ++id) {
    docs.push_back({id, "s/" + std::to_string(id)});
    sources.push_back(ForgedEntry::stored("s/" + std::to_string(id), std::to_string(id)));
  }
  // More entries than the classic end record can count: the ZIP64 one holds the number.
  std::vector<ForgedEntry> entries{testing::mimetype_entry(), ForgedEntry::zstd("manifest.json", manifest_json(docs))};
  for (auto& s : sources) entries.push_back(std::move(s));
  auto archive = open_bytes(testing::forge(entries, true));
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_TRUE(archive->validate_structure().empty());
  std::uint32_t id = 0;
  for (const DocumentEntry& doc : archive->manifest.documents) {
    auto bytes = archive->document_bytes(doc);
    ASSERT_TRUE(bytes) << bytes.error().message();
    ASSERT_EQ(text_of(*bytes), std::to_string(id++));
  }
}

}  // namespace
}  // namespace brelo::workspace
