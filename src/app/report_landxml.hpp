#pragma once
// The inspect report of a LandXML or GeoJSON source: header, surfaces, points and alignments,
// networks, roadways and the optional tables, the document's bounds and its totals.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/document.hpp"

namespace brelo::app {

// The whole report; `path` is the path as it is to be shown.
std::string landxml_report(std::string_view path, const core::LandXmlDocument& document);

// Writes the report to standard output. It reads the document and cannot fail.
void print_landxml_report(const std::filesystem::path& path, const core::LandXmlDocument& document);

}  // namespace brelo::app
