#pragma once
// Indices of the relationship entities, built once right after parsing so that no phase has
// to scan the whole table for every element. Each maps an instance number to a list kept in
// ascending order of the relationship that recorded it, which is the table's walk order: "the
// first relationship met" is the first of the list.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ifc/step/table.hpp"

namespace brelo::ifc {

// Instance number → values, the values of one key in the order they were added.
class IdMultiMap {
 public:
  void add(std::uint32_t key, std::uint32_t value) { pairs_.emplace_back(key, value); }
  // Sorts by key, keeping each key's values in the order added; call once, before lookups.
  void finish();
  // As finish, and a value added again under the same key is kept only where it was first
  // added.
  void finish_distinct();
  std::span<const std::uint32_t> operator[](std::uint32_t key) const;
  bool contains(std::uint32_t key) const { return !(*this)[key].empty(); }
  // Every key, ascending, once each.
  std::vector<std::uint32_t> keys() const;
  // Every value, in the order of their keys.
  std::span<const std::uint32_t> values() const { return values_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint32_t> values_;
};

struct Relations {
  // IfcRelVoidsElement: building element → opening elements, in the order first stated. A
  // pair stated again is recorded once: cutting the same opening again changes nothing but
  // costs a cut, and a file stating one pair thousands of times would cost their square.
  // Neither entity is checked for existence.
  IdMultiMap openings;
  // IfcRelDefinesByType: related object → the relationships that name it.
  IdMultiMap type_relations;
  // IfcRelAssociatesMaterial: related object → the relationships that name it.
  IdMultiMap material_relations;
  // IfcRelNests and IfcRelAggregates together: relating object → the relationships that
  // decompose it, and related object → the relationships that list it. Alignments are read
  // through them (an alignment's layouts, a layout's segments, a layout's alignment).
  IdMultiMap decomposes;
  IdMultiMap decomposed_by;
};

// One walk over each relationship type's instances.
Relations build_relations(const EntityTable& table);

// Instances of several types together, in ascending instance number.
std::vector<std::uint32_t> ids_of_types(const EntityTable& table, std::initializer_list<std::string_view> types);

}  // namespace brelo::ifc
