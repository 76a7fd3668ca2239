#pragma once
// Removal of repeated triangles from the finished document: a triangle whose corners, rounded
// to thousandths of a unit (millimetres in a document in metres), repeat those of a triangle
// kept earlier anywhere in the document, in any corner order, is dropped.
#include <array>
#include <cstdint>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"

namespace brelo::ifc {

// One corner of a key: x, y, z times 1000, rounded half away from zero, saturated to the
// range of int64 (a value that is not a number gives 0).
using KeyCorner = std::array<std::int64_t, 3>;
// Three corners sorted ascending (x, then y, then z).
using TriangleKey = std::array<KeyCorner, 3>;

TriangleKey triangle_key(const core::Point3& a, const core::Point3& b, const core::Point3& c);
std::uint64_t key_fingerprint(const TriangleKey& key);

// The keys of the triangles kept so far. A flat open-addressing table of 64-bit fingerprints
// of the keys, each slot pointing into a flat list of the kept triangles' corners; a
// fingerprint hit is confirmed by recomputing the stored triangle's full key, so the result is
// exact. The corners are read from the meshes the set has seen: those vertex lists must stay
// as they are while the set is in use (dedupe_node_triangles only filters triangles).
class TriangleKeySet {
 public:
  // Room for `triangles` keys without growing.
  void reserve(std::size_t triangles);
  // True when the key was new (and is now in the set).
  bool insert(const core::Point3* a, const core::Point3* b, const core::Point3* c);
  // The same with the key and its fingerprint already computed.
  bool insert(const TriangleKey& key, std::uint64_t fingerprint, const std::array<const core::Point3*, 3>& corners);
  // Asks the processor for the slot a fingerprint starts at, ahead of its insert: the table
  // is far larger than the caches and a walk over a mesh meets it at random.
  void prefetch(std::uint64_t fingerprint) const;
  std::size_t size() const { return corners_.size(); }

 private:
  void grow();
  std::size_t find_slot(std::uint64_t fingerprint, const TriangleKey& key) const;

  // Slot: index + 1 into corners_ (0 = empty) and the fingerprint's high half.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t check = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::array<const core::Point3*, 3>> corners_;
};

// Filters every Mesh of the node and of its descendants (depth first, a node's own meshes
// before its children) to the triangles whose keys are new to `keys`. Instances, polylines
// and prototypes are never touched; a triangle indexing outside its mesh is kept unexamined.
void dedupe_node_triangles(core::IfcNode& node, TriangleKeySet& keys);

// Mesh triangles of the node and its descendants, to size a key set.
std::size_t mesh_triangle_count(const core::IfcNode& node);

}  // namespace brelo::ifc
