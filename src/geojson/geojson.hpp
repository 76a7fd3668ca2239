#pragma once
// The GeoJSON reader: a FeatureCollection, a Feature or a bare geometry read into the same
// LandXML-shaped document the LandXML reader gives. Points become CgPoints, line strings plan
// features, polygons parcels. Positions keep the file's units (degrees): latitude goes to `x`
// (the northing), longitude to `y` (the easting), the third number or 0 to `z`.
//
// The text is read in one pass, straight into the records: coordinates never pass through a
// JSON tree, so a large FeatureCollection costs little more than its text and its records.
// Only a feature's "properties" (their keys and texts, or JSON values where they nest) and
// "id" are held until the feature closes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "core/document.hpp"
#include "core/shared_list.hpp"
#include "core/text.hpp"
#include "parse/error.hpp"
#include "support/json_document.hpp"

namespace brelo::geojson {

// Reads a whole GeoJSON text. Every fault, in the JSON or in the GeoJSON object model, is
// ParseError::InvalidNumber with value "geojson" and the JSON component's error text (message,
// line and column) as the reason; nothing partial is returned. Members may come in any order;
// "crs", "bbox" and foreign members are skipped, and nesting is limited as for all JSON.
//
// `consumed`, when given, is told now and then how many bytes from the start of the text the
// reader is done with, so that a caller holding a large text can let those pages go. The
// reader may still look back at them (a member met before its object's type), so they must
// stay readable: a file mapping whose pages are dropped, not memory that is freed.
using ConsumedObserver = std::function<void(std::size_t)>;
std::expected<core::LandXmlDocument, parse::ParseError> parse_geojson_str(std::string_view text,
                                                                           const ConsumedObserver& consumed = {});
// What one read went through, for the tests of its growth.
struct ReadStats {
  // Bytes of the text the reader went over; a stretch it goes back to counts again.
  std::uint64_t bytes_scanned = 0;
};

// The same, taking what the records will hold from `budget` before they are made (24 bytes a
// position read, a whole point record for each point of a Point or MultiPoint): a file past it
// is refused with the budget's message, as the ParseError above gives it. The first form sizes
// the budget for the text (core::resolved_limits); a workspace shares one among its sources.
std::expected<core::LandXmlDocument, parse::ParseError> parse_geojson_str(std::string_view text,
                                                                           const ConsumedObserver& consumed,
                                                                           core::ExpansionBudget& budget,
                                                                           ReadStats* stats = nullptr);

// One geometry as the reader hands it on, positions already in the document's axis order. A
// GeometryCollection never appears: its members are read as the geometries they are, in order,
// since a collection only passes its feature's name and properties on to each of them.
struct Geometry {
  enum class Type : std::uint8_t { Point, MultiPoint, LineString, MultiLineString, Polygon, MultiPolygon };
  Type type = Type::Point;
  // Point (exactly one), MultiPoint, LineString.
  std::vector<core::Point3> points;
  // MultiLineString lines; Polygon rings, the exterior first.
  std::vector<std::vector<core::Point3>> lines;
  // MultiPolygon: each polygon's rings.
  std::vector<std::vector<std::vector<core::Point3>>> polygons;
};

// Numbers of the records made so far in one read; each is incremented before use.
struct Counters {
  std::uint32_t points = 0;
  std::uint32_t plan_features = 0;
  std::uint32_t parcels = 0;
};

// Made once per feature and shared by all the records made from it.
using PropertyList = core::SharedList<core::Property>;

// A feature's properties in ascending byte order of their names (of a repeated name the last):
// strings as their text, null as "null", anything else as its compact JSON text.
PropertyList property_list(const std::optional<support::json::Value>& properties);

// What every record made from one feature carries, made once per feature and shared by them
// all. A multi-polygon of thousands of polygons, or a collection of thousands of lines, would
// otherwise hold a copy of the feature's name and description per record: memory would grow
// with the product of the records and the length of those texts instead of their sum.
struct FeatureTexts {
  // The feature name; absent when the feature has none.
  core::Text name;
  PropertyList properties;
  // The values of the first properties labelled "description" and "code"; absent without one.
  core::Text desc;
  core::Text code;
};

FeatureTexts feature_texts(const std::optional<std::string>& name, const PropertyList& properties);

// Adds the records of one geometry, in order: a CgPoint per position of a point or multi-point,
// a plan feature per line string or multi-line string with a line of two or more positions,
// a parcel per usable polygon. A geometry outside any feature goes with FeatureTexts{}.
void ingest_geometry(Geometry&& geometry, const FeatureTexts& feature, core::LandXmlDocument& document,
                     Counters& counters, core::ExpansionBudget& budget);

// CgPoint "p{n}".
core::CgPoint make_cg_point(const core::Point3& point, const FeatureTexts& feature, Counters& counters);

// Plan feature holding `lines`, named by the feature or "plan_{n}"; the counter advances
// either way.
core::PlanFeature make_plan_feature(std::vector<std::vector<core::Point3>>&& lines, const FeatureTexts& feature,
                                    Counters& counters);

// Parcel from a polygon's rings, named by the feature or "parcel_{n}". None, and no number
// used, when there is no ring or the exterior has fewer than three positions; interior rings
// of fewer than three positions are dropped. The exterior keeps its closing position.
std::optional<core::Parcel> make_parcel(std::vector<std::vector<core::Point3>>&& rings, const FeatureTexts& feature,
                                        Counters& counters);

}  // namespace brelo::geojson
