#pragma once
// Product shapes, shape representations and curve sets as one walk of their lists found them,
// kept by instance number for one document build.
//
// Thousands of products may share one shape representation (or map it), and a product shape,
// a representation or a curve set may list one entry thousands of times. Walking such a list
// at every use would cost the uses times the list, though an entry that draws nothing costs
// nothing anywhere else: each list is walked once, and what the walk found (the entries that
// draw something, and how) is what every use reads.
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

// How a product shape draws a shape representation.
enum class ShapeUse : std::uint8_t {
  Unknown,   // no product shape has listed it yet
  Drawn,
  Deferred,  // only when nothing else gives the product geometry
  Hidden,    // never (axes, footprints, annotations)
};

struct RepresentationWalk {
  // The items that may draw something, in list order: an item listed twice is kept twice.
  // Walked when first drawn or mapped; a representation only ever hidden is not.
  WalkRange items;
  bool walked = false;
  ShapeUse use = ShapeUse::Unknown;
};

struct ShapeWalk {
  bool walked = false;
  // Whether its Representations could be read (a list, empty or not).
  bool listed = false;
  // How many products have named it, up to 2.
  std::uint8_t products = 0;
  // Its shape representations drawn, in list order; the deferred ones (ShapeUse::Deferred)
  // apart, in list order too.
  WalkRange drawn;
  WalkRange deferred;
};

struct RepresentationWalks {
  std::unordered_map<std::uint32_t, ShapeWalk, support::KeyedHash> shapes;
  std::unordered_map<std::uint32_t, RepresentationWalk, support::KeyedHash> representations;
  // IfcGeometricSet and IfcGeometricCurveSet → their members of a curve type.
  std::unordered_map<std::uint32_t, WalkRange, support::KeyedHash> curve_sets;
  // Item, or curve of a set → whether it is plan linework (written in the plane).
  std::unordered_map<std::uint32_t, bool, support::KeyedHash> plan;
  // The representations' items kept.
  std::vector<WalkedItem> items;
  // The shapes' representations and the curve sets' members kept.
  std::vector<std::uint32_t> ids;
  // List entries the walks have looked up, all lists together: each list counts once,
  // however often it is used.
  std::uint64_t looked_up = 0;
};

}  // namespace brelo::ifc
