#pragma once
// Reader of PlanFeatures: each PlanFeature gets one polyline per CoordGeom child, the chain of
// the start and end points of its Line, Curve, Spiral and IrregularLine elements (curves
// become their chords).
#include <expected>
#include <vector>

#include "core/plan_feature.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after the PlanFeatures start tag; `format` is the root's point order.
std::expected<void, ParseError> parse_plan_features(xml::Reader& reader, std::vector<core::PlanFeature>& features,
                                                    PointFormat format);

}  // namespace brelo::landxml
