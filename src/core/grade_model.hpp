#pragma once
// A grading model between an existing and a proposed surface.
#include <optional>
#include <string>

namespace brelo::core {

struct GradeModel {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> existing_surface_ref;
  std::optional<std::string> proposed_surface_ref;
  // Volumes: never scaled.
  std::optional<double> cut_volume;
  std::optional<double> fill_volume;

  bool operator==(const GradeModel&) const = default;
};

}  // namespace brelo::core
