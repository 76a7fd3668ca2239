#pragma once
// The application that wrote a file: the text users see, and the family it belongs to.
#include <optional>
#include <string>
#include <string_view>

#include "ifc/step/file.hpp"

namespace brelo::ifc {

enum class AuthoringApp { Revit, Archicad, Allplan, Tekla, Civil3d, Bentley, IfcOpenShell, Rhino, Edm, Other };

// The first IfcApplication (ascending instance number) that names itself ("{full name}
// {version}", the full name, or the identifier), else the header's originating system; none
// when both are blank. Returned as written, untrimmed.
std::optional<std::string> source_application(const EntityTable& table, const StepHeader& header);

// Case-insensitive substring match of the application text.
AuthoringApp classify_application(const std::optional<std::string>& text);

}  // namespace brelo::ifc
