#include "ifc/decode/profiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ifc/decode/curves.hpp"
#include "ifc/decode/operators.hpp"
#include "ifc/decode/points.hpp"
#include "support/quote.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

// The required reals at `indices`, read in order; the first failure ends the read.
template <std::size_t N>
Decoded<std::array<double, N>> required_reals(const Args& args, const std::size_t (&indices)[N]) {
  std::array<double, N> out{};
  for (std::size_t k = 0; k < N; ++k) out[k] = BRELO_TRY(args.require_real(indices[k]));
  return out;
}

ProfileDef polygon(Ring outer) { return ProfileDef::Polygon{std::move(outer), {}}; }

// Points on a hollow circle's rings: as many as the cylinder of a solid circle has, at the
// same angles, so that a tube and a bar extruded side by side look alike.
constexpr int kTubeSegments = 24;

// Most parts, and most points in them, that one composite may hold. A composite that lists a
// profile many times, or a composite that does so, multiplies it at every level: without a
// bound a few hundred bytes of file would ask for gigabytes.
constexpr std::size_t kMaxCompositeParts = 65536;
constexpr std::size_t kMaxCompositePoints = 4194304;

// The Position of a parametric profile (attribute 2, an IfcAxis2Placement2D). A profile that
// cannot say where it stands is drawn at the origin rather than lost; a RefDirection that
// gives no direction leaves the axes as they are.
ProfilePlacement profile_position(const Ctx& ctx, const Args& args) {
  const auto ref = lenient_reference(args, 2);
  if (!ref) return {};
  const auto e = ctx.entity(*ref);
  if (!e || !expect_type(*e, {"IfcAxis2Placement2D"})) return {};
  const Args placement(*e);
  const auto location_ref = lenient_reference(placement, 0);
  if (!location_ref) return {};
  const auto location = decode_cartesian_point(ctx, *location_ref);
  if (!location) return {};
  ProfilePlacement out;
  out.location = {location->x, location->y};
  const auto direction_ref = lenient_reference(placement, 1);
  const auto direction = direction_ref ? decode_direction_2d(ctx, *direction_ref) : std::nullopt;
  if (direction) {
    const double n = std::hypot(direction->x, direction->y);
    const Vec2 unit{direction->x / n, direction->y / n};
    if (n > 0.0 && std::isfinite(unit.x) && std::isfinite(unit.y)) out.x_axis = unit;
  }
  return out;
}

// A hollow rectangle: the outer rectangle with the rectangle WallThickness inside it as its
// hole, each with its corners rounded by its fillet radius. A wall that leaves no hole draws
// the solid rectangle.
Decoded<ProfileDef> rectangle_hollow(const Args& args) {
  const auto [x, y] = BRELO_TRY(required_reals(args, {3, 4}));
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double wall = lenient_real(args, 5).value_or(0.0);
  if (!(wall > 0.0) || !(2.0 * wall < std::min(ax, ay))) return ProfileDef::Rectangle{x, y};
  const double inner_fillet = lenient_real(args, 6).value_or(0.0);
  const double outer_fillet = lenient_real(args, 7).value_or(0.0);
  ProfileDef::Polygon p;
  p.outer = rounded_rectangle_outline(ax, ay, outer_fillet);
  p.holes.push_back(rounded_rectangle_outline(ax - 2.0 * wall, ay - 2.0 * wall, inner_fillet));
  return p;
}

// A hollow circle: two rings of kTubeSegments points from the positive x axis counter-clockwise,
// the inner one WallThickness inside the outer. A wall that leaves no hole draws the solid
// circle.
Decoded<ProfileDef> circle_hollow(const Args& args) {
  const double r = BRELO_TRY(args.require_real(3));
  const double wall = lenient_real(args, 4).value_or(0.0);
  if (!(r > 0.0) || !(wall > 0.0) || !(wall < r)) return ProfileDef::Circle{r};
  const auto ring = [](double radius) {
    Ring points;
    points.reserve(kTubeSegments);
    for (int k = 0; k < kTubeSegments; ++k) {
      const double theta = static_cast<double>(k) * 2.0 * std::numbers::pi / kTubeSegments;
      points.push_back({radius * std::cos(theta), radius * std::sin(theta)});
    }
    return points;
  };
  return ProfileDef::Polygon{ring(r), {ring(r - wall)}};
}

Decoded<ProfileDef> profile_with_voids(const Ctx& ctx, DecodeCache& cache, const Args& args) {
  ProfileDef::Polygon p;
  p.outer = BRELO_TRY(decode_curve_2d(ctx, cache, BRELO_TRY(args.require_reference(2))));
  const auto inner = BRELO_TRY(args.opt_list_reference(3));
  if (inner) {
    // A void that cannot be drawn is left out rather than losing the whole profile.
    for (const std::uint32_t curve : *inner) {
      auto ring = decode_curve_2d(ctx, cache, curve);
      if (ring && ring->size() >= 3) p.holes.push_back(std::move(*ring));
    }
  }
  return p;
}

Decoded<ProfileDef> centre_line_profile(const Ctx& ctx, DecodeCache& cache, const Entity& e) {
  const Args args(e);
  const std::uint32_t curve = BRELO_TRY(args.require_reference(2));
  const double thickness = BRELO_TRY(args.require_real(3));
  const std::vector<Vec2> points = BRELO_TRY(decode_curve_2d(ctx, cache, curve));
  if (!take_points(ctx, core::times(points.size(), 2))) return std::unexpected(over_budget(ctx));
  Ring band = thicken_centerline(points, thickness * 0.5);
  if (band.size() < 3) {
    return std::unexpected(
        DecodeError::text("IfcCentreLineProfileDef #" + std::to_string(e.id()) + ": degenerate after thickening"));
  }
  return polygon(std::move(band));
}

// Points a part holds in its rings (none for a circle or a rectangle).
std::size_t point_count(const ProfileDef& part) {
  if (!part.is<ProfileDef::Polygon>()) return 0;
  const auto& p = part.as<ProfileDef::Polygon>();
  std::size_t n = p.outer.size();
  for (const Ring& hole : p.holes) n += hole.size();
  return n;
}

// Points a part's rings take once outlined: a circle's ring and a rectangle's corners too.
std::size_t part_outline_points(const ProfileDef& part) {
  if (part.is<ProfileDef::Circle>()) return 32;
  if (part.is<ProfileDef::Rectangle>()) return 4;
  return point_count(part);
}

// The same for a whole profile: a composite's parts are never composites themselves.
std::size_t outline_points(const ProfileDef& profile) {
  if (!profile.is<ProfileDef::Composite>()) return part_outline_points(profile);
  std::size_t n = 0;
  for (const ProfileDef& part : profile.as<ProfileDef::Composite>().parts) n += part_outline_points(part);
  return n;
}

// One profile's rings, placed where the profile stands, optionally mirrored about the y axis
// (left and right exchanged, as a mirrored profile is defined) and then moved by `op` when
// there is one.
ProfileDef derived_rings(const ProfileDef& shape, bool mirror, const TransformOperator2D* op) {
  Outlines rings = profile_def_to_outlines(shape);
  const auto each_ring = [&](auto&& f) {
    f(rings.outer);
    for (Ring& hole : rings.holes) f(hole);
  };
  if (mirror) {
    // Reversing the order after negating x keeps every ring's orientation.
    each_ring([](Ring& ring) {
      for (Vec2& p : ring) p.x = -p.x;
      std::reverse(ring.begin(), ring.end());
    });
  }
  if (op) {
    each_ring([&](Ring& ring) {
      for (Vec2& p : ring) {
        p = {op->local_origin.x + op->scale * op->axis1.x * p.x + op->scale2 * op->axis2.x * p.y,
             op->local_origin.y + op->scale * op->axis1.y * p.x + op->scale2 * op->axis2.y * p.y};
      }
    });
  }
  return ProfileDef::Polygon{std::move(rings.outer), std::move(rings.holes)};
}

// The parent's rings moved by the Operator (attribute 3), optionally mirrored about the y
// axis first; a composite parent gives each of its parts so. An operator that cannot be read
// leaves the rings where they are, so a file that writes the derived Operator as `*` gets the
// plain (mirrored) parent.
Decoded<ProfileDef> derived_profile(const Ctx& ctx, DecodeCache& cache, const Args& args, bool mirror) {
  const ProfileDef parent = BRELO_TRY(decode_profile_def(ctx, cache, BRELO_TRY(args.require_reference(2))));
  const auto op_ref = args.opt_reference(3);
  const auto op = op_ref && *op_ref ? decode_cartesian_transformation_operator_2d(ctx, **op_ref) : std::nullopt;
  const TransformOperator2D* transform = op ? &*op : nullptr;
  if (!take_points(ctx, outline_points(parent))) return std::unexpected(over_budget(ctx));
  if (!parent.is<ProfileDef::Composite>()) return derived_rings(parent, mirror, transform);
  ProfileDef::Composite out;
  out.parts.reserve(parent.as<ProfileDef::Composite>().parts.size());
  for (const ProfileDef& part : parent.as<ProfileDef::Composite>().parts) {
    out.parts.push_back(derived_rings(part, mirror, transform));
  }
  return out;
}

// Every listed profile with its own area; the parts of a listed composite are taken in its
// place. A part that cannot be read is left out while another can; when none can, the first
// one's error is the composite's. A single readable part is the profile itself.
Decoded<ProfileDef> composite_profile(const Ctx& ctx, DecodeCache& cache, const Entity& e) {
  const auto profiles = BRELO_TRY(Args(e).opt_list_reference(2));
  const std::string prefix = "IfcCompositeProfileDef #" + std::to_string(e.id());
  if (!profiles) return std::unexpected(DecodeError::text(prefix + ": empty Profiles"));
  if (profiles->empty()) return std::unexpected(DecodeError::text(prefix + ": zero-length Profiles"));
  ProfileDef::Composite composite;
  std::optional<DecodeError> first_error;
  std::size_t points = 0;
  std::optional<DecodeError> too_large;
  // Adds a part, or fails the whole decode when it would pass a bound: every composite that
  // holds this one is larger still.
  const auto add = [&](ProfileDef&& part) {
    const std::size_t more = point_count(part);
    std::string bound;
    std::string_view reason;
    if (composite.parts.size() >= kMaxCompositeParts) {
      bound = std::to_string(kMaxCompositeParts) + " parts";
      reason = "a composite profile of more than 65,536 parts";
    } else if (more > kMaxCompositePoints - points) {
      bound = std::to_string(kMaxCompositePoints) + " points";
      reason = "a composite profile of more than 4,194,304 points";
    } else {
      points += more;
      composite.parts.push_back(std::move(part));
      return true;
    }
    too_large = cache.profiles.abort_with(
        DecodeError::text("profile #" + std::to_string(e.id()) + " exceeds " + bound).left_out_by(reason));
    return false;
  };
  for (const std::uint32_t id : *profiles) {
    auto part = decode_profile_def(ctx, cache, id);
    if (!part) {
      // A cycle or a chain too deep ends the whole decode, not just this part.
      if (cache.profiles.aborted()) return std::unexpected(std::move(part).error());
      if (!first_error) first_error = std::move(part).error();
      continue;
    }
    if (part->is<ProfileDef::Composite>()) {
      for (ProfileDef& inner : std::get<ProfileDef::Composite>(part->kind).parts) {
        if (!add(std::move(inner))) return std::unexpected(std::move(*too_large));
      }
    } else if (!add(std::move(*part))) {
      return std::unexpected(std::move(*too_large));
    }
  }
  if (composite.parts.empty()) return std::unexpected(std::move(*first_error));
  if (composite.parts.size() == 1) return std::move(composite.parts.front());
  return composite;
}

// The shape of a parametric profile about its own origin; none for a type that is not one.
std::optional<Decoded<ProfileDef>> parametric_shape(std::string_view type, const Args& args) {
  if (type == "IFCCIRCLEPROFILEDEF") return ProfileDef::Circle{BRELO_TRY(args.require_real(3))};
  if (type == "IFCCIRCLEHOLLOWPROFILEDEF") return circle_hollow(args);
  if (type == "IFCRECTANGLEPROFILEDEF") {
    const auto [x, y] = BRELO_TRY(required_reals(args, {3, 4}));
    return ProfileDef::Rectangle{x, y};
  }
  if (type == "IFCRECTANGLEHOLLOWPROFILEDEF") return rectangle_hollow(args);
  if (type == "IFCROUNDEDRECTANGLEPROFILEDEF") {
    const auto [x, y, r] = BRELO_TRY(required_reals(args, {3, 4, 5}));
    return polygon(rounded_rectangle_outline(x, y, r));
  }
  if (type == "IFCELLIPSEPROFILEDEF") {
    const auto [a, b] = BRELO_TRY(required_reals(args, {3, 4}));
    return polygon(ellipse_outline(a, b));
  }
  if (type == "IFCISHAPEPROFILEDEF") {
    const auto [w, d, tw, tf] = BRELO_TRY(required_reals(args, {3, 4, 5, 6}));
    const double fillet = BRELO_TRY(args.opt_real(7)).value_or(0.0);
    return polygon(i_shape_outline_with_fillet(w, d, tw, tf, fillet));
  }
  if (type == "IFCASYMMETRICISHAPEPROFILEDEF") {
    const auto [bb, d, tw, tfb, bt, tft] = BRELO_TRY(required_reals(args, {3, 4, 5, 6, 8, 9}));
    return polygon(asymmetric_i_shape_outline(bb, d, tw, tfb, bt, tft));
  }
  if (type == "IFCLSHAPEPROFILEDEF") {
    const double depth = BRELO_TRY(args.require_real(3));
    const double width = BRELO_TRY(args.opt_real(4)).value_or(depth);
    const double thickness = BRELO_TRY(args.require_real(5));
    return polygon(l_shape_outline(depth, width, thickness));
  }
  if (type == "IFCCSHAPEPROFILEDEF") {
    const auto [d, w, t, g] = BRELO_TRY(required_reals(args, {3, 4, 5, 6}));
    return polygon(c_shape_outline(d, w, t, g));
  }
  if (type == "IFCUSHAPEPROFILEDEF" || type == "IFCTSHAPEPROFILEDEF" || type == "IFCZSHAPEPROFILEDEF") {
    const auto [d, b, tw, tf] = BRELO_TRY(required_reals(args, {3, 4, 5, 6}));
    if (type == "IFCUSHAPEPROFILEDEF") return polygon(u_shape_outline(d, b, tw, tf));
    if (type == "IFCTSHAPEPROFILEDEF") return polygon(t_shape_outline(d, b, tw, tf));
    return polygon(z_shape_outline(d, b, tw, tf));
  }
  if (type == "IFCTRAPEZIUMPROFILEDEF") {
    const auto [bottom, top, y, offset] = BRELO_TRY(required_reals(args, {3, 4, 5, 6}));
    return polygon(trapezium_outline(bottom, top, y, offset));
  }
  return std::nullopt;
}

Decoded<ProfileDef> decode_uncached(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  const std::string_view type = ctx.entities->type_upper(e.type());
  const Args args(e);
  if (auto shape = parametric_shape(type, args)) {
    ProfileDef profile = BRELO_TRY(std::move(*shape));
    profile.position = profile_position(ctx, args);
    return profile;
  }
  if (type == "IFCARBITRARYCLOSEDPROFILEDEF" || type == "IFCARBITRARYOPENPROFILEDEF") {
    return polygon(BRELO_TRY(decode_curve_2d(ctx, cache, BRELO_TRY(args.require_reference(2)))));
  }
  if (type == "IFCARBITRARYPROFILEDEFWITHVOIDS") return profile_with_voids(ctx, cache, args);
  if (type == "IFCCENTERLINEPROFILEDEF") return centre_line_profile(ctx, cache, e);
  if (type == "IFCDERIVEDPROFILEDEF") return derived_profile(ctx, cache, args, false);
  if (type == "IFCMIRROREDPROFILEDEF") return derived_profile(ctx, cache, args, true);
  if (type == "IFCCOMPOSITEPROFILEDEF") return composite_profile(ctx, cache, e);
  return std::unexpected(
      DecodeError::text("profile def type not supported yet: " + support::cited(type, support::Marks::Bare)));
}

}  // namespace

Decoded<ProfileDef> decode_profile_def(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const auto got = cache.profiles.get(id, [&]() -> Decoded<ProfileDef> {
    auto decoded = decode_uncached(ctx, cache, id);
    // A profile the budget refused fails every profile built on it.
    if (!decoded && ctx.budget_passed()) return std::unexpected(cache.profiles.abort_with(std::move(decoded).error()));
    return decoded;
  });
  // A failure the memo hands out again names its bound again, for the item now reading it.
  if (!got) {
    ctx.leave_out(got.error());
    return std::unexpected(got.error());
  }
  const ProfileDef* profile = *got;
  // The memo keeps its own: what the caller gets is a copy.
  if (!take_points(ctx, outline_points(*profile))) return std::unexpected(over_budget(ctx));
  return *profile;
}

}  // namespace brelo::ifc
