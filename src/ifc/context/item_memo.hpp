#pragma once
// The local meshes of representation items, kept by item id for one document build.
//
// Boolean and CSG trees may name one operand at every level: a chain of n booleans whose two
// operands are the same item would be tessellated 2^n times if every level built its
// operands afresh. The memo holds each operand's mesh once, shared by every tree that names
// it, and remembers which items cannot be built (unreadable, too deep, on a cycle). An item
// that representations list again and again is kept the same way from its second listing on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ifc/context/local_mesh.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

// Deepest chain of boolean and CSG operands followed: an item whose operands reach further,
// or run into a cycle, yields nothing, and so does every item above it.
inline constexpr unsigned kMaxOperandDepth = 256;

struct ItemMeshEntry {
  // None when the item yields nothing.
  std::shared_ptr<const LocalMesh> mesh;
  // Levels of items from this one down to its deepest operand (1 for an item without
  // operands). For a cut item, the least height it is known to have.
  unsigned height = 1;
  // The operand chain was cut: deeper than kMaxOperandDepth or on a cycle.
  bool cut = false;
  // When the item yields nothing because a bound turned it or an operand away, the report's
  // words for it; empty otherwise.
  std::string_view left_out = {};
  // When the item draws but a bound had part of it drawn otherwise, the report's words for it.
  std::string_view fell_back = {};
};

class ItemMeshMemo {
 public:
  // Mesh data kept at most; past it further meshes are built again when asked for (failures
  // are still kept: they cost nothing).
  static constexpr std::size_t kByteBudget = std::size_t{256} << 20;

  const ItemMeshEntry* find(std::uint32_t id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
  }

  void store(std::uint32_t id, const ItemMeshEntry& entry) {
    std::size_t bytes = 0;
    if (entry.mesh) {
      bytes = entry.mesh->vertices.size() * sizeof(core::Point3) +
              entry.mesh->triangles.size() * sizeof(core::Triangle);
      if (bytes > kByteBudget - bytes_) return;
    }
    const auto [it, inserted] = entries_.try_emplace(id, entry);
    if (!inserted) {
      if (it->second.mesh) {
        bytes_ -= it->second.mesh->vertices.size() * sizeof(core::Point3) +
                  it->second.mesh->triangles.size() * sizeof(core::Triangle);
      }
      it->second = entry;
    }
    bytes_ += bytes;
  }

  // Whether the top-level item `id` was built before, marking it built: a mesh most items
  // have for one listing alone is kept only once a second listing shows it is shared.
  bool built_before(std::uint32_t id) { return !built_.insert(id).second; }

  // Lets every mesh go once the tree is built.
  void clear() {
    entries_.clear();
    built_.clear();
    bytes_ = 0;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::uint32_t, ItemMeshEntry, support::KeyedHash> entries_;
  std::unordered_set<std::uint32_t, support::KeyedHash> built_;
  std::size_t bytes_ = 0;
};

}  // namespace brelo::ifc
