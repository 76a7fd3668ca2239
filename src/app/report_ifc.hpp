#pragma once
// The inspect report of an IFC STEP or IFCX source: header, mesh prototypes, a histogram of the
// entity types of the scene tree, the roots, the tree's bounds, the triangle total with
// instances expanded, and the representation item types left untessellated.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/ifc_document.hpp"

namespace brelo::app {

// The whole report; `path` is the path as it is to be shown.
std::string ifc_report(std::string_view path, const core::IfcDocument& document);

// Writes the report to standard output. It reads the document and cannot fail.
void print_ifc_report(const std::filesystem::path& path, const core::IfcDocument& document);

}  // namespace brelo::app
