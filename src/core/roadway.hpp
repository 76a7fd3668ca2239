#pragma once
// Design data of roadways: surfaces, cross-section templates, bands and cant bands.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

struct RoadwaySurface {
  std::string name;
  std::optional<std::string> desc;

  bool operator==(const RoadwaySurface&) const = default;
};

struct DesignCrossSectSurf {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> surf_type;
  // Name of a material, never resolved.
  std::optional<std::string> material_ref;
  // (offset, elevation)
  std::vector<Pair> points;

  bool operator==(const DesignCrossSectSurf&) const = default;
};

struct CrossSectionTemplate {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> tmplt_type;
  // (offset, elevation)
  std::vector<Pair> points;
  std::vector<DesignCrossSectSurf> surfaces;

  bool operator==(const CrossSectionTemplate&) const = default;
};

struct RoadwayBand {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<double> sta_start;
  std::optional<double> sta_end;
  // Stored as read and never scaled.
  std::vector<Pair> points;

  bool operator==(const RoadwayBand&) const = default;
};

struct CantBand {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<double> sta_start;
  std::optional<double> sta_end;
  std::optional<double> cant_start;
  std::optional<double> cant_end;

  bool operator==(const CantBand&) const = default;
};

struct ChainageReference {
  std::optional<std::string> alignment_ref;
  std::optional<double> sta_start;
  std::optional<double> sta_end;

  bool operator==(const ChainageReference&) const = default;
};

struct Roadway {
  std::string name;
  std::optional<std::string> desc;
  // The whole attribute text, not split into names.
  std::optional<std::string> alignment_refs;
  std::vector<RoadwaySurface> surfaces;
  std::vector<CrossSectionTemplate> templates;
  std::vector<RoadwayBand> bands;
  std::vector<CantBand> cant_bands;
  std::optional<ChainageReference> chainage_reference;

  bool operator==(const Roadway&) const = default;
};

// Multiplies template and design-surface pairs, band and cant-band stations and cants and the
// chainage reference's stations; band pairs stay as read.
void scale_linear_in_place(Roadway& roadway, double factor);

}  // namespace brelo::core
