#pragma once
// TIN and grid surfaces with their source data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

// Chosen by the exact bndType text; anything unknown (and "outer") is Outer.
enum class BoundaryKind { Outer, Island, Hide, Show, Void, Texture };

struct SurfaceBoundary {
  BoundaryKind bnd_type = BoundaryKind::Outer;
  std::optional<std::uint32_t> m;
  std::vector<Point3> points;

  bool operator==(const SurfaceBoundary&) const = default;
};

struct Breakline {
  std::optional<std::string> desc;
  std::vector<Point3> points;

  bool operator==(const Breakline&) const = default;
};

struct Contour {
  double elev = 0.0;
  std::vector<Point3> points;

  bool operator==(const Contour&) const = default;
};

struct PenaltyDefinition {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> penalty_type;
  std::optional<double> value;

  bool operator==(const PenaltyDefinition&) const = default;
};

struct Watershed {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  // An area: never scaled.
  std::optional<double> area;
  std::vector<Point3> points;

  bool operator==(const Watershed&) const = default;
};

struct Surface {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> surf_type;
  std::optional<double> elev_min;
  std::optional<double> elev_max;
  std::optional<double> area_2d_surf;
  std::optional<double> area_3d_surf;
  // P points in document order, then grid points.
  std::vector<Point3> points;
  // One entry per P point only (grid points add none), so it may be shorter than points.
  std::vector<std::optional<std::string>> point_ids;
  // Indices into points.
  std::vector<Triangle> faces;
  std::vector<SurfaceBoundary> boundaries;
  std::vector<Breakline> breaklines;
  std::vector<Contour> contours;
  std::vector<PenaltyDefinition> penalty_definitions;
  std::vector<Watershed> watersheds;

  bool operator==(const Surface&) const = default;
};

// Multiplies every length of the surface (points, elevations, source-data points, contour
// elevations) by `factor`; areas, faces, ids and penalties stay as read.
void scale_linear_in_place(Surface& surface, double factor);

}  // namespace brelo::core
