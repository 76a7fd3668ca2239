#pragma once
// Descriptive records attached to points and parcels: features with properties, titles,
// addresses and point symbols.
#include <optional>
#include <string>
#include <vector>

#include "core/shared_list.hpp"

namespace brelo::core {

struct Property {
  std::string label;
  std::optional<std::string> value;

  bool operator==(const Property&) const = default;
};

// Read from both Feature and IdentifiedFeature elements; GeoJSON properties become one
// Feature named "properties", whose list every record made from that GeoJSON feature shares.
struct Feature {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> code;
  std::optional<std::string> source;
  SharedList<Property> properties;

  bool operator==(const Feature&) const = default;
};

struct Title {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> title_type;
  std::optional<std::string> purpose;
  std::optional<std::string> owner;

  bool operator==(const Title&) const = default;
};

struct LocationAddress {
  std::optional<std::string> address_name;
  std::optional<std::string> number;
  std::optional<std::string> street_name;
  std::optional<std::string> city;
  std::optional<std::string> county;
  std::optional<std::string> state;
  std::optional<std::string> country;
  std::optional<std::string> postal_code;

  bool operator==(const LocationAddress&) const = default;
};

struct DataPointSymbol {
  std::optional<std::string> symbol_type;
  // A drawing factor, not a length: never scaled.
  std::optional<double> scale;
  std::optional<std::string> color;

  bool operator==(const DataPointSymbol&) const = default;
};

}  // namespace brelo::core
