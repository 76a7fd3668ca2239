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

// Cells come from the file's coordinates, so their hash is keyed: a file cannot choose points
// whose cells all meet in one slot.
std::uint64_t hash_of(std::int64_t x, std::int64_t y, std::int64_t z) {
  support::SipWords<1, 3> h(support::process_sip_key());
  h.add(static_cast<std::uint64_t>(x));
  h.add(static_cast<std::uint64_t>(y));
  return h.finish(static_cast<std::uint64_t>(z));
}

}  // namespace

CornerGrid::CornerGrid(const Vec3& origin, double tolerance, std::size_t expected)
    : origin_(origin),
      tolerance_(tolerance),
      width_(4.0 * tolerance),
      slots_(std::bit_ceil(std::max<std::size_t>(2 * expected, 64)), kNoCorner) {}

std::uint32_t CornerGrid::near(const Vec3& p) const {
  const double most = tolerance_ * tolerance_;
  std::uint32_t found = kNoCorner;
  const Cell from = cell_of({p.x - tolerance_, p.y - tolerance_, p.z - tolerance_});
  const Cell to = cell_of({p.x + tolerance_, p.y + tolerance_, p.z + tolerance_});
  for (std::int64_t x = from.x; x <= to.x; ++x) {
    for (std::int64_t y = from.y; y <= to.y; ++y) {
      for (std::int64_t z = from.z; z <= to.z; ++z) {
        const Cell cell{x, y, z};
        const std::uint32_t held = find(cell, hash_of(cell.x, cell.y, cell.z));
        if (held == kNoCorner) continue;
        for (std::uint32_t k = heads_[held]; k != kNoCorner; k = next_[k]) {
          const Vec3 d = points_[k] - p;
          if (k < found && d.x * d.x + d.y * d.y + d.z * d.z <= most) found = k;
        }
      }
    }
  }
  return found;
}

std::uint32_t CornerGrid::add(const Vec3& p) {
  const Cell home = cell_of(p);
  const std::uint64_t hash = hash_of(home.x, home.y, home.z);
  std::uint32_t cell = find(home, hash);
  if (cell == kNoCorner) {
    cell = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back(home);
    heads_.push_back(kNoCorner);
    if (2 * cells_.size() > slots_.size()) {
      slots_.assign(2 * slots_.size(), kNoCorner);
      for (std::uint32_t k = 0; k < cells_.size(); ++k) place(k, hash_of(cells_[k].x, cells_[k].y, cells_[k].z));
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

ShellCorners ShellCorners::gather(const Ctx& ctx, std::vector<Vec3> points, double extent) {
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
  if (!ctx.take_work(core::times(keyed.size(), kWorkPerPoint))) return out;
  CornerGrid grid(lo, tolerance, keyed.size());
  for (const auto& [key, p] : keyed) {
    const std::uint32_t near = grid.near(p);
    if (near == kNoCorner) {
      grid.add(p);
    } else {
      out.moved_.emplace_back(key, grid.point(near));
    }
  }
  return out;
}

Vec3 ShellCorners::at(const Vec3& p) const {
  if (moved_.empty()) return p;
  const Key key = key_of(p);
  const auto it = std::ranges::lower_bound(moved_, key, {}, &std::pair<Key, Vec3>::first);
  return it != moved_.end() && it->first == key ? it->second : p;
}

}  // namespace brelo::ifc
