#pragma once
// Colours from presentation data: indexed colour maps, styled items and styled layers give
// representation items their colour, and a material's definition representation gives the
// material its colour (the materials phase hands that on to elements).
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/geometry.hpp"
#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

using ColorMap = std::unordered_map<std::uint32_t, core::Rgba, support::KeyedHash>;

// Turns lists of presentation styles into one colour. Nested style assignments are followed
// on a stack of at most kMaxDepth lists; every assignment and surface style is resolved once
// per document and remembered, so styles shared by a million styled items cost one
// resolution, and a cycle or a chain deeper than the cap ends that branch without colour.
class StyleResolver {
 public:
  static constexpr std::size_t kMaxDepth = 32;

  explicit StyleResolver(const EntityTable& table);

  // The colour of the first style of `styles` (in order, assignments entered) that has one.
  // A style id that is not in the table ends the resolution of its list without colour.
  std::optional<core::Rgba> resolve(RefList styles);
  // Entries of style lists read so far.
  std::uint64_t looked_up() const { return looked_up_; }

 private:
  struct Frame {
    RefList ids;
    std::size_t next = 0;
    std::uint32_t assignment = 0;  // the assignment whose list this is; 0 for the outer list
  };
  enum class State : std::uint8_t { Open, Done };
  struct Memo {
    State state = State::Open;
    std::optional<core::Rgba> color;
  };

  std::optional<core::Rgba> surface_style_color(const Entity& style) const;
  // Ends the resolution with `color`: every assignment still open takes it.
  std::optional<core::Rgba> unwind(const std::optional<core::Rgba>& color);

  const EntityTable& table_;
  TypeId assignment_, surface_style_, rendering_, shading_, colour_rgb_;
  std::unordered_map<std::uint32_t, Memo, support::KeyedHash> memo_;
  std::vector<Frame> stack_;
  std::uint64_t looked_up_ = 0;
};

// One resolution with a resolver of its own.
std::optional<core::Rgba> resolve_styles_to_color(const EntityTable& table, RefList styles);

struct StyleColors {
  // Representation item (or whatever a styled item, layer or colour map names) → colour.
  ColorMap item_colors;
  // IfcMaterial → colour; serves only the materials phase.
  ColorMap material_colors;
  // Entries of style lists read to find them: a list that many representations name through
  // one styled item is read once.
  std::uint64_t styles_looked_up = 0;
};

// Item colours with the precedence: indexed colour map (the last one wins), styled item (the
// first wins), styled presentation layer (the first wins); then material colours from the
// first styled item of each material's first coloured definition representation.
StyleColors build_style_colors(const EntityTable& table);

}  // namespace brelo::ifc
