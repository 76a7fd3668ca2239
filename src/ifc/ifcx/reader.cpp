#include "ifc/ifcx/reader.hpp"

namespace brelo::ifc {

std::expected<core::IfcDocument, landxml::ParseError> parse_ifcx(std::string_view) {
  return std::unexpected(landxml::ParseError::Ifcx{"reading IFCX is not supported by this build"});
}

}  // namespace brelo::ifc
