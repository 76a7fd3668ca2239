/*
 * Reads a PlanFeatures element into PlanFeature records: each record's name and optional text
 * fields come from its start tag, then its CoordGeom children supply its polylines through the
 * parcel boundary reader, so a feature may end with no polylines at all. Any error from an
 * attribute, a boundary or the record budget ends the read.
 */
#include "landxml/plan_features.hpp"

#include <utility>

#include "landxml/attrs.hpp"
#include "landxml/parcels.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

std::expected<void, ParseError> read_plan_feature(xml::Reader& reader, core::PlanFeature& feature,
                                                  PointFormat format) {
  return read_items(reader, "PlanFeature", "CoordGeom", [&](const xml::Event&) -> std::expected<void, ParseError> {
    // A plan feature's line is built like a parcel's boundary, from the end points alone.
    auto polyline = BRELO_TRY(parse_coord_geom_boundary(reader, format, CenterChild::Ignored));
    // A polyline with fewer than two points has no segment, so it is dropped before anything is
    // charged for it.
    if (polyline.size() < 2) return {};
    BRELO_TRY(take_record<std::vector<core::Point3>>());
    feature.polylines.push_back(std::move(polyline));
    return {};
  });
}

}  // namespace

std::expected<void, ParseError> parse_plan_features(xml::Reader& reader, std::vector<core::PlanFeature>& features,
                                                    PointFormat format) {
  return read_records(reader, "PlanFeatures", "PlanFeature", features,
                      [&](const xml::Event& tag) -> std::expected<core::PlanFeature, ParseError> {
                        core::PlanFeature feature;
                        // An absent name becomes empty, while desc, state and featureCode stay
                        // absent.
                        feature.name = BRELO_TRY(attr_or_empty(tag, "name"));
                        feature.desc = BRELO_TRY(attr_str(tag, "desc"));
                        feature.state = BRELO_TRY(attr_str(tag, "state"));
                        feature.feature_code = BRELO_TRY(attr_str(tag, "featureCode"));
                        // The attributes must all be taken first: reading the children advances
                        // the reader, which can reuse the buffer the start tag lives in.
                        BRELO_TRY(read_plan_feature(reader, feature, format));
                        return feature;
                      });
}

}  // namespace brelo::landxml
