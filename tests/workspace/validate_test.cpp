/*
 * Tests that validate_structure reports a workspace's manifest and naming issues as message texts,
 * in a fixed order, without reading any entry's data. A helper forges an archive from documents,
 * extra manifest text and named entries, opens it in memory and collects the messages. A table of
 * cases compares those lists, manifest_issues is checked on a manifest alone, and damaged entries
 * are shown to raise nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/reader.hpp"
#include "workspace_fixtures.hpp"

namespace brelo::workspace {
namespace {

using namespace testing;

// Only names matter here, so each listed entry is stored with the content "x"; workspace_bytes
// adds mimetype and manifest.json before them.
std::vector<std::string> issues_of(const std::vector<Doc>& docs, std::string_view extra,
                                   const std::vector<std::string>& entries) {
  std::vector<ForgedEntry> sources;
  for (const auto& name : entries) sources.push_back(ForgedEntry::stored(name, "x"));
  auto archive = open_bytes(workspace_bytes(manifest_json(docs, extra), sources));
  EXPECT_TRUE(archive.has_value()) << archive.error().message();
  // A failed open yields one marker text, so the caller's comparison fails instead of reading an
  // empty result.
  if (!archive) return {"<did not open>"};
  std::vector<std::string> texts;
  for (const auto& issue : archive->validate_structure()) texts.push_back(issue.message());
  return texts;
}

TEST(ValidateStructureTest, Table) {
  struct Case {
    const char* label;
    std::vector<Doc> docs;
    // Text spliced into the manifest after the documents array, used here for reference_doc_id;
    // empty adds nothing.
    std::string extra;
    std::vector<std::string> entries;
    std::vector<std::string> issues;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "", {}, {}},
      {"empty with reference 0", {}, "\"reference_doc_id\": 0", {}, {"reference_doc_id 0 not present in documents"}},
      {"sound", {{1, "a"}, {2, "b"}}, "\"reference_doc_id\": 2", {"a", "b"}, {}},
      {"id three times", {{1, "a"}, {1, "b"}, {1, "c"}}, "", {"a", "b", "c"},
       {"duplicate document id 1", "duplicate document id 1"}},
      // Documents that name one source share its entry, as the writers write it.
      {"shared name that exists", {{1, "a"}, {2, "a"}}, "", {"a"}, {}},
      {"shared name that is missing", {{1, "a"}, {2, "a"}}, "", {},
       {"document 1 references missing source \"a\"", "document 2 references missing source \"a\""}},
      {"names compare exactly", {{1, "Sources/a.xml"}, {2, "./sources/a.xml"}}, "", {"sources/a.xml"},
       {"document 1 references missing source \"Sources/a.xml\"",
        "document 2 references missing source \"./sources/a.xml\""}},
      {"the fixed entries count", {{1, "manifest.json"}, {2, "mimetype"}}, "", {}, {}},
      {"unnamed entries are no issue", {{1, "a"}}, "", {"a", "stray", "more/stray"}, {}},
      {"reference to a repeated id", {{4, "a"}, {4, "b"}}, "\"reference_doc_id\": 4", {"a", "b"},
       {"duplicate document id 4"}},
      {"dangling reference", {{1, "a"}}, "\"reference_doc_id\": 9", {"a"},
       {"reference_doc_id 9 not present in documents"}},
      // Issues come check by check, whatever the order of the documents.
      {"order of the checks", {{5, "missing"}, {2, "same"}, {3, "same"}, {2, "other"}}, "\"reference_doc_id\": 8",
       {"same", "other"},
       {"duplicate document id 2", "document 5 references missing source \"missing\"", "reference_doc_id 8 not present in documents"}},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the case it came from.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(issues_of(c.docs, c.extra, c.entries), c.issues);
  }
}

// The manifest's own issues, which a writer refuses: repeated ids, then a dangling reference;
// a missing source is the archive's.
TEST(ValidateStructureTest, ManifestIssues) {
  DocumentEntry doc;
  doc.id = 2;
  doc.source_filename = "a";
  Manifest manifest;
  // Two copies give id 2 twice and 7 names no document, so both issues are expected, the duplicate
  // first.
  manifest.documents = {doc, doc};
  manifest.reference_doc_id = 7;
  std::vector<std::string> texts;
  for (const auto& issue : manifest_issues(manifest)) texts.push_back(issue.message());
  EXPECT_EQ(texts, (std::vector<std::string>{"duplicate document id 2", "reference_doc_id 7 not present in documents"}));
  // With one copy left and the reference on its id 2, nothing remains to report.
  manifest.documents.pop_back();
  manifest.reference_doc_id = 2;
  EXPECT_TRUE(manifest_issues(manifest).empty());
}

// Validation reads no entry data: damaged, unsupported and oversized sources are not issues.
TEST(ValidateStructureTest, EntryContentPlaysNoPart) {
  // Each entry is broken in a way only reading it would show: a flipped CRC bit, an unsupported
  // method number, a declared size at the 32-bit maximum.
  auto bad_crc = ForgedEntry::zstd("crc", "x");
  bad_crc.crc ^= 1;
  auto bzip2 = ForgedEntry::stored("bzip2", "x");
  bzip2.method = 12;
  auto huge = ForgedEntry::stored("huge", "x");
  huge.uncompressed_size = 0xFFFFFFFF;
  auto archive = open_bytes(workspace_bytes(manifest_json({{1, "crc"}, {2, "bzip2"}, {3, "huge"}}), {bad_crc, bzip2, huge}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  // Every document's name is present, so an empty list means the broken contents were never looked
  // at.
  EXPECT_TRUE(archive->validate_structure().empty());
}

}  // namespace
}  // namespace brelo::workspace
