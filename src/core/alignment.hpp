#pragma once
// Horizontal, vertical and cross-sectional geometry of alignments.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

// Alternatives of CoordGeomElement. Points absent from the source are the origin.
struct Line {
  Point3 start;
  Point3 end;
  double length = 0.0;

  bool operator==(const Line&) const = default;
};

struct Curve {
  Point3 start;
  Point3 end;
  Point3 center;
  // 0.0 when absent or infinite.
  double radius = 0.0;
  double length = 0.0;
  // True exactly when rot is "ccw"; otherwise the curve turns clockwise.
  bool ccw = false;

  bool operator==(const Curve&) const = default;
};

struct Spiral {
  Point3 start;
  Point3 end;
  double length = 0.0;
  // Absent when absent or infinite.
  std::optional<double> radius_start;
  std::optional<double> radius_end;

  bool operator==(const Spiral&) const = default;
};

using CoordGeomElement = std::variant<Line, Curve, Spiral>;

struct Pvi {
  double station = 0.0;
  double elevation = 0.0;
  std::optional<double> length;

  bool operator==(const Pvi&) const = default;
};

struct Profile {
  std::optional<std::string> name;
  std::vector<Pvi> pvis;

  bool operator==(const Profile&) const = default;
};

struct StationEquation {
  double sta_back = 0.0;
  double sta_ahead = 0.0;
  std::optional<double> sta_internal;

  bool operator==(const StationEquation&) const = default;
};

struct ProfileSurface {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  // (station, elevation)
  std::vector<Pair> points;

  bool operator==(const ProfileSurface&) const = default;
};

struct CrossSectionSurface {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  // (offset, elevation)
  std::vector<Pair> points;

  bool operator==(const CrossSectionSurface&) const = default;
};

struct CrossSection {
  double sta = 0.0;
  std::optional<std::string> desc;
  std::vector<CrossSectionSurface> surfaces;

  bool operator==(const CrossSection&) const = default;
};

struct NamedStation {
  double station = 0.0;
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<double> internal;
  std::optional<std::string> sta_type;

  bool operator==(const NamedStation&) const = default;
};

struct CantSpec {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<double> sta_start;
  std::optional<double> sta_end;
  std::optional<double> cant_start;
  std::optional<double> cant_end;
  std::optional<std::string> pivot_method;

  bool operator==(const CantSpec&) const = default;
};

struct Speed {
  std::optional<double> station;
  // The design speed: not a length.
  std::optional<double> value;
  std::optional<std::string> desc;

  bool operator==(const Speed&) const = default;
};

struct Obstruction {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<double> station;
  std::optional<std::string> obst_type;

  bool operator==(const Obstruction&) const = default;
};

struct Chain {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::vector<Point3> points;

  bool operator==(const Chain&) const = default;
};

struct Alignment {
  std::string name;
  std::optional<std::string> desc;
  // The declared length; absent when the source gives none.
  std::optional<double> length;
  double sta_start = 0.0;
  std::vector<CoordGeomElement> coord_geom;
  std::optional<Profile> profile;
  std::vector<StationEquation> sta_equations;
  std::vector<ProfileSurface> prof_surfs;
  std::vector<CrossSection> cross_sections;
  std::vector<NamedStation> stations;
  std::vector<CantSpec> cants;
  std::vector<Speed> speeds;
  std::vector<Obstruction> obstructions;
  std::optional<Chain> chain;

  bool operator==(const Alignment&) const = default;
};

// Multiplies every station, offset, elevation, radius, cant, coordinate and length of the
// alignment by `factor`; curve directions and design speeds stay as read.
void scale_linear_in_place(Alignment& alignment, double factor);

}  // namespace brelo::core
