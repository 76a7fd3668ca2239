#pragma once
// Reader of the feature dictionary a document names.
#include <expected>

#include "core/feature_dict.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// `start` is the FeatureDictionary start tag just read; consumes through its end tag.
std::expected<core::FeatureDictionary, ParseError> parse_feature_dictionary(xml::Reader& reader,
                                                                            const xml::Event& start);

}  // namespace brelo::landxml
