#pragma once
// Final passes over the scene tree for infrastructure elements that arrive without styles:
// earthworks and courses get colours by their type, roads, bridges, railways and marine
// facilities show their PredefinedType as a property. Each pass changes a node and its whole
// subtree in place; a colour already set is never changed, and a node's colour never passes
// to its children.
#include "core/ifc_document.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// IfcEarthworksFill and IfcEarthworksCut, translucent.
void tint_earthworks(core::IfcNode& node);
// IfcPavement, IfcKerb, and IfcCourse by its PredefinedType (read through `ctx`).
void tint_courses(core::IfcNode& node, const Ctx& ctx);
// Appends ("IFC4.3", "Predefined Type", value) once: the enumeration as written, or the
// trimmed ObjectType of a user-defined one; nothing for NOTDEFINED or an unset value.
void surface_facility_type(core::IfcNode& node, const Ctx& ctx);

}  // namespace brelo::ifc
