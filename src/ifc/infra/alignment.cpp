#include "ifc/infra/alignment.hpp"

#include <cmath>

#include "ifc/context/alignment_layouts.hpp"
#include "ifc/context/placement.hpp"

namespace brelo::ifc {

namespace {

// Half of the standard gauge of 1.435 m, for cant layouts that give no rail head distance.
constexpr double kHalfGaugeMetres = 0.7175;

}  // namespace

std::vector<core::IfcGeometry> synth_alignment_polylines(BuildContext& bctx, const Entity& element,
                                                         const core::Matrix4& node_matrix) {
  AlignmentCache& cache = bctx.alignments;
  const std::uint32_t alignment = element.id();
  const auto horizontal = cache.layout_of(alignment, "IFCALIGNMENTHORIZONTAL");
  if (!horizontal) return {};
  const std::vector<HorizontalSegment>& segments = cache.horizontal_segments(*horizontal);
  if (segments.empty()) return {};
  static const VerticalProfile kFlat;
  const auto v = cache.layout_of(alignment, "IFCALIGNMENTVERTICAL");
  const VerticalProfile& vertical = v ? cache.vertical_profile(*v) : kFlat;

  // Centreline records (x, y, z, station). Segments are joined end to end: the first sample
  // of each later segment is dropped whatever gap lies between them.
  struct Record {
    double x, y, z, station;
  };
  // The centreline's points, and with a cant layout its two rails': each segment's samples
  // but the first of every later one. Taken before any is built.
  std::uint64_t points = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (bctx.ctx.budget_passed()) return {};
    const std::size_t n = cache.samples(*horizontal, k).size();
    points += k == 0 ? n : n - 1;
  }
  const bool with_cant = cache.layout_of(alignment, "IFCALIGNMENTCANT").has_value();
  if (!bctx.ctx.take_bytes(core::times(points, (with_cant ? 3 : 1) * core::kPointBytes))) return {};
  std::vector<Record> records;
  records.reserve(points);
  double along = 0.0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const std::vector<Vec2>& points = cache.samples(*horizontal, k);
    const double last = static_cast<double>(points.size() - 1);
    for (std::size_t i = records.empty() ? 0 : 1; i < points.size(); ++i) {
      const double station = (static_cast<double>(i) / last) * segments[k].length + along;
      const double z = vertical.segments().empty() ? 0.0 : z_at_station(vertical, station);
      records.push_back({points[i].x, points[i].y, z, station});
    }
    along += segments[k].length;
  }
  if (records.size() < 2) return {};

  std::vector<core::IfcGeometry> out;
  core::Polyline centreline;
  centreline.points.reserve(records.size());
  for (const Record& r : records) centreline.points.push_back(place_local(node_matrix, {r.x, r.y, r.z}));
  out.emplace_back(std::move(centreline));

  const auto cant_layout = cache.layout_of(alignment, "IFCALIGNMENTCANT");
  if (!cant_layout) return out;
  const CantProfile& cant = cache.cant_profile(*cant_layout);
  if (cant.segments().empty()) return out;

  // The default gauge is a length in metres: a millimetre file gets 717.5 units, not 0.7175.
  double half_gauge = kHalfGaugeMetres / bctx.length_factor;
  if (const auto head = Args(*bctx.table.find(*cant_layout)).opt_real(7); head && *head && **head > 1e-6) {
    half_gauge = **head / 2.0;
  }
  core::Polyline left;
  core::Polyline right;
  left.points.reserve(records.size());
  right.points.reserve(records.size());
  const std::size_t n = records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Record& a = records[i == 0 ? 0 : (i == n - 1 ? n - 2 : i - 1)];
    const Record& b = records[i == 0 ? 1 : (i == n - 1 ? n - 1 : i + 1)];
    double tx = b.x - a.x;
    double ty = b.y - a.y;
    const double len = std::hypot(tx, ty);
    if (len >= 1e-12) {
      tx /= len;
      ty /= len;
    } else {
      tx = 1.0;
      ty = 0.0;
    }
    const double ox = -ty * half_gauge;
    const double oy = tx * half_gauge;
    const Record& r = records[i];
    const auto [cant_left, cant_right] = cant_at(cant, r.station);
    left.points.push_back(place_local(node_matrix, {r.x + ox, r.y + oy, r.z + cant_left}));
    right.points.push_back(place_local(node_matrix, {r.x - ox, r.y - oy, r.z + cant_right}));
  }
  out.emplace_back(std::move(left));
  out.emplace_back(std::move(right));
  return out;
}

}  // namespace brelo::ifc
