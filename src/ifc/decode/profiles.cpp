#include "ifc/decode/profiles.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ifc/decode/curves.hpp"
#include "ifc/decode/operators.hpp"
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
  Ring band = thicken_centerline(points, thickness * 0.5);
  if (band.size() < 3) {
    return std::unexpected(
        DecodeError::text("IfcCentreLineProfileDef #" + std::to_string(e.id()) + ": degenerate after thickening"));
  }
  return polygon(std::move(band));
}

// The parent's rings moved by the Operator (attribute 3), optionally mirrored about the x
// axis first. An operator that cannot be read leaves the rings where they are, so a file that
// writes the derived Operator as `*` gets the plain (mirrored) parent.
Decoded<ProfileDef> derived_profile(const Ctx& ctx, DecodeCache& cache, const Args& args, bool mirror) {
  const ProfileDef parent = BRELO_TRY(decode_profile_def(ctx, cache, BRELO_TRY(args.require_reference(2))));
  Outlines rings = profile_def_to_outlines(parent);
  const auto each_ring = [&](auto&& f) {
    f(rings.outer);
    for (Ring& hole : rings.holes) f(hole);
  };
  if (mirror) {
    // Reversing the order after negating y keeps every ring's orientation.
    each_ring([](Ring& ring) {
      for (Vec2& p : ring) p.y = -p.y;
      std::reverse(ring.begin(), ring.end());
    });
  }
  const auto op_ref = args.opt_reference(3);
  const auto op = op_ref && *op_ref ? decode_cartesian_transformation_operator_2d(ctx, **op_ref) : std::nullopt;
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

Decoded<ProfileDef> composite_profile(const Ctx& ctx, DecodeCache& cache, const Entity& e) {
  const auto profiles = BRELO_TRY(Args(e).opt_list_reference(2));
  const std::string prefix = "IfcCompositeProfileDef #" + std::to_string(e.id());
  if (!profiles) return std::unexpected(DecodeError::text(prefix + ": empty Profiles"));
  if (profiles->empty()) return std::unexpected(DecodeError::text(prefix + ": zero-length Profiles"));
  // Only the first part is drawn.
  return decode_profile_def(ctx, cache, (*profiles)[0]);
}

Decoded<ProfileDef> decode_uncached(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  const std::string_view type = ctx.entities->type_upper(e.type());
  const Args args(e);
  if (type == "IFCCIRCLEPROFILEDEF" || type == "IFCCIRCLEHOLLOWPROFILEDEF") {
    return ProfileDef::Circle{BRELO_TRY(args.require_real(3))};
  }
  if (type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF") {
    const auto [x, y] = BRELO_TRY(required_reals(args, {3, 4}));
    return ProfileDef::Rectangle{x, y};
  }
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
  if (type == "IFCARBITRARYCLOSEDPROFILEDEF" || type == "IFCARBITRARYOPENPROFILEDEF") {
    return polygon(BRELO_TRY(decode_curve_2d(ctx, cache, BRELO_TRY(args.require_reference(2)))));
  }
  if (type == "IFCARBITRARYPROFILEDEFWITHVOIDS") return profile_with_voids(ctx, cache, args);
  if (type == "IFCCENTERLINEPROFILEDEF") return centre_line_profile(ctx, cache, e);
  if (type == "IFCDERIVEDPROFILEDEF") return derived_profile(ctx, cache, args, false);
  if (type == "IFCMIRROREDPROFILEDEF") return derived_profile(ctx, cache, args, true);
  if (type == "IFCCOMPOSITEPROFILEDEF") return composite_profile(ctx, cache, e);
  return std::unexpected(DecodeError::text("profile def type not supported yet: " + std::string(type)));
}

}  // namespace

Decoded<ProfileDef> decode_profile_def(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const ProfileDef* profile =
      BRELO_TRY(cache.profiles.get(id, [&] { return decode_uncached(ctx, cache, id); }));
  return *profile;
}

}  // namespace brelo::ifc
