#pragma once
// The content of a Survey element. Never scaled and never taken into bounds.
#include <optional>
#include <string>
#include <vector>

#include "core/observation.hpp"

namespace brelo::core {

struct SurveyHeader {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> job_number;
  std::optional<std::string> surveyor_firm;
  std::optional<std::string> surveyor_reference;
  std::optional<std::string> survey_format;
  std::optional<std::string> survey_tool;
  std::optional<std::string> crew_chief;
  std::optional<std::string> survey_class;
  std::optional<std::string> precision;
  std::optional<std::string> county;
  std::optional<std::string> country;
  std::optional<std::string> state;
  // Trimmed text of PurposeOfSurvey, set only when not empty.
  std::optional<std::string> purpose;

  bool operator==(const SurveyHeader&) const = default;
};

struct Survey {
  std::optional<SurveyHeader> header;
  std::vector<InstrumentSetup> instrument_setups;
  std::vector<ObservationGroup> observation_groups;
  std::vector<Equipment> equipment;
  std::vector<Person> persons;

  bool operator==(const Survey&) const = default;
};

}  // namespace brelo::core
