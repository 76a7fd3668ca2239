/*
 * Reads a Roadways container into Roadway records. The attributes of each Roadway come from its
 * start tag, and then its children are handled one by one. CantBand, RoadwaySurface and
 * ChainageReference become records built from their attributes alone. RoadwayBand and
 * CrossSectTmplt each have a reader that consumes through its own end tag. Any other child is
 * skipped. Each reader returns with the reader just past its element's end tag, so the caller's
 * loop resumes at the next sibling. Number lists in templates and design surfaces refuse a lone
 * number through kTemplatePairs, while band lists drop it.
 */
#include "landxml/roadways.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "landxml/attrs.hpp"
#include "landxml/lists.hpp"
#include "landxml/reading.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

using xml::EventKind;

// Design surfaces and templates hold (offset, elevation) pairs; a lone number there means the
// list is damaged, so the whole list is refused.
constexpr Leftover kTemplatePairs = Leftover::reject("expected (offset z) pairs in <PntList2D>");

// Uses only the tag's attributes, so it serves a Start or an Empty RoadwaySurface alike; the
// caller skips any content.
std::expected<core::RoadwaySurface, ParseError> roadway_surface_from(const xml::Event& tag) {
  core::RoadwaySurface surface;
  surface.name = BRELO_TRY(attr_or_empty(tag, "name"));
  surface.desc = BRELO_TRY(attr_str(tag, "desc"));
  return surface;
}

// All four attributes are taken from `tag` before read_pair_lists advances the reader, because the
// event's text lies in the reader's buffer, which the next event overwrites.
std::expected<core::DesignCrossSectSurf, ParseError> parse_design_surf(xml::Reader& reader,
                                                                       const xml::Event& tag) {
  core::DesignCrossSectSurf surface;
  surface.name = BRELO_TRY(attr_str(tag, "name"));
  surface.desc = BRELO_TRY(attr_str(tag, "desc"));
  surface.surf_type = BRELO_TRY(attr_str(tag, "surfType"));
  surface.material_ref = BRELO_TRY(attr_str(tag, "materialRef"));
  // With kTemplatePairs, a list holding an odd count of numbers fails this surface and so the
  // whole read.
  BRELO_TRY(read_pair_lists(reader, "DesignCrossSectSurf", kTemplatePairs, surface.points));
  return surface;
}

// A child of a Roadway that is its attributes alone, in either form, recorded; false for any
// other child.
std::expected<bool, ParseError> roadway_tag_child(core::Roadway& roadway, const xml::Event& tag) {
  const std::string_view local = tag.local_name();
  if (local == "CantBand") {
    BRELO_TRY(append_record(roadway.cant_bands, [&] { return cant_band_from(tag); }));
  } else if (local == "RoadwaySurface") {
    BRELO_TRY(append_record(roadway.surfaces, [&] { return roadway_surface_from(tag); }));
  } else if (local == "ChainageReference") {
    // Unlike bands and surfaces, this is a single field, so a later ChainageReference overwrites
    // an earlier one and the last one in the Roadway is kept.
    roadway.chainage_reference = BRELO_TRY(chainage_reference_from(tag));
  } else {
    return false;
  }
  return true;
}

std::expected<core::Roadway, ParseError> parse_roadway(xml::Reader& reader,
                                                       const xml::Event& tag) {
  core::Roadway roadway;
  // The Roadway's attributes are read before the loop, since `tag` no longer holds them once
  // next_event runs.
  roadway.name = BRELO_TRY(attr_or_empty(tag, "name"));
  roadway.desc = BRELO_TRY(attr_str(tag, "desc"));
  roadway.alignment_refs = BRELO_TRY(attr_str(tag, "alignmentRefs"));

  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        // Cant bands, surfaces and the chainage reference are their attributes alone: the
        // record is built first and the content skipped unread.
        const std::string_view local = ev.local_name();
        // The attribute-only children are tried first; after their record is built, their content
        // is still consumed so that the loop resumes at the next sibling.
        if (BRELO_TRY(roadway_tag_child(roadway, ev))) {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else if (local == "RoadwayBand") {
          // parse_roadway_band reads through the band's own end tag, so nothing is left to skip
          // here.
          BRELO_TRY(append_record(roadway.bands, [&] { return parse_roadway_band(reader, ev); }));
        } else if (local == "CrossSectTmplt") {
          BRELO_TRY(append_record(roadway.templates, [&] { return parse_cross_sect_tmplt(reader, ev); }));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::Empty:
        // An empty tag has no content to skip, so the result is not needed; an empty
        // <RoadwayBand/> or <CrossSectTmplt/> returns false and is not recorded.
        BRELO_TRY(roadway_tag_child(roadway, ev));
        break;
      case EventKind::End:
        // Every child's content has already been consumed above, so the only End that can reach
        // this point is the Roadway's own.
        if (ev.local_name() == "Roadway") return roadway;
        break;
      case EventKind::Eof:
        return unexpected_eof("Roadway");
      default:
        break;
    }
  }
}

}  // namespace

std::expected<void, ParseError> parse_roadways(xml::Reader& reader,
                                               std::vector<core::Roadway>& out) {
  // The lambda captures the reader by reference, so each Roadway is parsed from the same stream
  // that read_records is walking.
  return read_records(reader, "Roadways", "Roadway", out,
                      [&](const xml::Event& tag) { return parse_roadway(reader, tag); });
}

std::expected<core::CantBand, ParseError> cant_band_from(const xml::Event& tag) {
  core::CantBand band;
  band.name = BRELO_TRY(attr_str(tag, "name"));
  band.desc = BRELO_TRY(attr_str(tag, "desc"));
  // The four numbers are read separately, so the first malformed one fails the band, checked in
  // document order of these calls.
  band.sta_start = BRELO_TRY(attr_f64(tag, "staStart"));
  band.sta_end = BRELO_TRY(attr_f64(tag, "staEnd"));
  band.cant_start = BRELO_TRY(attr_f64(tag, "cantStart"));
  band.cant_end = BRELO_TRY(attr_f64(tag, "cantEnd"));
  return band;
}

std::expected<core::ChainageReference, ParseError> chainage_reference_from(const xml::Event& tag) {
  core::ChainageReference reference;
  reference.alignment_ref = BRELO_TRY(attr_str(tag, "alignmentRef"));
  reference.sta_start = BRELO_TRY(attr_f64(tag, "staStart"));
  reference.sta_end = BRELO_TRY(attr_f64(tag, "staEnd"));
  return reference;
}

std::expected<core::RoadwayBand, ParseError> parse_roadway_band(xml::Reader& reader,
                                                                const xml::Event& tag) {
  core::RoadwayBand band;
  band.name = BRELO_TRY(attr_str(tag, "name"));
  band.desc = BRELO_TRY(attr_str(tag, "desc"));
  band.sta_start = BRELO_TRY(attr_f64(tag, "staStart"));
  band.sta_end = BRELO_TRY(attr_f64(tag, "staEnd"));
  // Leftover::drop ignores an unpaired last number instead of failing, unlike the template lists.
  BRELO_TRY(read_pair_lists(reader, "RoadwayBand", Leftover::drop(), band.points));
  return band;
}

std::expected<core::CrossSectionTemplate, ParseError> parse_cross_sect_tmplt(
    xml::Reader& reader, const xml::Event& tag) {
  core::CrossSectionTemplate tmplt;
  tmplt.name = BRELO_TRY(attr_or_empty(tag, "name"));
  tmplt.desc = BRELO_TRY(attr_str(tag, "desc"));
  tmplt.tmplt_type = BRELO_TRY(attr_str(tag, "tmpltType"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        // The text of each PntList2D is appended to tmplt.points, so several lists in one template
        // concatenate in document order.
        if (local == "PntList2D") {
          const std::string text = BRELO_TRY(read_text(reader, ev.name()));
          BRELO_TRY(append_pairs(text, kTemplatePairs, tmplt.points));
        } else if (local == "DesignCrossSectSurf") {
          BRELO_TRY(append_record(tmplt.surfaces, [&] { return parse_design_surf(reader, ev); }));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      // There is no Empty case here, so an empty DesignCrossSectSurf or PntList2D tag adds
      // nothing.
      case EventKind::End:
        if (ev.local_name() == "CrossSectTmplt") return tmplt;
        break;
      case EventKind::Eof:
        return unexpected_eof("CrossSectTmplt");
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
