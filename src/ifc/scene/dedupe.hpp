#pragma once
// Removal of repeated triangles from the finished document: a triangle whose corners, rounded
// to thousandths of a unit (millimetres in a document in metres), repeat those of a triangle
// kept earlier in another mesh, in any corner order, is dropped. Within one mesh the rounding
// only finds the candidates: a triangle is dropped there where its corners are those of one
// kept before within a millionth of the mesh's size, and not where it runs the other way round
// from it on other corners.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
// of the keys, each slot pointing at a kept triangle by its mesh and its place in that mesh;
// a fingerprint hit is confirmed by recomputing the stored triangle's full key, so the result
// is exact. A kept triangle is 8 bytes of entry and about 11 of table (at most 70 % full,
// sized to the count asked for rather than to a power of two): on a large model the set is
// as large as the meshes it filters, so it is kept lean.
//
// The corners are read back from the meshes the set has seen: their vertex lists must stay
// as they are, and a kept triangle must stay where the caller said it would be, while the set
// is in use (dedupe_node_triangles only moves triangles towards the front of their list).
class TriangleKeySet {
 public:
  // Room for `triangles` keys without growing.
  void reserve(std::size_t triangles);
  // Starts a mesh of `vertex_count` vertices: the triangles inserted next belong to it and are
  // kept in `triangles`.
  void begin_mesh(const core::Point3* vertices, std::size_t vertex_count, const core::Triangle* triangles);
  // True when `triangle` (of the current mesh, of key `key`) is new: its key is, or every
  // triangle kept with that key is one of the same mesh whose corners differ from its own by
  // more than a millionth of the mesh's size, or that it runs the other way round from on other
  // corners (the two sides of something thinner than the rounding). It is then in the set
  // as the triangle the caller stores at `kept` of the current mesh's triangles before it
  // inserts again.
  bool insert(const TriangleKey& key, std::uint64_t fingerprint, std::size_t kept, const core::Triangle& triangle);
  // Asks the processor for the slot a fingerprint starts at, ahead of its insert: the table
  // is far larger than the caches and a walk over a mesh meets it at random.
  void prefetch(std::uint64_t fingerprint) const;
  std::size_t size() const { return entries_.size(); }
  // Empties the set, sized for `triangles` keys, keeping what it has allocated: a set reused
  // for mesh after mesh costs each mesh its own size, not the largest one's.
  void restart(std::size_t triangles);

 private:
  struct MeshView {
    const core::Point3* vertices;
    const core::Triangle* triangles;
    std::size_t vertex_count = 0;
    // The squared distance within which two corners of the mesh are one; negative until a
    // match in the mesh first asks for it.
    double alike2 = -1.0;
  };
  struct Entry {
    std::uint32_t mesh;
    std::uint32_t triangle;
  };
  // Slot: index + 1 into entries_ (0 = empty) and the fingerprint's high half.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t check = 0;
  };

  void grow();
  bool back_of_own(const Entry& earlier, const core::Triangle& triangle) const;
  bool apart_in_own(const Entry& earlier, const core::Triangle& triangle);
  double alike2_of(MeshView& m);
  std::size_t home(std::uint64_t fingerprint) const;
  TriangleKey key_of(const Entry& e) const;
  // The slot of a kept triangle that `triangle` of the current mesh, of key `key`, repeats (see
  // apart_in_own and back_of_own), else the empty slot past them.
  std::size_t find_slot(std::uint64_t fingerprint, const TriangleKey& key, const core::Triangle& triangle);

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::vector<MeshView> meshes_;
};

// Filters every Mesh of the node and of its descendants (depth first, a node's own meshes
// before its children) to the triangles whose keys are new to `keys`. Instances, polylines
// and prototypes are never touched; a triangle indexing outside its mesh is kept unexamined.
void dedupe_node_triangles(core::IfcNode& node, TriangleKeySet& keys);

// The same filtering over a whole document's roots, in the same order, with the same result.
// A mesh can repeat a triangle of another only where their boxes (of corners rounded as keys
// are) meet, so a mesh whose box meets no other's is filtered against itself alone, in a small
// set that stays in the caches; only the meshes whose boxes meet share the document's set.
// Which boxes meet is found by a sweep along x of at most 64 comparisons a mesh; past them
// every mesh shares the document's set, as in dedupe_node_triangles.
void dedupe_triangles(std::span<core::IfcNode> roots);

// Mesh triangles of the node and its descendants, to size a key set.
std::size_t mesh_triangle_count(const core::IfcNode& node);

}  // namespace brelo::ifc
