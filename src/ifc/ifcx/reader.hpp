#pragma once
// IFC5 JSON: layered entries composed path by path into one scene tree.
#include <cstddef>
#include <expected>
#include <string_view>

#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

// The longest IFCX text read (256 MiB): the text is held whole and parsed into a tree.
inline constexpr std::size_t kMaxIfcxBytes = 268'435'456;

// The whole IFCX text (leading white space included); every failure is ParseError::Ifcx.
// Coordinates stay in the file's own units and axes, placed only by the node transforms.
// The first form bounds the scene by the text's size, the second by `budget`.
std::expected<core::IfcDocument, parse::ParseError> parse_ifcx(std::string_view text);
std::expected<core::IfcDocument, parse::ParseError> parse_ifcx(std::string_view text, core::ExpansionBudget& budget);

}  // namespace brelo::ifc
