#pragma once
// The workspace manifest ("manifest.json"): the documents a workspace embeds, how each is
// placed, the reference frame and the viewer's display settings, with their JSON form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/coord.hpp"
#include "core/geometry.hpp"
#include "support/json.hpp"

namespace brelo::workspace {

// The source format of a document; it chooses the reader.
enum class SourceKind { LandXml, GeoJson, Ifc };

// "LandXml", "GeoJson", "Ifc".
std::string_view source_kind_name(SourceKind kind);
// The JSON string: "land_xml", "geo_json", "ifc".
std::string_view source_kind_json(SourceKind kind);

// How a document's coordinates relate to the reference frame.
struct CrsStatusRecord {
  struct Reference {
    bool operator==(const Reference&) const = default;
  };
  struct Match {
    bool operator==(const Match&) const = default;
  };
  struct Reprojected {
    std::string source;
    bool operator==(const Reprojected&) const = default;
  };
  struct Raw {
    std::string reason;
    bool operator==(const Raw&) const = default;
  };
  struct Anchored {
    core::Point3 offset;
    bool operator==(const Anchored&) const = default;
  };

  using Kind = std::variant<Reference, Match, Reprojected, Raw, Anchored>;
  Kind kind;

  CrsStatusRecord() = default;
  template <class K>
    requires std::is_constructible_v<Kind, K> && (!std::is_same_v<std::decay_t<K>, CrsStatusRecord>)
  CrsStatusRecord(K k) : kind(std::move(k)) {}

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }

  bool operator==(const CrsStatusRecord&) const = default;
};

struct LayerVisibilityRecord {
  bool surfaces = true;
  bool cg_points = true;
  bool alignments = true;
  bool parcels = true;
  bool pipe_structs = true;
  bool pipes = true;
  bool contours = true;
  bool plan_features = true;
  bool pressure_pipes = true;
  bool junctions = true;
  bool appurtenances = true;
  bool instances = true;
  bool spatial_hulls = true;

  bool operator==(const LayerVisibilityRecord&) const = default;
};

// A value-initialised ViewState is the default one: what a manifest without "view_state"
// reads as and what a new workspace gets.
struct ViewState {
  LayerVisibilityRecord layers;
  float vertical_exaggeration = 1.0f;
  bool show_textures = true;
  bool show_skybox = false;
  bool connect_cg_point_groups = true;
  std::string unit_system = "metric";

  bool operator==(const ViewState&) const = default;
};

struct ReferenceFrame {
  core::Point3 centroid;
  double representative_z = 0.0;
  std::array<double, 2> elev_range{};
  core::CoordinateSystem reference_cs;

  bool operator==(const ReferenceFrame&) const = default;
};

// One embedded document. The member defaults are the reading defaults.
struct DocumentEntry {
  std::uint32_t id = 0;
  std::string source_filename;
  std::optional<std::string> original_path;
  std::string display_name;
  SourceKind kind = SourceKind::LandXml;
  CrsStatusRecord crs_status;
  std::optional<core::Aabb> bounds;
  std::optional<core::Point3> auto_anchor_offset;
  double manual_yaw_deg = 0.0;
  double manual_scale = 1.0;
  double manual_offset_n = 0.0;
  double manual_offset_e = 0.0;
  double manual_offset_up = 0.0;
  bool visible = true;
  std::vector<std::uint32_t> hidden_ifc_entities;

  bool operator==(const DocumentEntry&) const = default;
};

struct Manifest {
  std::uint32_t bwk_version = 0;
  std::string brelo_version;
  std::string created_at;
  std::vector<DocumentEntry> documents;
  std::optional<ReferenceFrame> reference;
  std::optional<std::uint32_t> reference_doc_id;
  ViewState view_state;
  std::uint32_t next_doc_id = 0;

  // The complete bytes of a manifest; the first fault ends the read with its message and
  // position ("{} at line {} column {}" from Error::text()). A byte order mark first is passed
  // over (lines and columns count from after it); a manifest in UTF-16 or UTF-32 is refused
  // without a position: "manifest.json is UTF-16; brelo reads UTF-8".
  static support::json::Result<Manifest> from_json(std::string_view bytes);
  // The pretty text: two-space indent, keys in field order, absent optional keys (and empty
  // hidden_ifc_entities) left out, no line feed after the final "}". A NaN or an infinity is
  // written as null, which does not read back: see first_non_finite.
  std::string to_json_pretty() const;
  // The length of that text, found without holding it.
  std::uint64_t pretty_size() const;

  bool operator==(const Manifest&) const = default;
};

// The first float of the manifest that is NaN or infinite, named by its path
// ("documents[0].manual_scale", "view_state.vertical_exaggeration"), or none. A workspace
// must not be written with such a value: it would be written as null and no longer open.
std::optional<std::string> first_non_finite(const Manifest& m);
inline bool manifest_has_non_finite(const Manifest& m) { return first_non_finite(m).has_value(); }

// The current UTC time in whole seconds, "YYYY-MM-DDTHH:MM:SSZ".
std::string now_rfc3339();
// The same for a number of seconds since 1970-01-01T00:00:00Z (a negative count as 0).
std::string rfc3339_from_unix_seconds(std::int64_t seconds);

}  // namespace brelo::workspace
