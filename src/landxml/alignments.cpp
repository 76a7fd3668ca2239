/*
 * Reads the alignment part of a LandXML document from a pull-style XML reader into core alignment
 * records. Each parse function consumes events until the end tag of the element it was handed,
 * picks children by local name and hands unknown ones to skip_to_end, so the reader is left just
 * past that element. Attributes are always read from a start tag before the reader is advanced,
 * since the next event can overwrite the text a tag's views point into. Any error from the reader,
 * an attribute or a number stops the whole read through BRELO_TRY and std::expected.
 */
#include "landxml/alignments.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "landxml/attrs.hpp"
#include "landxml/lists.hpp"
#include "landxml/walk.hpp"
#include "support/memory.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

namespace {

using xml::EventKind;

// Which of the end points a child of a geometry element fills, if any.
std::optional<core::Point3>* endpoint_slot(std::string_view local, Endpoints& points) {
  // Compares the local name exactly and is case-sensitive; the returned pointer points into
  // `points`, so it is valid only while that Endpoints lives.
  if (local == "Start") return &points.start;
  if (local == "End") return &points.end;
  if (local == "Center") return &points.center;
  return nullptr;
}

// A malformed numeric attribute fails the whole Cant; an absent one leaves its field as the empty
// optional that attr_f64 returns.
std::expected<core::CantSpec, ParseError> cant_from(const xml::Event& tag) {
  core::CantSpec cant;
  cant.name = BRELO_TRY(attr_str(tag, "name"));
  cant.desc = BRELO_TRY(attr_str(tag, "desc"));
  cant.sta_start = BRELO_TRY(attr_f64(tag, "staStart"));
  cant.sta_end = BRELO_TRY(attr_f64(tag, "staEnd"));
  cant.cant_start = BRELO_TRY(attr_f64(tag, "cantStart"));
  cant.cant_end = BRELO_TRY(attr_f64(tag, "cantEnd"));
  cant.pivot_method = BRELO_TRY(attr_str(tag, "pivotMethod"));
  return cant;
}

// A Cant or StaEquation child of an Alignment, in either form, recorded from its attributes;
// false for any other child.
std::expected<bool, ParseError> alignment_tag_child(core::Alignment& alignment, const xml::Event& tag) {
  // Called for both the Start and the Empty form of a child, so `<Cant .../>` and `<Cant
  // ...>...</Cant>` are recorded the same way.
  const std::string_view local = tag.local_name();
  if (local == "Cant") {
    BRELO_TRY(append_record(alignment.cants, [&] { return cant_from(tag); }));
  } else if (local == "StaEquation") {
    // An equation without staBack or staAhead is dropped without error, and take_record is called
    // only for one that is kept.
    if (const auto equation = BRELO_TRY(station_equation_from(tag))) {
      BRELO_TRY(take_record<core::StationEquation>());
      alignment.sta_equations.push_back(*equation);
    }
  } else {
    return false;
  }
  return true;
}

std::expected<core::Line, ParseError> parse_line(xml::Reader& reader, const xml::Event& tag,
                                                 PointFormat format) {
  core::Line line;
  // A missing length becomes 0, and a missing Start or End becomes a default Point3 rather than an
  // error.
  line.length = BRELO_TRY(attr_f64(tag, "length")).value_or(0.0);
  const Endpoints points = BRELO_TRY(read_endpoints(reader, tag.name(), format));
  line.start = points.start.value_or(core::Point3{});
  line.end = points.end.value_or(core::Point3{});
  return line;
}

std::expected<core::Curve, ParseError> parse_curve(xml::Reader& reader, const xml::Event& tag,
                                                   PointFormat format) {
  core::Curve curve;
  curve.length = BRELO_TRY(attr_f64(tag, "length")).value_or(0.0);
  curve.radius = BRELO_TRY(attr_f64(tag, "radius")).value_or(0.0);
  // The comparison is exact: a missing rot attribute, or any other spelling such as "CCW", gives a
  // curve with ccw false.
  curve.ccw = BRELO_TRY(attr_str(tag, "rot")) == "ccw";
  const Endpoints points = BRELO_TRY(read_endpoints(reader, tag.name(), format));
  curve.start = points.start.value_or(core::Point3{});
  curve.end = points.end.value_or(core::Point3{});
  curve.center = points.center.value_or(core::Point3{});
  return curve;
}

std::expected<core::Alignment, ParseError> parse_alignment(xml::Reader& reader,
                                                           const xml::Event& tag,
                                                           PointFormat format) {
  core::Alignment alignment;
  // The name falls back to empty through attr_or_empty, while desc keeps attr_str's result.
  alignment.name = BRELO_TRY(attr_or_empty(tag, "name"));
  alignment.desc = BRELO_TRY(attr_str(tag, "desc"));
  alignment.length = BRELO_TRY(attr_f64(tag, "length"));
  alignment.sta_start = BRELO_TRY(attr_f64(tag, "staStart")).value_or(0.0);

  // Each handled child is consumed through its own end tag, so an End event with local name
  // Alignment seen here is the end of this element.
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "CoordGeom") {
          BRELO_TRY(parse_coord_geom(reader, alignment.coord_geom, format));
        } else if (local == "Profile") {
          BRELO_TRY(parse_profile_container(reader, alignment));
        } else if (local == "Stations") {
          BRELO_TRY(parse_stations(reader, alignment.stations));
        } else if (local == "Speeds") {
          BRELO_TRY(parse_speeds(reader, alignment.speeds));
        } else if (local == "Chain") {
          alignment.chain = BRELO_TRY(parse_chain(reader, ev, format));
        } else if (local == "Obstructions") {
          BRELO_TRY(parse_obstructions(reader, alignment.obstructions));
        } else if (local == "CrossSects") {
          BRELO_TRY(parse_cross_sects(reader, alignment.cross_sections));
        } else if (BRELO_TRY(alignment_tag_child(alignment, ev))) {
          // Only the attributes count; whatever the element holds is not read.
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      // Only Cant and StaEquation count as empty elements; any other self-closing child is
      // ignored.
      case EventKind::Empty:
        BRELO_TRY(alignment_tag_child(alignment, ev));
        break;
      case EventKind::End:
        if (ev.local_name() == "Alignment") return alignment;
        break;
      case EventKind::Eof:
        // A document that ends before `</Alignment>` fails with an error naming the element.
        return unexpected_eof("Alignment");
      default:
        break;
    }
  }
}

std::expected<core::CrossSectionSurface, ParseError> parse_cross_sect_surf(xml::Reader& reader,
                                                                           const xml::Event& tag) {
  core::CrossSectionSurface surface;
  surface.name = BRELO_TRY(attr_str(tag, "name"));
  surface.desc = BRELO_TRY(attr_str(tag, "desc"));
  // With reject, a PntList2D holding an odd count of numbers fails with the given message instead
  // of dropping the last value.
  BRELO_TRY(read_pair_lists(reader, "CrossSectSurf", Leftover::reject("expected pairs of (offset z) in <PntList2D>"), surface.points));
  return surface;
}

std::expected<core::CrossSection, ParseError> parse_cross_sect(xml::Reader& reader,
                                                               const xml::Event& tag) {
  core::CrossSection section;
  section.sta = BRELO_TRY(attr_f64(tag, "sta")).value_or(0.0);
  section.desc = BRELO_TRY(attr_str(tag, "desc"));
  // Each CrossSectSurf child becomes one surface in order.
  BRELO_TRY(read_records(reader, "CrossSect", "CrossSectSurf", section.surfaces,
                         [&](const xml::Event& surf) { return parse_cross_sect_surf(reader, surf); }));
  return section;
}

}  // namespace

std::expected<void, ParseError> parse_alignments(xml::Reader& reader,
                                                 std::vector<core::Alignment>& out,
                                                 PointFormat format) {
  // Each Alignment child of Alignments becomes one record of `out`, read with the same point
  // format.
  return read_records(reader, "Alignments", "Alignment", out,
                      [&](const xml::Event& tag) { return parse_alignment(reader, tag, format); });
}

std::expected<std::optional<core::StationEquation>, ParseError> station_equation_from(
    const xml::Event& tag) {
  // All three are read first, so that a bad staInternal fails even when the equation would
  // not be kept.
  const auto back = BRELO_TRY(attr_f64(tag, "staBack"));
  const auto ahead = BRELO_TRY(attr_f64(tag, "staAhead"));
  const auto internal = BRELO_TRY(attr_f64(tag, "staInternal"));
  // The station equation is kept only when both staBack and staAhead are present; staInternal
  // stays optional.
  if (!back || !ahead) return std::nullopt;
  return core::StationEquation{*back, *ahead, internal};
}

// --- Horizontal geometry ---

std::expected<void, ParseError> parse_coord_geom(xml::Reader& reader,
                                                 std::vector<core::CoordGeomElement>& out,
                                                 PointFormat format) {
  // IrregularLine gets `out` itself rather than going through append_record, because one such
  // element becomes several Line elements.
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Line") {
          BRELO_TRY(append_record(out, [&] { return parse_line(reader, ev, format); }));
        } else if (local == "Curve") {
          BRELO_TRY(append_record(out, [&] { return parse_curve(reader, ev, format); }));
        } else if (local == "Spiral") {
          BRELO_TRY(append_record(out, [&] { return parse_spiral(reader, ev, format); }));
        } else if (local == "IrregularLine") {
          BRELO_TRY(parse_irregular_line(reader, ev, out, format));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (ev.local_name() == "CoordGeom") return {};
        break;
      case EventKind::Eof:
        return unexpected_eof("CoordGeom");
      default:
        break;
    }
  }
}

std::expected<Endpoints, ParseError> read_endpoints(xml::Reader& reader, std::string_view raw_name,
                                                    PointFormat format, CenterChild center) {
  // The view may point into the reader's buffer, which the next event overwrites.
  const std::string name(raw_name);
  Endpoints points;
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        // Every child is read as text, whatever its name, so that none reaches a skip.
        std::optional<core::Point3>* slot = endpoint_slot(ev.local_name(), points);
        // With CenterChild::Ignored a Center child is still read as text, so the loop stays in
        // step, but its point is discarded.
        if (center == CenterChild::Ignored && slot == &points.center) slot = nullptr;
        const std::string text = BRELO_TRY(read_text(reader, ev.name()));
        if (slot != nullptr) {
          // An empty text leaves the slot unchanged, and a later child with the same name
          // overwrites an earlier point.
          auto point = BRELO_TRY(parse_point3_opt(text, format));
          if (point) *slot = point;
        }
        break;
      }
      case EventKind::End:
        // The end tag is matched by its full name with any prefix, so a child element whose local
        // name equals this one's does not end the loop.
        if (ev.name() == name) return points;
        break;
      case EventKind::Eof:
        return unexpected_eof(support::lossy_utf8(name));
      default:
        break;
    }
  }
}

std::expected<core::Spiral, ParseError> parse_spiral(xml::Reader& reader, const xml::Event& tag,
                                                     PointFormat format) {
  core::Spiral spiral;
  spiral.length = BRELO_TRY(attr_f64(tag, "length")).value_or(0.0);
  spiral.radius_start = BRELO_TRY(attr_f64(tag, "radiusStart"));
  spiral.radius_end = BRELO_TRY(attr_f64(tag, "radiusEnd"));
  const Endpoints points = BRELO_TRY(read_endpoints(reader, tag.name(), format));
  spiral.start = points.start.value_or(core::Point3{});
  spiral.end = points.end.value_or(core::Point3{});
  return spiral;
}

// Builds the polyline Start, then every listed point, then End, and emits one Line per consecutive
// pair, so n listed points give n + 1 lines.
std::expected<void, ParseError> parse_irregular_line(xml::Reader& reader, const xml::Event& tag,
                                                     std::vector<core::CoordGeomElement>& out,
                                                     PointFormat format) {
  const std::optional<double> declared = BRELO_TRY(attr_f64(tag, "length"));
  const std::string name(tag.name());

  Endpoints ends;
  // The first slot waits for the start point, which is known only at the end tag.
  std::vector<core::Point3> polyline(1);
  bool done = false;
  while (!done) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        // Only Start and End are taken here; a Center child falls to the skip below.
        if (local == "Start" || local == "End") {
          std::optional<core::Point3>* slot = endpoint_slot(local, ends);
          const std::string text = BRELO_TRY(read_text(reader, ev.name()));
          auto point = BRELO_TRY(parse_point3_opt(text, format));
          // The slot is never null here, since the local name is Start or End.
          if (point) *slot = point;
        } else if (local == "PntList2D") {
          // Each point becomes a segment of its own, far larger than the point's text: the
          // segments are taken with the points, before a number is parsed.
          const std::string text = BRELO_TRY(read_text(reader, ev.name()));
          BRELO_TRY(append_points_2d(text, Leftover::expected_values(), format, polyline, sizeof(core::CoordGeomElement)));
        } else if (local == "PntList3D") {
          const std::string text = BRELO_TRY(read_text(reader, ev.name()));
          BRELO_TRY(append_points_3d(text, Leftover::expected_values(), format, polyline, sizeof(core::CoordGeomElement)));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        // The loop ends on the end tag with the element's full name, which was copied before the
        // reader moved on.
        done = ev.name() == name;
        break;
      case EventKind::Eof:
        return unexpected_eof("IrregularLine");
      default:
        break;
    }
  }
  // A missing Start or End becomes a default Point3, so the first or last segment then runs from
  // or to that point.
  polyline.front() = ends.start.value_or(core::Point3{});
  polyline.push_back(ends.end.value_or(core::Point3{}));

  // The polyline holds at least the two end points, so there is always at least one segment, from
  // Start to End when no points are listed.
  const std::size_t segments = polyline.size() - 1;
  auto plan_length = [&](std::size_t i) {
    const double dx = polyline[i + 1].x - polyline[i].x;
    const double dy = polyline[i + 1].y - polyline[i].y;
    return std::sqrt(dx * dx + dy * dy);
  };
  double total = 0.0;
  for (std::size_t i = 0; i < segments; ++i) total += plan_length(i);
  // Plan lengths are scaled to the declared length only when one is given and the polyline's plan
  // length is above zero, which keeps the division below from dividing by zero.
  const bool stretch = declared.has_value() && total > 0.0;

  // The segment that ends at the End point; those of the listed points are taken.
  BRELO_TRY(take_record<core::CoordGeomElement>());
  // Room is reserved for all the segments before any is added.
  support::reserve_more(out, segments);
  for (std::size_t i = 0; i < segments; ++i) {
    double length = plan_length(i);
    // Example: points (0,0), (3,4), (6,4) give plan lengths 5 and 3, total 8; a declared length of
    // 16 makes them 10 and 6.
    if (stretch) length = length / total * *declared;
    out.emplace_back(core::Line{polyline[i], polyline[i + 1], length});
  }
  return {};
}

// --- Profiles ---

std::expected<void, ParseError> parse_profile_container(xml::Reader& reader,
                                                        core::Alignment& alignment) {
  // Several ProfSurf children all append, while each ProfAlign replaces the profile, so the last
  // one read is kept.
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "ProfSurf") {
          BRELO_TRY(append_record(alignment.prof_surfs, [&] { return parse_prof_surf(reader, ev); }));
        } else if (local == "ProfAlign") {
          core::Profile profile;
          // The name is read from the start tag before parse_prof_align advances the reader past
          // it.
          profile.name = BRELO_TRY(attr_str(ev, "name"));
          BRELO_TRY(parse_prof_align(reader, profile));
          alignment.profile = std::move(profile);
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (ev.local_name() == "Profile") return {};
        break;
      case EventKind::Eof:
        return unexpected_eof("Profile");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> parse_prof_align(xml::Reader& reader, core::Profile& profile) {
  // Vertical curves (ParaCurve, UnsymParaCurve, CircCurve) are not kept: a profile is its
  // PVI list.
  return read_records(reader, "ProfAlign", "PVI", profile.pvis,
                      [&](const xml::Event& tag) -> std::expected<core::Pvi, ParseError> {
    core::Pvi pvi;
    // A PVI's length stays optional, with no default.
    pvi.length = BRELO_TRY(attr_f64(tag, "length"));
    const std::string text = BRELO_TRY(read_text(reader, tag.name()));
    // Only the first two whitespace-separated tokens are read; any further ones are ignored.
    support::WsSplit tokens(text);
    const auto station = tokens.next();
    const auto elevation = tokens.next();
    // A missing elevation covers an empty text too, since a present elevation implies a present
    // station, which makes the dereference below valid.
    if (!elevation) {
      return std::unexpected(ParseError::InvalidNumber{text, "expected `station elevation` in <PVI>"});
    }
    // A token that is not a number fails the whole profile through parse_f64's error.
    pvi.station = BRELO_TRY(parse_f64(*station));
    pvi.elevation = BRELO_TRY(parse_f64(*elevation));
    return pvi;
  });
}

std::expected<core::ProfileSurface, ParseError> parse_prof_surf(xml::Reader& reader,
                                                                const xml::Event& tag) {
  core::ProfileSurface surface;
  surface.name = BRELO_TRY(attr_str(tag, "name"));
  surface.desc = BRELO_TRY(attr_str(tag, "desc"));
  BRELO_TRY(read_pair_lists(reader, "ProfSurf", Leftover::reject("expected pairs of (station elevation) in <PntList2D>"), surface.points));
  return surface;
}

// --- Stations, speeds, obstructions and the chain ---

std::expected<void, ParseError> parse_stations(xml::Reader& reader,
                                               std::vector<core::NamedStation>& out) {
  // An entry's own content is not skipped: a nested entry is one more record.
  return read_tag_records(
      reader, "Stations", "Sta", out,
      [](const xml::Event& tag) -> std::expected<core::NamedStation, ParseError> {
        core::NamedStation station;
        // A missing station becomes 0, while internal stays optional.
        station.station = BRELO_TRY(attr_f64(tag, "station")).value_or(0.0);
        station.name = BRELO_TRY(attr_str(tag, "name"));
        station.desc = BRELO_TRY(attr_str(tag, "desc"));
        station.internal = BRELO_TRY(attr_f64(tag, "internal"));
        station.sta_type = BRELO_TRY(attr_str(tag, "staType"));
        return station;
      });
}

// Each Speed is recorded from its attributes alone; station and value keep attr_f64's optional.
std::expected<void, ParseError> parse_speeds(xml::Reader& reader, std::vector<core::Speed>& out) {
  return read_tag_records(
      reader, "Speeds", "Speed", out,
      [](const xml::Event& tag) -> std::expected<core::Speed, ParseError> {
        core::Speed speed;
        speed.station = BRELO_TRY(attr_f64(tag, "station"));
        speed.value = BRELO_TRY(attr_f64(tag, "value"));
        speed.desc = BRELO_TRY(attr_str(tag, "desc"));
        return speed;
      });
}

// Each Obstruction is recorded from its attributes alone; station stays optional.
std::expected<void, ParseError> parse_obstructions(xml::Reader& reader,
                                                   std::vector<core::Obstruction>& out) {
  return read_tag_records(
      reader, "Obstructions", "Obstruction", out,
      [](const xml::Event& tag) -> std::expected<core::Obstruction, ParseError> {
        core::Obstruction obstruction;
        obstruction.name = BRELO_TRY(attr_str(tag, "name"));
        obstruction.desc = BRELO_TRY(attr_str(tag, "desc"));
        obstruction.station = BRELO_TRY(attr_f64(tag, "station"));
        obstruction.obst_type = BRELO_TRY(attr_str(tag, "obstType"));
        return obstruction;
      });
}

// Every PntList3D child appends to the same point list, so several lists join in document order.
std::expected<core::Chain, ParseError> parse_chain(xml::Reader& reader, const xml::Event& tag,
                                                   PointFormat format) {
  core::Chain chain;
  chain.name = BRELO_TRY(attr_str(tag, "name"));
  chain.desc = BRELO_TRY(attr_str(tag, "desc"));
  BRELO_TRY(read_items(reader, "Chain", "PntList3D", [&](const xml::Event& list) -> std::expected<void, ParseError> {
    const std::string text = BRELO_TRY(read_text(reader, list.name()));
    // Leftover::expected_values governs a count of numbers that is not a multiple of three, as it
    // does for the irregular line's lists.
    return append_points_3d(text, Leftover::expected_values(), format, chain.points);
  }));
  return chain;
}

// --- Cross sections ---

std::expected<void, ParseError> parse_cross_sects(xml::Reader& reader,
                                                  std::vector<core::CrossSection>& out) {
  // Each CrossSect child becomes one cross section, with its surfaces read by parse_cross_sect.
  return read_records(reader, "CrossSects", "CrossSect", out,
                      [&](const xml::Event& tag) { return parse_cross_sect(reader, tag); });
}

}  // namespace brelo::landxml
