#pragma once
// Turns a parsed STEP file into the scene tree of an IfcDocument. An entity, relationship or
// item that cannot be read is passed over; building fails only when the objects' property
// rows would pass their budget (see build_element_properties), with Step at byte 0.
#include <expected>

#include "core/ifc_document.hpp"
#include "ifc/step/file.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file);
// The same, letting the file's entity table go as soon as no phase reads it any more.
std::expected<core::IfcDocument, parse::ParseError> build_document(StepFile&& file);

}  // namespace brelo::ifc
