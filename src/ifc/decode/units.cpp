#include "ifc/decode/units.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "support/ascii.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::ifc {

namespace {

struct Prefix {
  std::string_view name;
  double factor;
};

constexpr std::array<Prefix, 16> kPrefixes{{
    {"EXA", 1e18}, {"PETA", 1e15}, {"TERA", 1e12}, {"GIGA", 1e9},
    {"MEGA", 1e6}, {"KILO", 1000.0}, {"HECTO", 100.0}, {"DECA", 10.0},
    {"DECI", 0.1}, {"CENTI", 0.01}, {"MILLI", 0.001}, {"MICRO", 1e-6},
    {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
}};

// The Prefix of an IfcSIUnit; an unset or unreadable one counts as none.
double si_unit_factor(const Args& unit) {
  return ifc_si_prefix_to_meters(unit.opt_enum(2).value_or(std::nullopt));
}

// A zero, negative or non-finite factor would collapse or poison every coordinate it scales,
// so it is taken as no factor at all.
bool usable_factor(double f) { return std::isfinite(f) && f > 0.0; }

// The first unit of the given UnitType, over every IfcUnitAssignment in walk order, that
// yields a usable factor. An SI unit always does; a conversion-based one may not, and then
// the walk goes on.
std::optional<double> assigned_unit_factor(const EntityTable& table, std::string_view unit_type) {
  const Ctx ctx{&table};
  for (const std::uint32_t id : table.ids_of("IFCUNITASSIGNMENT")) {
    const auto units = Args(*table.find(id)).opt_list_reference(0);
    if (!units || !*units) continue;
    for (const std::uint32_t ref : **units) {
      const auto unit = table.find(ref);
      if (!unit) continue;
      const Args args(*unit);
      const auto type = args.opt_enum(1);
      if (!type || !*type || !support::ascii_iequals(**type, unit_type)) continue;
      if (table.is(*unit, "IfcSIUnit")) return si_unit_factor(args);
      if (!table.is(*unit, "IfcConversionBasedUnit")) continue;
      const auto measure = args.opt_reference(3);
      if (!measure || !*measure) continue;
      const auto factor = conversion_factor_to_meters(ctx, **measure);
      if (factor && usable_factor(*factor)) return factor;
    }
  }
  return std::nullopt;
}

}  // namespace

double ifc_si_prefix_to_meters(std::optional<std::string_view> prefix) {
  if (!prefix) return 1.0;
  for (const Prefix& p : kPrefixes) {
    if (support::ascii_iequals(*prefix, p.name)) return p.factor;
  }
  return 1.0;
}

std::optional<double> conversion_factor_to_meters(const Ctx& ctx, std::uint32_t measure) {
  const EntityTable& table = *ctx.entities;
  // The value of each measure met, outermost first; the innermost unit is an SI unit.
  std::array<double, kMaxConversionDepth> values{};
  int depth = 0;
  double factor = 1.0;
  for (;;) {
    if (depth == kMaxConversionDepth) return std::nullopt;
    const auto m = table.find(measure);
    if (!m || !table.is(*m, "IfcMeasureWithUnit") || m->args().empty()) return std::nullopt;
    const auto value = m->args()[0].unwrapped().number();
    if (!value) return std::nullopt;
    values[depth++] = *value;
    const auto unit_ref = Args(*m).opt_reference(1);
    if (!unit_ref || !*unit_ref) return std::nullopt;
    const auto unit = table.find(**unit_ref);
    if (!unit) return std::nullopt;
    const Args unit_args(*unit);
    if (table.is(*unit, "IfcSIUnit")) {
      factor = si_unit_factor(unit_args);
      break;
    }
    if (!table.is(*unit, "IfcConversionBasedUnit")) return std::nullopt;
    const auto next = unit_args.opt_reference(3);
    if (!next || !*next) return std::nullopt;
    measure = **next;
  }
  // Innermost first, so each measure's value multiplies the factor of the unit it is given in.
  while (depth > 0) factor = values[--depth] * factor;
  return factor;
}

Decoded<MapConversion> decode_map_conversion(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {"IfcMapConversion"}); !ok) return std::unexpected(std::move(ok).error());
  const Args args(e);
  MapConversion mc;
  const auto target = BRELO_TRY(args.opt_reference(1));
  mc.eastings = BRELO_TRY(args.require_real(2));
  mc.northings = BRELO_TRY(args.require_real(3));
  mc.orthogonal_height = BRELO_TRY(args.require_real(4));
  if (const auto a = BRELO_TRY(args.opt_real(5))) mc.x_axis_abscissa = *a;
  if (const auto o = BRELO_TRY(args.opt_real(6))) mc.x_axis_ordinate = *o;
  if (const auto s = BRELO_TRY(args.opt_real(7))) mc.scale = *s;
  if (!target) return mc;

  const Entity crs = BRELO_TRY(ctx.entity(*target));
  const Args crs_args(crs);
  auto name = BRELO_TRY(crs_args.opt_string(0));
  if (!name && crs_args.size() >= 2) {
    // Some writers leave Name unset and put the CRS name into Description.
    const Value description = crs.args()[1].unwrapped();
    if (description.kind() == ValueKind::String) name = description.text();
  }
  if (name) {
    mc.target_crs_name = std::string(*name);
    mc.epsg_code = parse_epsg(*name);
  }
  return mc;
}

std::optional<std::uint32_t> parse_epsg(std::string_view text) {
  const std::string_view t = support::trim_ws(text);
  if (!t.starts_with("EPSG:") && !t.starts_with("epsg:")) return std::nullopt;
  std::string_view digits = support::trim_ws(t.substr(5));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t code = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + static_cast<std::uint64_t>(c - '0');
    if (code > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(code);
}

double length_unit_factor(const EntityTable& table) {
  return assigned_unit_factor(table, "LENGTHUNIT").value_or(1.0);
}

double plane_angle_factor(const EntityTable& table) {
  return assigned_unit_factor(table, "PLANEANGLEUNIT").value_or(1.0);
}

std::optional<core::Matrix4> map_conversion_matrix(const MapConversion& conversion, double length_factor) {
  const double e = conversion.eastings;
  const double n = conversion.northings;
  const double h = conversion.orthogonal_height;
  const double a = conversion.x_axis_abscissa;
  const double o = conversion.x_axis_ordinate;
  // One non-finite term would turn every coordinate of the model into NaN or infinity.
  if (!std::isfinite(e) || !std::isfinite(n) || !std::isfinite(h) || !std::isfinite(a) || !std::isfinite(o)) {
    return std::nullopt;
  }
  double s = std::isfinite(conversion.scale) && std::abs(conversion.scale) > 1e-9 ? conversion.scale : 1.0;
  // A millimetre file writing Scale 0.001 means the unit conversion the geometry has
  // already had by the time this matrix is applied.
  if (std::abs(s - length_factor) <= 1e-9 * std::abs(length_factor)) s = 1.0;
  const double len = std::hypot(a, o);
  double c = 1.0;
  double sn = 0.0;
  if (len > 1e-9) {
    c = a / len;
    sn = o / len;
  }
  // For a file point (u, v, w), which node geometry holds as (v, u, w):
  // (N + s·(sn·u + c·v), E + s·(c·u − sn·v), H + s·w).
  return core::Matrix4{s * c, s * sn, 0.0, n,  //
                       -s * sn, s * c, 0.0, e,  //
                       0.0, 0.0, s, h,          //
                       0.0, 0.0, 0.0, 1.0};
}

}  // namespace brelo::ifc
