#pragma once
// Turns a parsed STEP file into the scene tree of an IfcDocument. An entity, relationship or
// item that cannot be read is passed over; building fails only when the document would pass
// the file's expansion budget (its bytes, or the booleans' work), with Step at byte 0 and the
// budget's message.
#include <expected>

#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "ifc/step/file.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

// Without a budget nothing is refused for its size; with one, a file whose document would pass
// it fails with the budget's message.
std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file);
std::expected<core::IfcDocument, parse::ParseError> build_document(const StepFile& file, core::ExpansionBudget& budget);
// The same, letting the file's entity table go as soon as no phase reads it any more.
std::expected<core::IfcDocument, parse::ParseError> build_document(StepFile&& file, core::ExpansionBudget& budget);

}  // namespace brelo::ifc
