#pragma once
// Which kinds of representation item the file uses that the scene builder has no
// tessellation for.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ifc/step/file.hpp"
#include "ifc/step/table.hpp"

namespace brelo::ifc {

// Upper-case item types never reported. Types the tessellation lists but cannot read in a file
// that follows the schema are left off, so that a file using them hears about it.
std::span<const std::string_view> handled_item_types();

// Items of every IfcShapeRepresentation not identified as an axis, footprint or annotation,
// counted by upper-case type unless handled (sectioned solids only in IFC4x3 files): at most
// 50 lines "{type} ({count}×)", count descending, then type by bytes.
std::vector<std::string> unhandled_item_report(const EntityTable& table, SchemaVersion schema);

// Items of products that a bound left without geometry, by (product type, the report's words
// for the bound): at most 50 lines "{type} ({count}×) left out: {reason}", count descending,
// then type and reason by bytes. None when nothing was left out.
std::vector<std::string> left_out_report(
    const std::map<std::pair<std::string_view, std::string_view>, std::uint64_t>& left_out);

}  // namespace brelo::ifc
