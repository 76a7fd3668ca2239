#include "ifc/scene/georef.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ifc/decode/units.hpp"
#include "support/ascii.hpp"
#include "support/number_text.hpp"

namespace brelo::ifc {

namespace {

// A component as a 64-bit integer: reals truncated toward zero, saturating, NaN as 0.
std::optional<std::int64_t> component(Value v) {
  const Value u = v.unwrapped();
  if (u.kind() == ValueKind::Integer) return u.integer();
  if (u.kind() != ValueKind::Real) return std::nullopt;
  const double r = u.real();
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<std::string> site_anchor(const Ctx& ctx) {
  const EntityTable& table = *ctx.entities;
  for (const std::uint32_t id : table.ids_of("IFCSITE")) {
    const Entity site = *table.find(id);
    const ValueList args = site.args();
    if (args.size() < 11) continue;
    const auto lat = compound_angle_to_deg(args[9]);
    const auto lon = compound_angle_to_deg(args[10]);
    if (!lat || !lon) continue;
    std::string text = "Site anchor lat=" + support::fixed(*lat, 6) + ", lon=" + support::fixed(*lon, 6);
    if (args.size() >= 12) {
      if (const auto elevation = args[11].unwrapped().number()) text += ", elev=" + support::fixed(*elevation, 3) + " m";
    }
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> true_north(const Ctx& ctx) {
  const EntityTable& table = *ctx.entities;
  for (const std::uint32_t id : table.ids_of("IFCGEOMETRICREPRESENTATIONCONTEXT")) {
    const Args args(*table.find(id));
    const auto type = args.opt_string(1);
    if (!type || !*type || !support::ascii_iequals(**type, "model")) continue;
    const auto north = args.opt_reference(5);
    if (!north || !*north) continue;
    const auto direction = table.find(**north);
    if (!direction || !table.is(*direction, "IFCDIRECTION")) continue;
    const auto ratios = Args(*direction).opt_list_real(0, 2);
    if (!ratios || !*ratios || (*ratios)->size() < 2) continue;
    const double x = (**ratios)[0];
    const double y = (**ratios)[1];
    if (std::fabs(x) < 1e-12 && std::fabs(y) < 1e-12) continue;
    return "TrueNorth=" + support::fixed(std::atan2(y, x) * 57.29577951308232, 2) + "\u00B0";
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> compound_angle_to_deg(Value value) {
  const Value list = value.unwrapped();
  if (list.kind() != ValueKind::List || list.elements().empty()) return std::nullopt;
  std::int64_t parts[4] = {0, 0, 0, 0};
  const ValueList elements = list.elements();
  for (std::size_t i = 0; i < 4 && i < elements.size(); ++i) {
    const auto c = component(elements[i]);
    if (!c) return std::nullopt;
    parts[i] = *c;
  }
  const auto magnitude = [](std::int64_t v) { return std::fabs(static_cast<double>(v)); };
  double degrees = magnitude(parts[0]);
  degrees += magnitude(parts[1]) / 60.0;
  degrees += magnitude(parts[2]) / 3600.0;
  degrees += magnitude(parts[3]) / 3.6e9;
  return parts[0] < 0 ? -degrees : degrees;
}

core::CoordinateSystem georeference_summary(const Ctx& ctx) {
  core::CoordinateSystem cs;
  const auto anchor = site_anchor(ctx);
  const auto conversions = ctx.entities->ids_of("IFCMAPCONVERSION");
  if (!conversions.empty()) {
    if (auto conversion = decode_map_conversion(ctx, conversions.front())) {
      cs.horizontal_coordinate_system_name = std::move(conversion->target_crs_name);
      cs.epsg_code = conversion->epsg_code;
    }
  }
  if (!cs.epsg_code && anchor) cs.epsg_code = 4326;
  const auto north = true_north(ctx);
  if (anchor && north) cs.name = *anchor + "; " + *north;
  else if (anchor) cs.name = anchor;
  else if (north) cs.name = north;
  return cs;
}

}  // namespace brelo::ifc
