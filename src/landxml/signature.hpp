#pragma once
// Capture of a digital-signature subtree as XML text. Nothing in it is verified or decoded:
// the document only keeps the text.
#include <expected>
#include <string>

#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// `start` is the Signature start tag just read. Re-emits the subtree as the reader delivers
// it (tags as written, character data decoded and escaped again, CDATA and comments byte for
// byte; declarations and processing instructions dropped) through the end tag that closes
// the outer Signature, nesting counted on the local name Signature.
std::expected<std::string, ParseError> capture_signature(xml::Reader& reader, const xml::Event& start);

}  // namespace brelo::landxml
