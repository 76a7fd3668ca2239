#pragma once
// Parcels from LandXML and polygons from GeoJSON.
#include <optional>
#include <string>
#include <vector>

#include "core/boxed.hpp"
#include "core/geometry.hpp"
#include "core/metadata.hpp"
#include "core/text.hpp"

namespace brelo::core {

struct Parcel {
  // Texts that copies share: the parcels made from one GeoJSON feature's polygons, by the
  // thousand in a multi-polygon, all carry that feature's name and description. The name is
  // always present, empty when the file gives none.
  Text name = "";
  Text desc;
  // An area: never scaled.
  std::optional<double> area;
  std::optional<std::string> parcel_type;
  std::optional<std::string> state;
  std::optional<std::string> use_type;
  std::optional<std::string> parcel_class;
  std::optional<Point3> center;
  // Not closed: the first vertex is not repeated.
  std::vector<Point3> boundary;
  // GeoJSON interior rings; always empty for LandXML parcels.
  std::vector<std::vector<Point3>> holes;
  // Rare, and large beside the rest (about 500 bytes as optionals): kept behind a pointer.
  Boxed<LocationAddress> location_address;
  Boxed<Title> title;
  std::vector<Feature> identified_features;
  std::vector<Feature> features;
  bool from_geojson = false;

  bool operator==(const Parcel&) const = default;
};

}  // namespace brelo::core
