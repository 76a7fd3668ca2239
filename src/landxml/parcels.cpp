/*
 * Reads Parcels into core::Parcel records. Each Parcel's attributes come from its start tag. Its
 * children are then dispatched until the end tag with local name Parcel: start tags go to
 * parcel_child, which consumes each child whole, and self-closing tags go to empty_parcel_child,
 * which reads attributes only. The boundary is the open chain of segment end points that
 * parse_coord_geom_boundary collects from a CoordGeom child. That function is also offered to
 * other readers with a choice about segment centres.
 */
#include "landxml/parcels.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "landxml/alignments.hpp"
#include "landxml/attrs.hpp"
#include "landxml/metadata.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

using xml::EventKind;

// The only CoordGeom children that add vertices; every other child is skipped whole.
bool is_segment(std::string_view local) {
  return local == "Line" || local == "Curve" || local == "Spiral" || local == "IrregularLine";
}

// Only name uses attr_or_empty; area is numeric through attr_f64, and every other attribute is
// optional.
std::expected<core::Parcel, ParseError> parcel_attrs(const xml::Event& tag) {
  core::Parcel parcel;
  parcel.name = BRELO_TRY(attr_or_empty(tag, "name"));
  parcel.desc = BRELO_TRY(attr_str(tag, "desc"));
  parcel.area = BRELO_TRY(attr_f64(tag, "area"));
  parcel.parcel_type = BRELO_TRY(attr_str(tag, "parcelType"));
  parcel.state = BRELO_TRY(attr_str(tag, "state"));
  parcel.use_type = BRELO_TRY(attr_str(tag, "useType"));
  parcel.parcel_class = BRELO_TRY(attr_str(tag, "class"));
  return parcel;
}

// A child start tag of a Parcel; everything it holds is consumed.
std::expected<void, ParseError> parcel_child(xml::Reader& reader, const xml::Event& ev, core::Parcel& parcel,
                                             PointFormat format) {
  const std::string_view local = ev.local_name();
  // A later Title replaces an earlier one; take_box is charged before each replacement is built.
  if (local == "Title") {
    // Only the attributes count; the title's text is not kept.
    BRELO_TRY(take_box(parcel.title));
    parcel.title = BRELO_TRY(empty_title(ev));
    return skip_to_end_by_tag(reader, "Title");
  }
  // The Center text is always consumed; a centre that cannot be parsed as a point leaves the
  // parcel's centre unchanged.
  if (local == "Center") {
    const std::string text = BRELO_TRY(read_text(reader, ev.name()));
    // A centre given only by a pntRef, or left blank, is no centre.
    if (auto center = BRELO_TRY(parse_point3_opt(text, format))) parcel.center = *center;
    return {};
  }
  // Features accumulate, so several Feature children give several records in document order.
  if (local == "Feature") return append_record(parcel.features, [&] { return parse_feature(reader, ev); });
  if (local == "IdentifiedFeature") {
    return append_record(parcel.identified_features, [&] { return parse_identified_feature(reader, ev); });
  }
  if (local == "LocationAddress") {
    BRELO_TRY(take_box(parcel.location_address));
    parcel.location_address = BRELO_TRY(parse_location_address(reader, ev));
    return {};
  }
  // A second CoordGeom replaces the boundary of the first; the vertices are not merged.
  if (local == "CoordGeom") {
    parcel.boundary = BRELO_TRY(parse_coord_geom_boundary(reader, format));
    return {};
  }
  // Unknown children are skipped by their raw name, prefix included.
  return skip_to_end(reader, ev.name());
}

// A self-closing child of a Parcel.
std::expected<void, ParseError> empty_parcel_child(const xml::Event& ev, core::Parcel& parcel) {
  // Self-closing Center and CoordGeom carry no text, so they and every unlisted name are ignored
  // here.
  const std::string_view local = ev.local_name();
  if (local == "Title") {
    BRELO_TRY(take_box(parcel.title));
    parcel.title = BRELO_TRY(empty_title(ev));
  } else if (local == "Feature") {
    BRELO_TRY(append_record(parcel.features, [&] { return empty_feature(ev); }));
  } else if (local == "IdentifiedFeature") {
    BRELO_TRY(append_record(parcel.identified_features, [&] { return empty_feature(ev); }));
  } else if (local == "LocationAddress") {
    BRELO_TRY(take_box(parcel.location_address));
    parcel.location_address = BRELO_TRY(empty_location_address(ev));
  }
  return {};
}

// End tags of children never reach this loop, because each child reader consumes its own end tag.
// The only end tag seen is therefore the Parcel's own.
std::expected<core::Parcel, ParseError> parse_parcel(xml::Reader& reader, const xml::Event& tag,
                                                     PointFormat format) {
  core::Parcel parcel = BRELO_TRY(parcel_attrs(tag));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start:
        BRELO_TRY(parcel_child(reader, ev, parcel, format));
        break;
      case EventKind::Empty:
        BRELO_TRY(empty_parcel_child(ev, parcel));
        break;
      case EventKind::End:
        // Matched by local name, so a prefixed </x:Parcel> also ends the record.
        if (ev.local_name() == "Parcel") return parcel;
        break;
      case EventKind::Eof:
        return unexpected_eof("Parcel");
      default:
        break;
    }
  }
}

}  // namespace

std::expected<void, ParseError> parse_parcels(xml::Reader& reader, std::vector<core::Parcel>& out,
                                              PointFormat format) {
  return read_records(reader, "Parcels", "Parcel", out,
                      [&](const xml::Event& tag) { return parse_parcel(reader, tag, format); });
}

// Trace: Line A→B then Line B→C gives A, B, C, because B repeats the last vertex and is dropped.
// Line A→B then Line D→E gives A, B, D, E. An end point is always appended, even when it equals
// the vertex before it. A segment with no start still adds its end. Each vertex is charged to the
// budget before it is pushed.
std::expected<std::vector<core::Point3>, ParseError> parse_coord_geom_boundary(xml::Reader& reader,
                                                                               PointFormat format,
                                                                               CenterChild center) {
  std::vector<core::Point3> vertices;
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start:
        if (is_segment(ev.local_name())) {
          // The segment's own end tag is found by its raw name, so a prefixed segment ends at
          // its prefixed end tag.
          const Endpoints ends = BRELO_TRY(read_endpoints(reader, ev.name(), format, center));
          // Neighbouring segments repeat their shared vertex; only an exact repeat is dropped.
          if (ends.start && (vertices.empty() || !(vertices.back() == *ends.start))) {
            BRELO_TRY(take_record<core::Point3>());
            vertices.push_back(*ends.start);
          }
          if (ends.end) {
            BRELO_TRY(take_record<core::Point3>());
            vertices.push_back(*ends.end);
          }
        } else {
          // Non-segment children, such as a nested CoordGeom, are skipped whole, so their segments
          // add nothing.
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case EventKind::End:
        // Checked only after children are consumed, so this is the CoordGeom's own end tag or a
        // stray one of that local name.
        if (ev.local_name() == "CoordGeom") return vertices;
        break;
      case EventKind::Eof:
        return unexpected_eof("CoordGeom");
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
