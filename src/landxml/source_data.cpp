/*
 * Reads a surface's SourceData. parse_source_data sends each known container child to its reader,
 * which appends to the matching vector of the surface and consumes through the container's end
 * tag; unknown children are skipped. Boundaries, breaklines, contours and watersheds take their
 * points from read_pnt_list, which turns each PntList3D child into points in the order set by the
 * document's point format. Each kept record is charged to the read's budget before it is stored.
 * Contours are charged only once they turn out to have points.
 */
#include "landxml/source_data.hpp"

#include <string>

#include "landxml/attrs.hpp"
#include "landxml/lists.hpp"
#include "landxml/walk.hpp"
#include "support/memory.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

// The comparisons are exact and case-sensitive, so "Island" or " island" gives Outer, as does an
// empty text.
core::BoundaryKind boundary_kind_from_attr(std::string_view text) {
  using core::BoundaryKind;
  if (text == "island") return BoundaryKind::Island;
  if (text == "hide") return BoundaryKind::Hide;
  if (text == "show") return BoundaryKind::Show;
  if (text == "void") return BoundaryKind::Void;
  if (text == "texture") return BoundaryKind::Texture;
  return BoundaryKind::Outer;
}

// The same PointFormat is passed to every point-bearing reader, so one document uses a single
// order throughout.
std::expected<void, ParseError> parse_source_data(xml::Reader& reader, core::Surface& surface, PointFormat format) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Boundaries") {
          BRELO_TRY(parse_boundaries(reader, surface.boundaries, format));
        } else if (local == "Breaklines") {
          BRELO_TRY(parse_breaklines(reader, surface.breaklines, format));
        } else if (local == "Contours") {
          BRELO_TRY(parse_contours(reader, surface.contours, format));
        } else if (local == "Watersheds") {
          BRELO_TRY(parse_watersheds(reader, surface.watersheds, format));
        } else if (local == "PenaltyDefinitions") {
          BRELO_TRY(parse_penalty_definitions(reader, surface.penalty_definitions));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "SourceData") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"SourceData"});
      default:
        break;
    }
  }
}

std::expected<void, ParseError> parse_boundaries(xml::Reader& reader, std::vector<core::SurfaceBoundary>& boundaries,
                                                 PointFormat format) {
  return read_items(reader, "Boundaries", "Boundary", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    // The record is charged before its points are read, so a boundary over the budget fails
    // without reading its list.
    BRELO_TRY(take_record<core::SurfaceBoundary>());
    core::SurfaceBoundary boundary;
    // When bndType is absent, bnd_type keeps the value the record was built with.
    if (auto kind = BRELO_TRY(attr_str(tag, "bndType"))) boundary.bnd_type = boundary_kind_from_attr(*kind);
    boundary.m = BRELO_TRY(attr_u32(tag, "m"));
    // The attributes above must be read first, because read_pnt_list advances the reader past this
    // tag.
    boundary.points = BRELO_TRY(read_pnt_list(reader, tag.name(), format));
    boundaries.push_back(std::move(boundary));
    return {};
  });
}

std::expected<void, ParseError> parse_breaklines(xml::Reader& reader, std::vector<core::Breakline>& breaklines,
                                                 PointFormat format) {
  return read_items(reader, "Breaklines", "Breakline", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    BRELO_TRY(take_record<core::Breakline>());
    core::Breakline breakline;
    breakline.desc = BRELO_TRY(attr_str(tag, "desc"));
    breakline.points = BRELO_TRY(read_pnt_list(reader, tag.name(), format));
    breaklines.push_back(std::move(breakline));
    return {};
  });
}

std::expected<void, ParseError> parse_contours(xml::Reader& reader, std::vector<core::Contour>& contours,
                                               PointFormat format) {
  return read_items(reader, "Contours", "Contour", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    core::Contour contour;
    // A missing elev gives 0.0 rather than none.
    contour.elev = BRELO_TRY(attr_f64(tag, "elev")).value_or(0.0);
    contour.points = BRELO_TRY(read_pnt_list(reader, tag.name(), format));
    // A contour without points is dropped here, before take_record, so it costs nothing from the
    // budget.
    if (contour.points.empty()) return {};
    BRELO_TRY(take_record<core::Contour>());
    contours.push_back(std::move(contour));
    return {};
  });
}

std::expected<void, ParseError> parse_watersheds(xml::Reader& reader, std::vector<core::Watershed>& watersheds,
                                                 PointFormat format) {
  return read_items(reader, "Watersheds", "Watershed", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    BRELO_TRY(take_record<core::Watershed>());
    core::Watershed watershed;
    watershed.name = BRELO_TRY(attr_str(tag, "name"));
    watershed.desc = BRELO_TRY(attr_str(tag, "desc"));
    watershed.area = BRELO_TRY(attr_f64(tag, "area"));
    watershed.points = BRELO_TRY(read_pnt_list(reader, tag.name(), format));
    watersheds.push_back(std::move(watershed));
    return {};
  });
}

std::expected<void, ParseError> parse_penalty_definitions(xml::Reader& reader,
                                                          std::vector<core::PenaltyDefinition>& definitions) {
  return read_tag_records(
      reader, "PenaltyDefinitions", "PenaltyDefinition", definitions,
      [](const xml::Event& tag) -> std::expected<core::PenaltyDefinition, ParseError> {
        core::PenaltyDefinition definition;
        definition.name = BRELO_TRY(attr_str(tag, "name"));
        definition.desc = BRELO_TRY(attr_str(tag, "desc"));
        definition.penalty_type = BRELO_TRY(attr_str(tag, "penaltyType"));
        definition.value = BRELO_TRY(attr_f64(tag, "value"));
        return definition;
      });
}

std::expected<std::vector<core::Point3>, ParseError> read_pnt_list(xml::Reader& reader, std::string_view raw_name,
                                                                   PointFormat format) {
  // The name points into the reader's buffer, which the next event overwrites.
  const std::string name(raw_name);
  std::vector<core::Point3> points;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        if (ev.local_name() != "PntList3D") {
          BRELO_TRY(skip_to_end(reader, ev.name()));
          break;
        }
        const auto text = BRELO_TRY(read_text(reader, ev.name()));
        // The numbers are counted before any is parsed so that a bad count fails first; for
        // example, 7 numbers give ExpectedValues{6, 7}.
        const std::size_t n = NumberTokens::count(text);
        if (n % 3 != 0) return std::unexpected(ParseError::ExpectedValues{n - n % 3, n});
        // The budget is charged before reserving, so an oversized list fails before its memory is
        // taken.
        BRELO_TRY(take_records(n / 3, sizeof(core::Point3)));
        support::reserve_more(points, n / 3);
        NumberTokens pieces(text);
        double v[3];
        for (std::size_t k = 0; k < n / 3; ++k) {
          // Exactly n/3 times three tokens are drawn, which the count above shows exist, so next()
          // always has a token here.
          for (double& value : v) value = BRELO_TRY(parse_number(*pieces.next()));
          // An Xyz text "1 2 3" becomes {2, 1, 3}, so the stored point has the same order as a
          // point from a default-format text.
          points.push_back(format == PointFormat::Xyz ? core::Point3{v[1], v[0], v[2]}
                                                      : core::Point3{v[0], v[1], v[2]});
        }
        break;
      }
      case xml::EventKind::End:
        // The match is on the full raw name, not the local name; every child has already been
        // consumed, so the first matching End is this element's own.
        if (ev.name() == name) return points;
        break;
      case xml::EventKind::Eof:
        // lossy_utf8 is used because the raw name has not been checked to be valid UTF-8.
        return std::unexpected(ParseError::UnexpectedEof{support::lossy_utf8(name)});
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
