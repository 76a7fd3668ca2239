/*
 * Rows live in shared blocks, each with a count of objects yet to take it, so the last taker moves
 * the rows and earlier ones copy; finish must run after the last assign and before the first
 * take_rows.
 */
#include "ifc/context/property_rows.hpp"

#include <iterator>
#include <utility>

namespace brelo::ifc {

std::uint32_t ElementProperties::add_block(std::vector<core::IfcProperty> rows) {
  blocks_.push_back(std::move(rows));
  users_.push_back(0);
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

void ElementProperties::assign(std::uint32_t object, std::uint32_t block) {
  of_.add(object, block);
  ++users_[block];
  assigned_rows_ += blocks_[block].size();
}

void ElementProperties::finish() {
  of_.finish();
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    // Swapping with an empty vector gives back the capacity too, which clear would keep.
    if (users_[b] == 0) std::vector<core::IfcProperty>().swap(blocks_[b]);
  }
}

std::vector<core::IfcProperty> ElementProperties::take_rows(std::uint32_t object) {
  const auto blocks = of_[object];
  std::vector<core::IfcProperty> out;
  // Only this object still needs its single block, so that vector is handed over whole, with no
  // new one built.
  if (blocks.size() == 1 && users_[blocks[0]] == 1) {
    users_[blocks[0]] = 0;
    return std::move(blocks_[blocks[0]]);
  }
  std::size_t total = 0;
  for (const std::uint32_t b : blocks) total += blocks_[b].size();
  out.reserve(total);
  for (const std::uint32_t b : blocks) {
    std::vector<core::IfcProperty>& rows = blocks_[b];
    // With users 3, two takers copy and the third, finding 1, moves the rows.
    if (users_[b] == 1) {
      out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    } else {
      out.insert(out.end(), rows.begin(), rows.end());
    }
    if (users_[b] > 0) --users_[b];
  }
  return out;
}

}  // namespace brelo::ifc
