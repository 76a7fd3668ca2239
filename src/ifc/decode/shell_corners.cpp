#include "ifc/decode/shell_corners.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/budget.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

// Steps of the file's work for a point gathered: the few grid cells round it probed.
constexpr std::uint64_t kWorkPerPoint = 4;

bool finite_point(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// Cells come from the file's coordinates, so their hash is keyed: a file cannot choose points
// whose cells all meet in one slot.
std::uint64_t CornerGrid::hash_of(const Cell& cell) {
  support::SipWords<1, 3> h(support::process_sip_key());
  h.add(static_cast<std::uint64_t>(cell.x));
  h.add(static_cast<std::uint64_t>(cell.y));
  return h.finish(static_cast<std::uint64_t>(cell.z));
}

CornerGrid::CornerGrid(const Vec3& origin, double tolerance, std::size_t expected)
    : origin_(origin),
      tolerance_(tolerance),
      width_(4.0 * tolerance),
      slots_(std::bit_ceil(std::max<std::size_t>(2 * expected, 64)), kNoCorner) {}

std::uint32_t CornerGrid::add(const Vec3& p) {
  const Cell home = cell_of(p);
  const std::uint64_t hash = hash_of(home);
  std::uint32_t cell = find(home, hash);
  if (cell == kNoCorner) {
    cell = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back(home);
    heads_.push_back(kNoCorner);
    if (2 * cells_.size() > slots_.size()) {
      slots_.assign(2 * slots_.size(), kNoCorner);
      for (std::uint32_t k = 0; k < cells_.size(); ++k) place(k, hash_of(cells_[k]));
    } else {
      place(cell, hash);
    }
  }
  const auto number = static_cast<std::uint32_t>(points_.size());
  next_.push_back(heads_[cell]);
  heads_[cell] = number;
  points_.push_back(p);
  return number;
}

CornerGrid::Cell CornerGrid::cell_of(const Vec3& p) const {
  return {static_cast<std::int64_t>(std::floor((p.x - origin_.x) / width_)),
          static_cast<std::int64_t>(std::floor((p.y - origin_.y) / width_)),
          static_cast<std::int64_t>(std::floor((p.z - origin_.z) / width_))};
}

std::uint32_t CornerGrid::find(const Cell& cell, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == kNoCorner || cells_[held] == cell) return held;
  }
}

void CornerGrid::place(std::uint32_t cell, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != kNoCorner) slot = (slot + 1) & mask;
  slots_[slot] = cell;
}

ShellCorners::Key ShellCorners::key_of(const Vec3& p) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  return {bits(p.x), bits(p.y), bits(p.z)};
}

ShellCorners ShellCorners::gather(const Ctx& ctx, std::vector<Vec3> points, double extent,
                                  const std::vector<std::pair<Vec3, Vec3>>& ends) {
  ShellCorners out;
  if (points.size() < 2) return out;
  Vec3 lo = points.front();
  for (const Vec3& p : points) {
    if (!finite_point(p)) return out;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  }
  const double tolerance = kShellCornerShare * extent;
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return out;
  std::vector<std::pair<Key, Vec3>> keyed;
  keyed.reserve(points.size());
  for (const Vec3& p : points) keyed.emplace_back(key_of(p), p);
  points = {};
  std::ranges::sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  if (!ctx.take_work(core::times(keyed.size(), kWorkPerPoint) + ends.size())) return out;
  const auto index_of = [&](const Vec3& p) -> std::uint32_t {
    const Key key = key_of(p);
    const auto it = std::ranges::lower_bound(keyed, key, {}, &std::pair<Key, Vec3>::first);
    return it != keyed.end() && it->first == key ? static_cast<std::uint32_t>(it - keyed.begin()) : kNoCorner;
  };
  // The ends kept apart, by point: those of each point from starts[k] to starts[k + 1]. Only
  // ends near enough to be gathered together are kept: two points of one gathering lie within
  // two tolerances of each other.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& [a, b] : ends) {
    const Vec3 d = a - b;
    if (!(d.x * d.x + d.y * d.y + d.z * d.z <= 4.0 * tolerance * tolerance)) continue;
    const std::uint32_t i = index_of(a), j = index_of(b);
    if (i == kNoCorner || j == kNoCorner || i == j) continue;
    pairs.emplace_back(i, j);
    pairs.emplace_back(j, i);
  }
  std::ranges::sort(pairs);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<std::uint32_t> starts(keyed.size() + 1, 0);
  for (const auto& [i, _] : pairs) ++starts[i + 1];
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  // The corner each point is drawn at, once gathered.
  std::vector<std::uint32_t> corner_of(keyed.size(), kNoCorner);
  CornerGrid grid(lo, tolerance, keyed.size());
  std::uint64_t looked = 0;
  for (std::uint32_t i = 0; i < keyed.size(); ++i) {
    const auto& [key, p] = keyed[i];
    const auto may = [&](std::uint32_t corner) {
      for (std::uint32_t k = starts[i]; k < starts[i + 1]; ++k) {
        ++looked;
        if (corner_of[pairs[k].second] == corner) return false;
      }
      return true;
    };
    // Where no ends are kept apart, corners lie a tolerance apart and the first within it is
    // the one.
    const std::uint32_t near = pairs.empty() ? grid.near(p) : grid.near(p, may, looked);
    if (near == kNoCorner) {
      corner_of[i] = grid.add(p);
    } else {
      corner_of[i] = near;
      out.moved_.emplace_back(key, grid.point(near));
    }
  }
  // The corners looked at past the few a point has near it: only where ends are kept apart.
  if (looked > 0 && !ctx.take_work(looked)) return {};
  return out;
}

Vec3 ShellCorners::at(const Vec3& p) const {
  if (moved_.empty()) return p;
  const Key key = key_of(p);
  const auto it = std::ranges::lower_bound(moved_, key, {}, &std::pair<Key, Vec3>::first);
  return it != moved_.end() && it->first == key ? it->second : p;
}

}  // namespace brelo::ifc
