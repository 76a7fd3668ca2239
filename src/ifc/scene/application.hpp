#pragma once
// The application that wrote a file: the text users see, and the family it belongs to.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/step/access.hpp"
#include "ifc/step/file.hpp"

namespace brelo::ifc {

enum class AuthoringApp { Revit, Archicad, Allplan, Tekla, Civil3d, Bentley, IfcOpenShell, Rhino, Edm, Other };

// The first IfcApplication (ascending instance number) that names itself ("{full name}
// {version}", the full name, or the identifier), else the header's originating system; none
// when both are blank. Returned as written, untrimmed.
std::optional<std::string> source_application(const EntityTable& table, const StepHeader& header);

// Case-insensitive substring match of the application text.
AuthoringApp classify_application(const std::optional<std::string>& text);

// Revit keeps a building-element proxy's category only in its ObjectType: every proxy of the
// subtree without a "Revit"/"Category" row gets one with the trimmed ObjectType (none when
// it is blank or cannot be read).
void surface_proxy_category(core::IfcNode& node, const Ctx& ctx);

// Archicad writes some colours on a 0-255 scale: a colour of the subtree with red, green or
// blue above 1 has those three scaled by 1/255 (alpha kept).
void normalize_colors(core::IfcNode& node);

// The adjustment the application's files need, on every root; none for most applications.
void adjust_for_application(AuthoringApp app, std::vector<core::IfcNode>& roots, const Ctx& ctx);

}  // namespace brelo::ifc
