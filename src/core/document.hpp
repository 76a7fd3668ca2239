#pragma once
// The model of one LandXML or GeoJSON source, its header records, and the operations on a
// whole document: length scaling and bounds.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/alignment.hpp"
#include "core/channel.hpp"
#include "core/coord.hpp"
#include "core/feature_dict.hpp"
#include "core/geometry.hpp"
#include "core/grade_model.hpp"
#include "core/imagery.hpp"
#include "core/instanced.hpp"
#include "core/material.hpp"
#include "core/metadata.hpp"
#include "core/parcel.hpp"
#include "core/pipe.hpp"
#include "core/plan_feature.hpp"
#include "core/point.hpp"
#include "core/roadway.hpp"
#include "core/surface.hpp"
#include "core/survey.hpp"
#include "core/symbol.hpp"
#include "core/units.hpp"
#include "core/volume.hpp"

namespace brelo::core {

// Recorded for reports only; nothing behaves differently by it.
enum class LandXmlVersion { V1_0, V1_1, V1_2, V2_0, Other };

// The version a root `version` attribute names: "1.0", "1.1", "1.2" or "2.0" exactly after
// trimming Unicode white space, anything else Other.
LandXmlVersion land_xml_version_from_attr(std::string_view text);

// "1.0", "1.1", "1.2", "2.0" or "other".
std::string_view label(LandXmlVersion version);

// The root element's remaining attributes.
struct DocumentMeta {
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> language;
  // Held as text, not read as a flag.
  std::optional<std::string> read_only;

  bool operator==(const DocumentMeta&) const = default;
};

struct Project {
  std::optional<std::string> name;
  std::optional<std::string> desc;

  bool operator==(const Project&) const = default;
};

struct Application {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> manufacturer;
  std::optional<std::string> version;
  std::optional<std::string> manufacturer_url;
  std::optional<std::string> time_stamp;

  bool operator==(const Application&) const = default;
};

struct Amendment {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> amendment_type;
  std::optional<std::string> time_stamp;
  std::optional<std::string> by;

  bool operator==(const Amendment&) const = default;
};

struct LandXmlDocument {
  LandXmlVersion version = LandXmlVersion::V1_2;
  DocumentMeta meta;
  Project project;
  std::optional<Application> application;
  Units units;
  CoordinateSystem coordinate_system;
  std::vector<Surface> surfaces;
  std::vector<CgPoint> cg_points;
  // Names of self-closing CgPoints groups.
  std::vector<std::string> empty_cg_point_groups;
  std::vector<Monument> monuments;
  std::vector<Alignment> alignments;
  std::vector<Parcel> parcels;
  std::vector<PipeNetwork> pipe_networks;
  std::vector<PressurePipeNetwork> pressure_pipe_networks;
  std::vector<Roadway> roadways;
  std::vector<PlanFeature> plan_features;
  std::vector<GradeModel> grade_models;
  std::optional<Survey> survey;
  std::optional<FeatureDictionary> feature_dictionary;
  std::vector<Amendment> amendments;
  std::vector<VolumeCalc> volumes;
  std::vector<Channels> channels;
  std::vector<Material> materials;
  std::vector<TextureImage> texture_images;
  std::vector<Symbol> symbols;
  std::vector<InstancedMesh> instanced_meshes;
  // The top-level Signature subtree re-serialised as XML text.
  std::optional<std::string> signature;

  bool operator==(const LandXmlDocument&) const = default;
};

// Multiplies every length and coordinate of the document by `factor` (metres per source
// unit); areas, volumes, ratios, angles, speeds, pressures, flows and all survey values stay
// as read. A factor within 1e-12 of 1 leaves the document bit for bit as read. Not
// idempotent: the document loop calls it exactly once.
void scale_linear_in_place(LandXmlDocument& document, double factor);

// A representative box: the largest surface (the later one on equal counts), else the
// CgPoints, else the alignment end points, else bounds_all. None when there is no point.
std::optional<Aabb> bounds(const LandXmlDocument& document);

// The union over every geometry-bearing collection of the document.
std::optional<Aabb> bounds_all(const LandXmlDocument& document);

// Start and end of every horizontal geometry element in order, a curve's centre after its
// end.
std::vector<Point3> alignment_endpoints(std::span<const Alignment> alignments);

}  // namespace brelo::core
