#pragma once
// Product shapes, shape representations and curve sets as one walk of their lists found them,
// kept by instance number for one document build.
//
// Thousands of products may share one shape representation (or map it), and a product shape,
// a representation or a curve set may list one entry thousands of times. Walking such a list
// at every use would cost the uses times the list, though an entry that draws nothing costs
// nothing anywhere else: each list is walked once, and what the walk found (the entries that
// draw something, and how) is what every use reads.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "support/siphash.hpp"

namespace brelo::ifc {

// How the geometry stage draws an item of a representation.
enum class ItemDraw : std::uint8_t { Mesh, Polyline, MappedItem, CurveSet };

struct WalkedItem {
  std::uint32_t id = 0;
  ItemDraw draw = ItemDraw::Mesh;
};

// Where the entries one walk kept stand in the flat storage of their kind.
struct WalkRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// How a product shape draws a shape representation that it draws at all (axes, footprints and
// annotations it never does).
enum class ShapeUse : std::uint8_t {
  Unknown,   // no product shape has listed it yet
  Drawn,
  Deferred,  // only when nothing else gives the product geometry
};

struct RepresentationWalk {
  // The items that may draw something, in list order: an item listed twice is kept twice.
  WalkRange items;
  ShapeUse use = ShapeUse::Unknown;
};

struct ShapeWalk {
  // Whether its Representations could be read (a list, empty or not).
  bool listed = false;
  // How many products have named it, up to 2.
  std::uint8_t products = 0;
  // The items of its shape representations drawn, one range of `items` each, in list order;
  // those of the deferred ones (ShapeUse::Deferred) apart, in list order too.
  WalkRange drawn;
  WalkRange deferred;
};

// A shape representation of at most this many items is walked again for each product shape
// that lists it: that costs about what finding it would, and most representations, one to a
// product, would otherwise each take an entry kept to the end of the build.
inline constexpr std::size_t kFewItems = 8;

struct RepresentationWalks {
  std::unordered_map<std::uint32_t, ShapeWalk, support::KeyedHash> shapes;
  // Shape representations walked for a map, or for a product shape when they have more than
  // kFewItems items.
  std::unordered_map<std::uint32_t, RepresentationWalk, support::KeyedHash> representations;
  // IfcGeometricSet and IfcGeometricCurveSet → their members of a curve type.
  std::unordered_map<std::uint32_t, WalkRange, support::KeyedHash> curve_sets;
  // Item, or curve of a set → whether it is plan linework (written in the plane).
  std::unordered_map<std::uint32_t, bool, support::KeyedHash> plan;
  // The representations' items kept (a few-item representation's once per shape listing it).
  std::vector<WalkedItem> items;
  // The curve sets' members kept.
  std::vector<std::uint32_t> ids;
  // The shapes' representations drawn, by the range of their items.
  std::vector<WalkRange> shape_items;
  // A shape's deferred representations while its walk keeps the drawn ones.
  std::vector<WalkRange> deferred_scratch;
  // List entries the walks have looked up, all lists together: each list counts once,
  // however often it is used.
  std::uint64_t looked_up = 0;
};

}  // namespace brelo::ifc
