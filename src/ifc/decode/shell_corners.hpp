#pragma once
// One point for each corner of a shell. Exporters compute a vertex point for each edge that
// needs it, so one corner is often written as several points that differ in their last digits
// or by tenths of a micrometre: drawn as written, the faces meeting there leave cracks between
// them, the shell never closes, and a curved face whose own loop meets itself there (at a
// seam) is laid out across itself. Drawn at one point, the faces meet as if the corner were
// written once.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// How near two corners of one shell must lie to be one point, as a share of the diagonal of
// the shell's box: far below any feature a shell draws (a micrometre on a part
// a metre across), and above what exporters' rounding leaves between the vertex points of one
// corner. Not the file's Precision: files set it as coarse as a centimetre, which would merge
// the real corners of small parts.
inline constexpr double kShellCornerShare = 1e-6;

// No corner of a CornerGrid.
inline constexpr std::uint32_t kNoCorner = std::numeric_limits<std::uint32_t>::max();

// Corner points gathered, each numbered in the order it comes, in a grid of cells four tolerances wide from `origin` (a corner of the box the
// points lie in, a million tolerances across at most, so that the cells' numbers stay small),
// kept in an open-addressed table of the cells that hold any (at most half full). A point
// looks among the corners of the one to eight cells within a tolerance of it, and as the
// corners lie apart (a point starts a corner of its own only where no corner within the
// tolerance may take it), a cell holds a few: a look takes a few hash probes whatever the
// points.
class CornerGrid {
 public:
  CornerGrid(const Vec3& origin, double tolerance, std::size_t expected);
  // The first corner gathered within the tolerance of `p`, or kNoCorner.
  std::uint32_t near(const Vec3& p) const {
    std::uint64_t looked = 0;
    return nearest(p, [](std::uint32_t) { return true; }, looked, false);
  }
  // The nearest corner within the tolerance of `p` (of two as near, the first gathered) that
  // `may(corner)` lets take it, or kNoCorner; `looked` counts the corners asked. Where some
  // corners may not take some points, corners lie nearer each other than the tolerance, and the
  // first within it need not be the one a point was written for.
  template <class May>
  std::uint32_t near(const Vec3& p, const May& may, std::uint64_t& looked) const {
    return nearest(p, may, looked, true);
  }
  // Gathers `p` (no corner within the tolerance of it that may take it) and returns its number.
  std::uint32_t add(const Vec3& p);
  const Vec3& point(std::uint32_t corner) const { return points_[corner]; }

 private:
  struct Cell {
    std::int64_t x = 0, y = 0, z = 0;
    bool operator==(const Cell&) const = default;
  };
  Cell cell_of(const Vec3& p) const;
  static std::uint64_t hash_of(const Cell& cell);
  // The first corner within the tolerance that `may` lets take p, or with `by_distance` the
  // nearest such.
  template <class May>
  std::uint32_t nearest(const Vec3& p, const May& may, std::uint64_t& looked, bool by_distance) const;
  std::uint32_t find(const Cell& cell, std::uint64_t hash) const;
  void place(std::uint32_t cell, std::uint64_t hash);

  Vec3 origin_;
  double tolerance_ = 0.0, width_ = 0.0;
  std::vector<std::uint32_t> slots_;
  std::vector<Cell> cells_;
  // Each cell's last corner, and each corner the one gathered before it in its cell.
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint32_t> next_;
  std::vector<Vec3> points_;
};

template <class May>
std::uint32_t CornerGrid::nearest(const Vec3& p, const May& may, std::uint64_t& looked, bool by_distance) const {
  double most = tolerance_ * tolerance_;
  std::uint32_t found = kNoCorner;
  const Cell from = cell_of({p.x - tolerance_, p.y - tolerance_, p.z - tolerance_});
  const Cell to = cell_of({p.x + tolerance_, p.y + tolerance_, p.z + tolerance_});
  for (std::int64_t x = from.x; x <= to.x; ++x) {
    for (std::int64_t y = from.y; y <= to.y; ++y) {
      for (std::int64_t z = from.z; z <= to.z; ++z) {
        const Cell cell{x, y, z};
        const std::uint32_t held = find(cell, hash_of(cell));
        if (held == kNoCorner) continue;
        for (std::uint32_t k = heads_[held]; k != kNoCorner; k = next_[k]) {
          ++looked;
          const Vec3 d = points_[k] - p;
          const double d2 = d.x * d.x + d.y * d.y + d.z * d.z;
          if (!(d2 <= most)) continue;
          if (by_distance ? (d2 < most || k < found) && may(k) : k < found && may(k)) {
            found = k;
            if (by_distance) most = d2;
          }
        }
      }
    }
  }
  return found;
}

// Where each corner of a shell is drawn.
class ShellCorners {
 public:
  // No corner moved: each point is drawn where it is written.
  ShellCorners() = default;

  // The corners `points` (a shell's vertex points, in any order, each as often as written)
  // gathered: those within kShellCornerShare of `extent` (the diagonal of the shell's box) of
  // a point gathered before, taken in the order of their coordinates' bits, are drawn at that
  // point. The same points give the same gathering whatever order they come in.
  //
  // Only one corner written twice is made one point: the two ends of an edge of a face
  // (`ends`: the vertex points of an edge between two vertices, two points one after the other
  // in a poly loop) are distinct corners however near, and are never drawn at one point, nor
  // at points gathered with each other. A plate thinner than the share keeps its thickness:
  // its faces' edges across it keep their corners apart. A point that may join no point within
  // the share starts a corner of its own.
  //
  // Takes four steps of the file's work for each distinct point and one for each pair of ends
  // and each corner an end is checked against; a file refused on the way, a corner that is no
  // finite point or an extent of no size moves nothing.
  static ShellCorners gather(const Ctx& ctx, std::vector<Vec3> points, double extent,
                             const std::vector<std::pair<Vec3, Vec3>>& ends = {});

  // Where a corner written at `p` is drawn; `p` itself for any other point.
  Vec3 at(const Vec3& p) const;

  // How many of the points given are drawn elsewhere.
  std::size_t moved() const { return moved_.size(); }

 private:
  struct Key {
    std::uint64_t x = 0, y = 0, z = 0;
    auto operator<=>(const Key&) const = default;
  };
  static Key key_of(const Vec3& p);

  // The points drawn elsewhere, by the bits of where they are written, and where they are drawn.
  std::vector<std::pair<Key, Vec3>> moved_;
};

}  // namespace brelo::ifc
