/*
 * Plain value records with no behaviour: a setup owns its backsights and a group owns its reduced
 * observations by value, while every other link between records is an optional string such as a
 * setup id or a point reference.
 */
#pragma once
// Survey observation records: persons, equipment, instrument setups, backsights and reduced
// observations. Stored exactly as read: angles and lengths stay in the source's units.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

// Every field is optional, so a person read with no attributes equals a default-constructed Person
// under the defaulted comparison.
struct Person {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> role;
  std::optional<std::string> company;

  bool operator==(const Person&) const = default;
};

struct Equipment {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> equipment_type;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;

  bool operator==(const Equipment&) const = default;
};

// The two readings of one BacksightCircle element; the element makes the circle present even
// when it has neither reading.
struct BacksightCircle {
  std::optional<double> horizontal_circle;
  std::optional<double> vertical_circle;

  bool operator==(const BacksightCircle&) const = default;
};

struct Backsight {
  std::optional<std::string> setup_id;
  std::optional<std::string> backsight_point_ref;
  // The reference and the coordinates are held apart, and either may be present without the other.
  std::optional<Point3> backsight_point;
  std::optional<double> orientation_azimuth;
  std::optional<double> orientation_correction;
  // An empty circle, with both readings absent, still compares unequal to no circle at all.
  std::optional<BacksightCircle> circle;

  bool operator==(const Backsight&) const = default;
};

struct InstrumentSetup {
  std::optional<std::string> id;
  std::optional<std::string> station_name;
  std::optional<std::string> instrument_point_ref;
  std::optional<Point3> instrument_point;
  std::optional<double> orientation_azimuth;
  std::optional<double> instrument_height;
  // Held by value, so comparing two setups compares their backsights element by element and in
  // order.
  std::vector<Backsight> backsights;

  bool operator==(const InstrumentSetup&) const = default;
};

struct ReducedObservation {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  // A reduced observation may aim at a setup, a point, both or neither, since both targets are
  // independent optionals.
  std::optional<std::string> target_setup_id;
  std::optional<std::string> target_point_ref;
  std::optional<double> azimuth;
  std::optional<double> horiz_distance;
  std::optional<double> zenith_angle;
  std::optional<double> slope_distance;
  std::optional<double> target_height;

  bool operator==(const ReducedObservation&) const = default;
};

struct ObservationGroup {
  std::optional<std::string> id;
  std::optional<std::string> setup_id;
  std::optional<std::string> desc;
  std::vector<ReducedObservation> reduced_observations;

  bool operator==(const ObservationGroup&) const = default;
};

}  // namespace brelo::core
