#include "ifc/scene/styles.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "support/ascii.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

// Writers mark glazing only by the style's name; without the cap, glass would render as
// opaque as a wall.
constexpr std::array<std::string_view, 7> kGlassNames = {"glass", "glazing", "glas", "verre", "vetro", "vidrio", "vidro"};
constexpr float kGlassAlphaCap = 0.2f;

bool names_glass(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = support::ascii_lower(c);
  return std::any_of(kGlassNames.begin(), kGlassNames.end(),
                     [&](std::string_view g) { return lower.find(g) != std::string::npos; });
}

// The first colour of an IfcColourRgbList: its first entry's three numbers.
std::optional<std::array<double, 3>> first_list_colour(const Entity& list) {
  const ValueList args = list.args();
  if (args.empty()) return std::nullopt;
  const Value colours = args[0].unwrapped();
  if (colours.kind() != ValueKind::List || colours.elements().empty()) return std::nullopt;
  const Value first = colours.elements()[0].unwrapped();
  if (first.kind() != ValueKind::List || first.elements().size() < 3) return std::nullopt;
  std::array<double, 3> rgb{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto n = first.elements()[k].unwrapped().number();
    if (!n) return std::nullopt;
    rgb[k] = *n;
  }
  return rgb;
}

}  // namespace

StyleResolver::StyleResolver(const EntityTable& table)
    : table_(table),
      assignment_(table.type_id("IFCPRESENTATIONSTYLEASSIGNMENT")),
      surface_style_(table.type_id("IFCSURFACESTYLE")),
      rendering_(table.type_id("IFCSURFACESTYLERENDERING")),
      shading_(table.type_id("IFCSURFACESTYLESHADING")),
      colour_rgb_(table.type_id("IFCCOLOURRGB")) {}

std::optional<core::Rgba> StyleResolver::surface_style_color(const Entity& style) const {
  const Args args(style);
  const std::string_view name = lenient_string(args, 0).value_or("");
  const auto styles = lenient_references(args, 2);
  if (!styles) return std::nullopt;
  for (const std::uint32_t id : *styles) {
    const auto element = table_.find(id);
    if (!element || (element->type() != rendering_ && element->type() != shading_)) continue;
    const Args shading(*element);
    const auto colour_id = lenient_reference(shading, 0);
    if (!colour_id) continue;
    const auto transparency = lenient_real(shading, 1);
    const auto colour = table_.find(*colour_id);
    if (!colour || colour->type() != colour_rgb_) continue;
    const Args rgb(*colour);
    const auto r = rgb.require_real(1);
    const auto g = rgb.require_real(2);
    const auto b = rgb.require_real(3);
    if (!r || !g || !b) continue;
    float alpha = transparency ? static_cast<float>(1.0 - *transparency) : 1.0f;
    if (names_glass(name)) alpha = std::min(alpha, kGlassAlphaCap);
    return core::Rgba{static_cast<float>(*r), static_cast<float>(*g), static_cast<float>(*b), alpha};
  }
  return std::nullopt;
}

std::optional<core::Rgba> StyleResolver::unwind(const std::optional<core::Rgba>& color) {
  for (const Frame& f : stack_) {
    if (f.assignment != 0) memo_[f.assignment] = Memo{State::Done, color};
  }
  stack_.clear();
  return color;
}

std::optional<core::Rgba> StyleResolver::resolve(RefList styles) {
  if (styles.empty() || table_.empty()) return std::nullopt;
  stack_.clear();
  stack_.push_back(Frame{styles, 0, 0});
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    std::optional<Entity> style;
    if (top.next < top.ids.size()) {
      ++looked_up_;
      style = table_.find(top.ids[top.next++]);
    }
    if (!style) {
      // The list is used up, or names a style that does not exist: either way it gives no
      // colour, and the list that entered it goes on with its next style.
      if (top.assignment != 0) memo_[top.assignment] = Memo{State::Done, std::nullopt};
      stack_.pop_back();
      continue;
    }
    const std::uint32_t id = style->id();
    if (style->type() == assignment_) {
      if (const auto m = memo_.find(id); m != memo_.end()) {
        // Open: the assignment is being resolved further up, a cycle that adds nothing.
        if (m->second.state == State::Done && m->second.color) return unwind(m->second.color);
        continue;
      }
      if (stack_.size() >= kMaxDepth) continue;
      const auto nested = lenient_references(Args(*style), 0);
      if (!nested) {
        memo_[id] = Memo{State::Done, std::nullopt};
        continue;
      }
      memo_[id] = Memo{State::Open, std::nullopt};
      stack_.push_back(Frame{*nested, 0, id});
    } else if (style->type() == surface_style_) {
      auto m = memo_.find(id);
      if (m == memo_.end()) m = memo_.emplace(id, Memo{State::Done, surface_style_color(*style)}).first;
      if (m->second.color) return unwind(m->second.color);
    }
  }
  return std::nullopt;
}

std::optional<core::Rgba> resolve_styles_to_color(const EntityTable& table, RefList styles) {
  StyleResolver resolver(table);
  return resolver.resolve(styles);
}

StyleColors build_style_colors(const EntityTable& table) {
  StyleColors out;
  StyleResolver resolver(table);
  ColorMap& items = out.item_colors;

  for (const std::uint32_t id : table.ids_of("IFCINDEXEDCOLOURMAP")) {
    const Args args(*table.find(id));
    const auto mapped_to = lenient_reference(args, 0);
    const auto colours_id = lenient_reference(args, 2);
    if (!mapped_to || !colours_id) continue;
    const double opacity = lenient_real(args, 1).value_or(1.0);
    const auto colours = table.find(*colours_id);
    if (!colours || !table.is(*colours, "IFCCOLOURRGBLIST")) continue;
    const auto rgb = first_list_colour(*colours);
    if (!rgb) continue;
    items[*mapped_to] = core::Rgba{static_cast<float>((*rgb)[0]), static_cast<float>((*rgb)[1]),
                                   static_cast<float>((*rgb)[2]), static_cast<float>(opacity)};
  }

  for (const std::uint32_t id : table.ids_of("IFCSTYLEDITEM")) {
    const Args args(*table.find(id));
    const auto item = lenient_reference(args, 0);
    const auto styles = lenient_references(args, 1);
    if (!item || !styles || items.contains(*item)) continue;
    if (const auto c = resolver.resolve(*styles)) items.emplace(*item, *c);
  }

  const TypeId shape_rep = table.type_id("IFCSHAPEREPRESENTATION");
  const TypeId topology_rep = table.type_id("IFCTOPOLOGYREPRESENTATION");
  // The first colour given to an item stays, so a representation's items are gone through once:
  // after that every one of them has its colour. Many layers naming one large representation
  // would otherwise cost the layers times its items.
  std::unordered_set<std::uint32_t, support::KeyedHash> expanded;
  for (const std::uint32_t id : table.ids_of("IFCPRESENTATIONLAYERWITHSTYLE")) {
    const Args args(*table.find(id));
    const auto assigned = lenient_references(args, 2);
    const auto styles = lenient_references(args, 7);
    if (!assigned || !styles) continue;
    const auto colour = resolver.resolve(*styles);
    if (!colour) continue;
    for (const std::uint32_t target : *assigned) {
      const auto e = table.find(target);
      if (!e) continue;
      if (e->type() == shape_rep || e->type() == topology_rep) {
        if (!expanded.insert(target).second) continue;
        if (const auto rep_items = lenient_references(Args(*e), 3)) {
          for (const std::uint32_t item : *rep_items) items.try_emplace(item, *colour);
        }
      } else {
        items.try_emplace(target, *colour);
      }
    }
  }

  const TypeId styled_rep = table.type_id("IFCSTYLEDREPRESENTATION");
  const TypeId styled_item = table.type_id("IFCSTYLEDITEM");
  // A representation's colour is that of its first item with one; many definitions may name
  // one large representation, and many representations one styled item with a long list of
  // styles, so each is looked through once.
  std::unordered_map<std::uint32_t, std::optional<core::Rgba>, support::KeyedHash> rep_colour;
  std::unordered_map<std::uint32_t, std::optional<core::Rgba>, support::KeyedHash> item_colour;
  const auto styled_colour = [&](const Entity& item) {
    const auto [it, fresh] = item_colour.try_emplace(item.id());
    if (fresh) {
      if (const auto styles = lenient_references(Args(item), 1)) it->second = resolver.resolve(*styles);
    }
    return it->second;
  };
  const auto colour_of = [&](std::uint32_t rep_id, const Entity& rep) {
    const auto [it, fresh] = rep_colour.try_emplace(rep_id);
    if (!fresh) return it->second;
    std::optional<core::Rgba> colour;
    if (const auto rep_items = lenient_references(Args(rep), 3)) {
      for (const std::uint32_t item_id : *rep_items) {
        const auto item = table.find(item_id);
        if (!item || item->type() != styled_item) continue;
        colour = styled_colour(*item);
        if (colour) break;
      }
    }
    it->second = colour;
    return colour;
  };
  for (const std::uint32_t id : table.ids_of("IFCMATERIALDEFINITIONREPRESENTATION")) {
    const Args args(*table.find(id));
    const auto material = lenient_reference(args, 3);
    const auto reps = lenient_references(args, 2);
    if (!material || !reps) continue;
    std::optional<core::Rgba> colour;
    for (const std::uint32_t rep_id : *reps) {
      const auto rep = table.find(rep_id);
      if (!rep) break;  // a dangling representation ends this definition
      if (rep->type() != styled_rep && rep->type() != shape_rep) continue;
      colour = colour_of(rep_id, *rep);
      if (colour) break;
    }
    if (colour) out.material_colors.try_emplace(*material, *colour);
  }
  out.styles_looked_up = resolver.looked_up();
  return out;
}

}  // namespace brelo::ifc
