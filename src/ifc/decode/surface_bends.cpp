#include "ifc/decode/surface_bends.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

namespace brelo::ifc::curved {

namespace {

// The knot indices k of the spans [knots[k], knots[k + 1]] of positive length in the domain.
std::vector<std::size_t> spans_of(const std::vector<double>& knots, int degree, std::size_t points) {
  std::vector<std::size_t> out;
  for (auto k = static_cast<std::size_t>(degree); k < points; ++k) {
    if (knots[k + 1] > knots[k]) out.push_back(k);
  }
  return out;
}

// An orthonormal frame whose first axis is along `normal` and second as near `along` as may be;
// none when `normal` is zero.
std::optional<std::array<Vec3, 3>> frame_of(const Vec3& normal, const Vec3& along) {
  const Vec3 n = normalise_or_zero(normal);
  if (n == Vec3{}) return std::nullopt;
  Vec3 a = normalise_or_zero(along - n * dot(along, n));
  if (a == Vec3{}) a = normalise_or_zero(std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} - n * n.x : Vec3{0.0, 1.0, 0.0} - n * n.y);
  return std::array<Vec3, 3>{n, a, cross(n, a)};
}

// A net of values over the control points of one cell, (p + 1) by (q + 1) at most, u major.
template <class T>
struct Net {
  std::size_t rows = 0, columns = 0;
  std::vector<T> at;
  void resize(std::size_t r, std::size_t c) {
    rows = r;
    columns = c;
    at.assign(r * c, T{});
  }
  T& operator()(std::size_t i, std::size_t j) { return at[i * columns + j]; }
  const T& operator()(std::size_t i, std::size_t j) const { return at[i * columns + j]; }
};

// The derivative net of `from` along u (along v when `along_v`): each difference of neighbours
// times the degree over the span of knots it stands for, from the cell's first control point
// at `first` of the knots `knots` (the term vanishes where that span is empty).
template <class T>
void derive(const Net<T>& from, Net<T>& to, bool along_v, int degree, const std::vector<double>& knots,
            std::size_t first, int order) {
  const std::size_t rows = from.rows - (along_v ? 0 : 1), columns = from.columns - (along_v ? 1 : 0);
  to.resize(rows, columns);
  // Derived once already (order 2), the net's knots start one further in.
  const auto shift = static_cast<std::size_t>(order);
  const double factor = degree - (order - 1);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      const std::size_t g = first + (along_v ? j : i);
      const double span = knots[g + static_cast<std::size_t>(degree) + 1] - knots[g + shift];
      const T step = along_v ? from(i, j + 1) - from(i, j) : from(i + 1, j) - from(i, j);
      to(i, j) = span > 0.0 ? step * (factor / span) : T{};
    }
  }
}

// The place of the derivative (a, b) in kDerivatives.
constexpr std::size_t derivative(int a, int b) {
  for (std::size_t k = 0; k < kDerivatives.size(); ++k) {
    if (kDerivatives[k][0] == a && kDerivatives[k][1] == b) return k;
  }
  return kDerivatives.size();
}

// Room for one cell's nets, used again for every cell.
struct Scratch {
  Net<Vec3> points;
  std::array<Net<Vec3>, kDerivatives.size()> g;
  std::array<Net<double>, kDerivatives.size()> w;
};

void take_net(const Net<Vec3>& net, const std::array<Vec3, 3>& frame, std::array<double, 3>& reach) {
  for (const Vec3& x : net.at) {
    for (std::size_t a = 0; a < 3; ++a) reach[a] = std::max(reach[a], std::abs(dot(frame[a], x)));
  }
}

double largest(const Net<double>& net) {
  double out = 0.0;
  for (const double x : net.at) out = std::max(out, std::abs(x));
  return out;
}

// What the control net of the cell of knot spans ku[k], kv[l] says (see BendCell).
BendCell cell_of(const Surface& s, std::size_t k, std::size_t l, Scratch& n) {
  const auto pu = static_cast<std::size_t>(s.pu), pv = static_cast<std::size_t>(s.pv);
  const std::size_t i0 = k - pu, j0 = l - pv;
  n.points.resize(pu + 1, pv + 1);
  n.w[0].resize(pu + 1, pv + 1);
  Vec3 centre;
  for (std::size_t i = 0; i <= pu; ++i) {
    for (std::size_t j = 0; j <= pv; ++j) {
      const std::size_t at = (i0 + i) * s.nv + j0 + j;
      n.points(i, j) = s.points[at];
      n.w[0](i, j) = s.weights.empty() ? 1.0 : s.weights[at];
      centre = centre + s.points[at];
    }
  }
  centre = centre * (1.0 / static_cast<double>((pu + 1) * (pv + 1)));
  BendCell cell;
  // Square to the diagonals of the net, or to the sum of its quads' where those are parallel,
  // and along its first row; any frame serves where all are, only less closely.
  Vec3 normal = cross(n.points(pu, pv) - n.points(0, 0), n.points(pu, 0) - n.points(0, pv));
  if (dot(normal, normal) == 0.0) {
    for (std::size_t i = 0; i < pu; ++i) {
      for (std::size_t j = 0; j < pv; ++j) {
        normal = normal + cross(n.points(i + 1, j + 1) - n.points(i, j), n.points(i + 1, j) - n.points(i, j + 1));
      }
    }
  }
  if (const auto frame = frame_of(normal, n.points(pu, 0) - n.points(0, 0) + n.points(pu, pv) - n.points(0, pv))) {
    cell.frame = *frame;
  }
  cell.centre = centre;
  n.g[0].resize(pu + 1, pv + 1);
  cell.least_weight = n.w[0].at.front();
  for (std::size_t a = 0; a < n.points.at.size(); ++a) {
    n.points.at[a] = n.points.at[a] - centre;
    n.g[0].at[a] = n.points.at[a] * n.w[0].at[a];
    cell.least_weight = std::min(cell.least_weight, n.w[0].at[a]);
  }
  take_net(n.points, cell.frame, cell.reach[0]);
  // Each derivative from the one before it along v, or along u; past the degree along a
  // direction it vanishes (of degree 1, the surface is straight along it).
  for (std::size_t d = 1; d < kDerivatives.size(); ++d) {
    const auto [a, b] = kDerivatives[d];
    n.g[d].resize(0, 0);
    n.w[d].resize(0, 0);
    if (a > s.pu || b > s.pv) continue;
    const std::size_t from = b > 0 ? derivative(a, b - 1) : derivative(a - 1, 0);
    if (b > 0) {
      derive(n.g[from], n.g[d], true, s.pv, s.kv, j0, b);
      derive(n.w[from], n.w[d], true, s.pv, s.kv, j0, b);
    } else {
      derive(n.g[from], n.g[d], false, s.pu, s.ku, i0, a);
      derive(n.w[from], n.w[d], false, s.pu, s.ku, i0, a);
    }
    take_net(n.g[d], cell.frame, cell.reach[d]);
    cell.weight_change[d] = largest(n.w[d]);
    cell.weighted = cell.weighted || cell.weight_change[d] != 0.0;
  }
  cell.weighted = cell.weighted || cell.least_weight != 1.0;
  return cell;
}

// A block of the cells or blocks `parts`, in a frame about their frames' mean: what each part
// reaches along an axis of its own reaches along an axis of the block's at most as far as the
// axes' cosine takes it.
BendCell block_of(std::span<const BendCell* const> parts) {
  BendCell out;
  Vec3 normal, along, centre;
  for (const BendCell* p : parts) {
    normal = normal + (dot(p->frame[0], parts[0]->frame[0]) < 0.0 ? p->frame[0] * -1.0 : p->frame[0]);
    along = along + (dot(p->frame[1], parts[0]->frame[1]) < 0.0 ? p->frame[1] * -1.0 : p->frame[1]);
    centre = centre + p->centre;
  }
  out.frame = frame_of(normal, along).value_or(parts[0]->frame);
  out.centre = centre * (1.0 / static_cast<double>(parts.size()));
  out.least_weight = parts[0]->least_weight;
  for (const BendCell* p : parts) {
    for (std::size_t k = 0; k < out.reach.size(); ++k) {
      for (std::size_t a = 0; a < 3; ++a) {
        double r = 0.0;
        for (std::size_t b = 0; b < 3; ++b) r += std::abs(dot(out.frame[a], p->frame[b])) * p->reach[k][b];
        // The control points are about the part's centre, and now about the block's.
        if (k == 0) r += std::abs(dot(out.frame[a], p->centre - out.centre));
        out.reach[k][a] = std::max(out.reach[k][a], r);
      }
    }
    out.least_weight = std::min(out.least_weight, p->least_weight);
    out.weighted = out.weighted || p->weighted;
    for (std::size_t k = 0; k < out.weight_change.size(); ++k) {
      out.weight_change[k] = std::max(out.weight_change[k], p->weight_change[k]);
    }
  }
  return out;
}

// The bounds one cell or block gives along unit direction n about `origin` (see BendCell): the
// surface less the centre, along n, is f = g / w, g the weighted net's surface along n and w the
// weights'; a derivative of g is the sum over the ways of sharing it out between f and w, and
// so each of f's follows from g's and from f's of lower order, the least weight below.
Bends bends_of_cell(const BendCell& c, const Vec3& n, const Vec3& origin) {
  const double cosines[3] = {std::abs(dot(n, c.frame[0])), std::abs(dot(n, c.frame[1])), std::abs(dot(n, c.frame[2]))};
  std::array<double, kDerivatives.size()> f{};
  for (std::size_t d = 0; d < kDerivatives.size(); ++d) {
    f[d] = cosines[0] * c.reach[d][0] + cosines[1] * c.reach[d][1] + cosines[2] * c.reach[d][2];
  }
  if (c.weighted) {
    static constexpr double kChoose[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (std::size_t d = 1; d < kDerivatives.size(); ++d) {
      const auto [a, b] = kDerivatives[d];
      for (int i = 0; i <= a; ++i) {
        for (int j = 0; j <= b; ++j) {
          if (i == 0 && j == 0) continue;
          f[d] += kChoose[a][i] * kChoose[b][j] * c.weight_change[derivative(i, j)] * f[derivative(a - i, b - j)];
        }
      }
      f[d] /= c.least_weight;
    }
  }
  return {f[0] + std::abs(dot(n, c.centre - origin)), {f[3], f[4], f[5]}, {f[6], f[7], f[8], f[9]}};
}

// The cells [first, last] of `starts` (each cell from one start to the next) that the closed
// span [lo, hi] meets.
std::pair<std::size_t, std::size_t> cells_met(const std::vector<double>& starts, double lo, double hi) {
  const std::size_t cells = starts.size() - 1;
  const auto first = static_cast<std::size_t>(std::lower_bound(starts.begin() + 1, starts.end(), lo) - starts.begin()) - 1;
  const auto end = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end() - 1, hi) - starts.begin());
  return {std::min(first, cells - 1), std::min(std::max(end, std::size_t{1}) - 1, cells - 1)};
}

}  // namespace

std::size_t bend_bytes(const Surface& s) {
  if (s.kind != Kind::Spline) return 0;
  const std::size_t cu = spans_of(s.ku, s.pu, s.nu).size(), cv = spans_of(s.kv, s.pv, s.nv).size();
  if (cu == 0 || cv == 0 || cu > kMostBendCells / cv) return 0;
  std::size_t cells = 0;
  for (std::size_t a = cu, b = cv;; a = (a + 1) / 2, b = (b + 1) / 2) {
    cells += a * b;
    if (a == 1 && b == 1) break;
  }
  return cells * sizeof(BendCell) + (cu + cv + 2) * sizeof(double);
}

SurfaceBends bends_of(const Surface& s, std::uint64_t& steps) {
  SurfaceBends out;
  if (bend_bytes(s) == 0) return out;
  if (!std::all_of(s.weights.begin(), s.weights.end(), [](double w) { return w > 0.0; })) return out;
  const auto su = spans_of(s.ku, s.pu, s.nu), sv = spans_of(s.kv, s.pv, s.nv);
  for (const std::size_t k : su) out.starts[0].push_back(s.ku[k]);
  out.starts[0].push_back(s.ku[s.nu]);
  for (const std::size_t l : sv) out.starts[1].push_back(s.kv[l]);
  out.starts[1].push_back(s.kv[s.nv]);
  Scratch scratch;
  std::vector<BendCell> cells;
  cells.reserve(su.size() * sv.size());
  for (const std::size_t k : su) {
    for (const std::size_t l : sv) cells.push_back(cell_of(s, k, l, scratch));
  }
  // Twenty nets of at most as many points as the cell's, each point a few operations: about a
  // step for each of the cell's control points.
  steps += cells.size() * static_cast<std::uint64_t>((s.pu + 1) * (s.pv + 1));
  out.levels.push_back(std::move(cells));
  out.columns.push_back(sv.size());
  std::size_t rows = su.size();
  while (rows > 1 || out.columns.back() > 1) {
    const std::vector<BendCell>& below = out.levels.back();
    const std::size_t columns = out.columns.back();
    const std::size_t up_rows = (rows + 1) / 2, up_columns = (columns + 1) / 2;
    std::vector<BendCell> level;
    level.reserve(up_rows * up_columns);
    for (std::size_t a = 0; a < up_rows; ++a) {
      for (std::size_t b = 0; b < up_columns; ++b) {
        std::array<const BendCell*, 4> parts{};
        std::size_t count = 0;
        for (std::size_t i = 2 * a; i < std::min(2 * a + 2, rows); ++i) {
          for (std::size_t j = 2 * b; j < std::min(2 * b + 2, columns); ++j) parts[count++] = &below[i * columns + j];
        }
        level.push_back(block_of(std::span<const BendCell* const>(parts.data(), count)));
      }
    }
    steps += level.size() * 4;
    out.levels.push_back(std::move(level));
    out.columns.push_back(up_columns);
    rows = up_rows;
  }
  out.built = true;
  return out;
}

std::optional<Bends> bends_over(const SurfaceBends& b, const Surface& s, Vec2 lo, Vec2 hi, const Vec3& n,
                                const Vec3& origin) {
  if (!b.built) return std::nullopt;
  std::array<std::pair<std::size_t, std::size_t>, 2> met;
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<double>& starts = b.starts[static_cast<std::size_t>(axis)];
    const double d0 = starts.front(), d1 = starts.back(), period = period_of(s, axis);
    double a = coordinate(lo, axis), z = coordinate(hi, axis);
    if (!std::isfinite(a) || !std::isfinite(z)) return std::nullopt;
    if (period > 0.0) {
      // A box a whole period on is the same part of the surface; one across where the period
      // starts meets both ends, which need not join smoothly.
      const double shift = period * std::floor((a - d0) / period);
      a -= shift;
      z -= shift;
      if (z > d1) return std::nullopt;
    }
    a = std::clamp(a, d0, d1);
    z = std::clamp(z, d0, d1);
    // Across a crease the surface folds: no bound of its second derivatives holds there.
    const auto& creases = s.creases[static_cast<std::size_t>(axis)];
    const auto crease = std::upper_bound(creases.begin(), creases.end(), a);
    if (crease != creases.end() && *crease < z) return std::nullopt;
    met[static_cast<std::size_t>(axis)] = cells_met(starts, a, z);
  }
  // The finest level at which the box meets at most two blocks each way.
  std::size_t level = 0;
  const auto fits = [&](std::size_t k) {
    return (met[0].second >> k) - (met[0].first >> k) <= 1 && (met[1].second >> k) - (met[1].first >> k) <= 1;
  };
  while (level + 1 < b.levels.size() && !fits(level)) ++level;
  const std::vector<BendCell>& blocks = b.levels[level];
  const std::size_t columns = b.columns[level];
  Bends out;
  for (std::size_t i = met[0].first >> level; i <= (met[0].second >> level); ++i) {
    for (std::size_t j = met[1].first >> level; j <= (met[1].second >> level); ++j) {
      const Bends at = bends_of_cell(blocks[i * columns + j], n, origin);
      out.off = std::max(out.off, at.off);
      for (std::size_t k = 0; k < out.second.size(); ++k) out.second[k] = std::max(out.second[k], at.second[k]);
      for (std::size_t k = 0; k < out.third.size(); ++k) out.third[k] = std::max(out.third[k], at.third[k]);
    }
  }
  return out;
}

}  // namespace brelo::ifc::curved
