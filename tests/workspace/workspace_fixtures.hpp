#pragma once
// Helpers for the workspace tests: archives forged entry by entry (from the ZIP tests'
// fixtures), manifests written as text, and opening bytes in memory.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "../zip/zip_fixtures.hpp"
#include "workspace/reader.hpp"
#include "zip/byte_source.hpp"

namespace brelo::workspace::testing {

using zip::testing::Bytes;
using zip::testing::bytes_of;
using zip::testing::ForgedEntry;
using zip::testing::forge;
using zip::testing::TempDir;

inline std::expected<BwkArchive, BwkError> open_bytes(Bytes bytes, ExpansionLimit expansion = {}) {
  return BwkArchive::open(zip::ByteSource::from_bytes(std::move(bytes)), expansion);
}

struct Doc {
  std::uint32_t id;
  std::string source_filename;
  std::string kind = "land_xml";
};

// A manifest text with these documents and an optional reference document.
inline std::string manifest_json(const std::vector<Doc>& docs, std::string_view extra = {},
                                 std::uint32_t version = 2) {
  std::string s = "{\"bwk_version\": " + std::to_string(version) +
                  ", \"brelo_version\": \"0.7.2\", \"created_at\": \"t\", \"documents\": [";
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (i) s += ", ";
    s += "{\"id\": " + std::to_string(docs[i].id) + ", \"source_filename\": \"" +
         docs[i].source_filename + "\", \"display_name\": \"d\", \"kind\": \"" + docs[i].kind +
         "\", \"crs_status\": {\"kind\": \"match\"}}";
  }
  s += "]";
  if (!extra.empty()) {
    s += ", ";
    s += extra;
  }
  s += "}";
  return s;
}

inline ForgedEntry mimetype_entry() { return ForgedEntry::stored("mimetype", "application/x.brelo-bwk"); }

// A workspace of "mimetype", "manifest.json" and the given further entries.
inline Bytes workspace_bytes(const std::string& manifest, std::vector<ForgedEntry> sources = {}) {
  std::vector<ForgedEntry> entries{mimetype_entry(), ForgedEntry::zstd("manifest.json", manifest)};
  for (auto& e : sources) entries.push_back(std::move(e));
  return forge(entries);
}

}  // namespace brelo::workspace::testing
