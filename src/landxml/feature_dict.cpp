#include "landxml/feature_dict.hpp"

#include "landxml/reading.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

std::expected<core::DocFileRef, ParseError> doc_file_ref_from(const xml::Event& tag) {
  core::DocFileRef ref;
  ref.name = BRELO_TRY(attr_str(tag, "name"));
  ref.location = BRELO_TRY(attr_str(tag, "location"));
  return ref;
}

}  // namespace

std::expected<core::FeatureDictionary, ParseError> parse_feature_dictionary(xml::Reader& reader,
                                                                            const xml::Event& start) {
  core::FeatureDictionary dictionary;
  dictionary.name = BRELO_TRY(attr_str(start, "name"));
  dictionary.version = BRELO_TRY(attr_str(start, "version"));
  // A reference is its attributes alone; its content is skipped unread.
  BRELO_TRY(read_items(
      reader, "FeatureDictionary", "DocFileRef",
      [&](const xml::Event& tag) -> std::expected<void, ParseError> {
        BRELO_TRY(append_record(dictionary.doc_file_refs, [&] { return doc_file_ref_from(tag); }));
        return skip_to_end(reader, tag.name());
      },
      [&](const xml::Event& tag) {
        return append_record(dictionary.doc_file_refs, [&] { return doc_file_ref_from(tag); });
      }));
  return dictionary;
}

}  // namespace brelo::landxml
