#pragma once
// Property sets, element quantities and classifications as plain text rows per object.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/scene/relations.hpp"
#include "ifc/step/table.hpp"

namespace brelo::ifc {

// Object → its property rows. A property set is typically related to many objects (every
// door of a type, a million in a large model), so rows are kept in blocks, each decoded
// once, and an object holds only the indices of its blocks: memory follows the input, not
// objects × rows.
class ElementProperties {
 public:
  // Adds a block of rows; its index.
  std::uint32_t add_block(std::vector<core::IfcProperty> rows);
  // Appends the block's rows to the object's (an object named twice gets them twice).
  void assign(std::uint32_t object, std::uint32_t block);
  // Call once, after the last assignment and before the first take_rows.
  void finish();
  // The object's rows, its blocks in the order assigned. The last object to take a block
  // takes its rows by move; each object is to be taken once.
  std::vector<core::IfcProperty> take_rows(std::uint32_t object);

 private:
  std::vector<std::vector<core::IfcProperty>> blocks_;
  // Per block, the objects that have not taken it yet.
  std::vector<std::uint32_t> users_;
  IdMultiMap of_;
};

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

// The rows of every IfcRelDefinesByProperties and IfcRelOverridesProperties, then one
// "Classification" row per IfcRelAssociatesClassification after them, relations taken in
// ascending instance number.
ElementProperties build_element_properties(const EntityTable& table);

}  // namespace brelo::ifc
