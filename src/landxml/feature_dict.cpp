#include "landxml/feature_dict.hpp"

#include "landxml/reading.hpp"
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
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "DocFileRef") dictionary.doc_file_refs.push_back(BRELO_TRY(doc_file_ref_from(ev)));
        BRELO_TRY(skip_to_end(reader, ev.name()));
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == "DocFileRef") dictionary.doc_file_refs.push_back(BRELO_TRY(doc_file_ref_from(ev)));
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "FeatureDictionary") return dictionary;
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"FeatureDictionary"});
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
