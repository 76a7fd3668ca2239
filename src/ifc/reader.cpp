#include "ifc/reader.hpp"

#include "ifc/ifcx/reader.hpp"

namespace brelo::ifc {

std::expected<core::IfcDocument, landxml::ParseError> parse_ifc_str(std::string_view text) {
  return parse_ifcx(text);
}

}  // namespace brelo::ifc
