#pragma once
// Property sets, element quantities and classifications as plain text rows per object.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "ifc/context/property_rows.hpp"
#include "ifc/step/table.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

// A value as property text: numbers in their shortest exact form without exponent, texts
// and enumerations as written, references as "#n", lists joined with ", " (empty entries
// left out), `$` and `*` empty.
std::string stringify_value(Value value);

// Nested complex properties are followed on a stack at most this deep; a deeper one, or one
// that contains itself, adds no rows.
inline constexpr std::size_t kMaxComplexDepth = 16;

// Appends the rows of the property or quantity `id` to `rows`, with `set_name` as their set
// (complex properties add their own name to it: Pset/Outer/Inner). Rows with an empty name
// or value are never added.
void decode_property(const EntityTable& table, std::uint32_t id, std::string_view set_name,
                     std::vector<core::IfcProperty>& rows);

// Every object takes its own copy of the rows of each set related to it, so one set of n
// properties related to n objects gives n² rows from a file of 2n lines: a file of a few
// megabytes would need tens of gigabytes. The rows each relation gives its objects are taken
// from the file's budget (kPropertyRowBytes each) before they are assigned, so a file whose
// rows would pass it is refused before any row is copied to an object.
//
// The rows of every IfcRelDefinesByProperties and IfcRelOverridesProperties, then one
// "Classification" row per IfcRelAssociatesClassification after them, relations taken in
// ascending instance number. Fails with Step at byte 0 and the budget's message when the rows
// assigned do not fit in it; without a budget nothing is refused.
std::expected<ElementProperties, parse::ParseError> build_element_properties(const EntityTable& table,
                                                                             core::ExpansionBudget* budget = nullptr);

}  // namespace brelo::ifc
