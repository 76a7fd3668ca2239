#pragma once
// IFC5 JSON: layered entries composed path by path into one scene tree.
#include <expected>
#include <string_view>

#include "core/ifc_document.hpp"
#include "landxml/error.hpp"

namespace brelo::ifc {

// The whole IFCX text (leading white space included); every failure is ParseError::Ifcx.
std::expected<core::IfcDocument, landxml::ParseError> parse_ifcx(std::string_view text);

}  // namespace brelo::ifc
