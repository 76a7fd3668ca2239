#include "landxml/plan_features.hpp"

#include <optional>
#include <string>

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"

namespace brelo::landxml {

namespace {

struct Ends {
  std::optional<core::Point3> start;
  std::optional<core::Point3> end;
};

// The Start and End children of one geometry element, through its end tag (matched on the
// raw name). The text of every other child is read and dropped.
std::expected<Ends, ParseError> read_geometry_element(xml::Reader& reader, std::string_view raw_name,
                                                      PointFormat format) {
  const std::string name(raw_name);
  Ends ends;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        const bool is_start = local == "Start";
        const bool is_end = local == "End";
        const auto text = BRELO_TRY(read_text(reader, ev.name()));
        if (is_start || is_end) {
          if (auto point = BRELO_TRY(parse_point3_opt(text, format))) (is_start ? ends.start : ends.end) = *point;
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.name() == name) return ends;
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{support::lossy_utf8(name)});
      default:
        break;
    }
  }
}

bool same_point(const core::Point3& a, const core::Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::expected<std::vector<core::Point3>, ParseError> read_coord_geom(xml::Reader& reader, PointFormat format) {
  std::vector<core::Point3> polyline;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Line" || local == "Curve" || local == "Spiral" || local == "IrregularLine") {
          const auto ends = BRELO_TRY(read_geometry_element(reader, ev.name(), format));
          // Elements that continue one another share the joint vertex; end points are never
          // merged.
          if (ends.start && (polyline.empty() || !same_point(polyline.back(), *ends.start))) {
            polyline.push_back(*ends.start);
          }
          if (ends.end) polyline.push_back(*ends.end);
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "CoordGeom") return polyline;
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("CoordGeom");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> read_plan_feature(xml::Reader& reader, core::PlanFeature& feature,
                                                  PointFormat format) {
  return read_items(reader, "PlanFeature", "CoordGeom", [&](const xml::Event&) -> std::expected<void, ParseError> {
    auto polyline = BRELO_TRY(read_coord_geom(reader, format));
    if (polyline.size() >= 2) feature.polylines.push_back(std::move(polyline));
    return {};
  });
}

}  // namespace

std::expected<void, ParseError> parse_plan_features(xml::Reader& reader, std::vector<core::PlanFeature>& features,
                                                    PointFormat format) {
  return read_records(reader, "PlanFeatures", "PlanFeature", features,
                      [&](const xml::Event& tag) -> std::expected<core::PlanFeature, ParseError> {
                        core::PlanFeature feature;
                        feature.name = BRELO_TRY(attr_or_empty(tag, "name"));
                        feature.desc = BRELO_TRY(attr_str(tag, "desc"));
                        feature.state = BRELO_TRY(attr_str(tag, "state"));
                        feature.feature_code = BRELO_TRY(attr_str(tag, "featureCode"));
                        BRELO_TRY(read_plan_feature(reader, feature, format));
                        return feature;
                      });
}

}  // namespace brelo::landxml
