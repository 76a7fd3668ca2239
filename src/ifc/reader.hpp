#pragma once
// The IFC reader's single entry, for files and embedded workspace sources alike: a text
// whose first significant character is `{` or `[` is IFCX (IFC5 JSON), anything else is read
// as a STEP physical file.
#include <expected>
#include <functional>
#include <string_view>

#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

// `text` is the whole source; byte offsets in errors count from its first byte. IFCX must be
// UTF-8; STEP may hold bytes that are not UTF-8 inside string literals (read as ISO 8859-1)
// and nowhere else. Any other text fails with Io "stream did not contain valid UTF-8".
// A STEP text is no longer read once its entity table is built: `release_text`, when given, is
// then called so that the caller can free it before the scene is built (a model's text is as
// large as everything built from it).
// What the document may expand to is bounded by `limits` (by default, by the text's size): a
// file that would pass them is refused, STEP with Step at byte 0 and IFCX with Ifcx, with the
// budget's message ("document expands to more than N bytes").
std::expected<core::IfcDocument, parse::ParseError> parse_ifc_str(std::string_view text,
                                                                    const std::function<void()>& release_text = {},
                                                                    core::ExpansionLimits limits = {});
// The same, taking from `budget`: one input of several sources (a workspace) shares one budget
// among them, so that its floor is granted once.
std::expected<core::IfcDocument, parse::ParseError> parse_ifc_str(std::string_view text,
                                                                    const std::function<void()>& release_text,
                                                                    core::ExpansionBudget& budget);

}  // namespace brelo::ifc
