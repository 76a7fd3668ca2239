#pragma once
// Decoding of what the pull reader hands over raw: character data, CDATA content and
// attribute values. Only the five predefined entities (lt, gt, amp, apos, quot) and character
// references are known; entities declared in a DOCTYPE are never expanded.
#include <expected>
#include <string>
#include <string_view>

#include "xml/reader.hpp"

namespace brelo::xml {

// Appends the text of a Text event: decoded (UTF-8 checked, or Latin-1 widened), line ends
// normalised (CR LF, CR U+0085, lone CR, U+0085 and U+2028 become LF), then references
// resolved; a reference to an entity that is not predefined contributes nothing.
// Errors: Encoding for bytes that are not UTF-8; Escape for a malformed or disallowed
// character reference (ranges are offsets in the raw run).
std::expected<void, Error> append_text(std::string& out, const Event& text);

// Appends the content of a CData event unchanged, after the same UTF-8 check (error kind
// Utf8) or Latin-1 widening.
std::expected<void, Error> append_cdata(std::string& out, const Event& cdata);

// The value of an attribute with its references resolved and nothing else normalised.
// Errors (kind Escape): bytes that are not UTF-8, an `&` without `;`, an unknown entity, a
// malformed or disallowed character reference; ranges are offsets in the raw value, from the
// `&` to just past the `;` (or the end of the value when there is none).
std::expected<std::string, Error> decode_value(const Attribute& attr);

// The same value as a view: of the raw value itself when it needs no decoding (the common
// case), else of `scratch`, which receives the decoded value. Valid while both last.
std::expected<std::string_view, Error> decode_value_view(const Attribute& attr, std::string& scratch);

}  // namespace brelo::xml
