#pragma once
// Turns a parsed STEP file into the scene tree of an IfcDocument. Building never fails: an
// entity, relationship or item that cannot be read is passed over.
#include "core/ifc_document.hpp"
#include "ifc/step/file.hpp"

namespace brelo::ifc {

core::IfcDocument build_document(const StepFile& file);
// The same, letting the file's entity table go as soon as no phase reads it any more.
core::IfcDocument build_document(StepFile&& file);

}  // namespace brelo::ifc
