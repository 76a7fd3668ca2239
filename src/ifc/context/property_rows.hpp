#pragma once
// The property rows of every object, filled by the properties phase and taken by the tree.
#include <cstdint>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/context/relations.hpp"

namespace brelo::ifc {

// Object → its property rows. A property set is typically related to many objects (every
// door of a type, a million in a large model), so rows are kept in blocks, each decoded
// once, and an object holds only the indices of its blocks: memory follows the input, not
// objects × rows.
class ElementProperties {
 public:
  // Adds a block of rows; its index.
  std::uint32_t add_block(std::vector<core::IfcProperty> rows);
  // How many rows the block holds.
  std::size_t block_size(std::uint32_t block) const { return blocks_[block].size(); }
  // The block's rows, until they are taken.
  const std::vector<core::IfcProperty>& block_rows(std::uint32_t block) const { return blocks_[block]; }
  // Appends the block's rows to the object's (an object named twice gets them twice).
  void assign(std::uint32_t object, std::uint32_t block);
  // The rows the objects will take between them: each assignment counts its block's rows.
  std::uint64_t assigned_rows() const { return assigned_rows_; }
  // Call once, after the last assignment and before the first take_rows. Lets the rows of
  // blocks no object was assigned go (the sets only overriding relations name).
  void finish();
  // The entries of properties and of their values read to make the rows: each set, complex
  // property and long list value is read once however many relations, sets and properties
  // name it, so this follows the file's size, not its uses.
  void count_read(std::uint64_t entries) { entries_read_ += entries; }
  std::uint64_t entries_read() const { return entries_read_; }
  // The object's rows, its blocks in the order assigned. The last object to take a block
  // takes its rows by move; each object is to be taken once.
  std::vector<core::IfcProperty> take_rows(std::uint32_t object);

 private:
  std::vector<std::vector<core::IfcProperty>> blocks_;
  // Per block, the objects that have not taken it yet.
  std::vector<std::uint32_t> users_;
  IdMultiMap of_;
  std::uint64_t assigned_rows_ = 0;
  std::uint64_t entries_read_ = 0;
};

}  // namespace brelo::ifc
