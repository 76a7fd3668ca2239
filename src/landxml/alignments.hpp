#pragma once
// Readers of LandXML alignments: the Alignments container and, inside each Alignment, the
// horizontal geometry (CoordGeom), profiles, station equations, cant, stations, speeds,
// obstructions, the chain and cross sections.
//
// Every reader is entered just after the start tag of its element and consumes through that
// element's end tag. Values are stored in the document's units; the document loop converts
// lengths to metres once the whole document has been read.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/alignment.hpp"
#include "core/geometry.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Appends one Alignment per Alignment child of an Alignments element, each when its end tag
// has been read. `format` is the document's point order.
std::expected<void, ParseError> parse_alignments(xml::Reader& reader,
                                                 std::vector<core::Alignment>& out,
                                                 PointFormat format);

// The equation of a StaEquation tag; none unless both staBack and staAhead have a value.
// Reads attributes only.
std::expected<std::optional<core::StationEquation>, ParseError> station_equation_from(
    const xml::Event& tag);

// --- Horizontal geometry ---

// Appends the Line, Curve and Spiral values of a CoordGeom element; an IrregularLine gives
// one Line per segment.
std::expected<void, ParseError> parse_coord_geom(xml::Reader& reader,
                                                 std::vector<core::CoordGeomElement>& out,
                                                 PointFormat format);

struct Endpoints {
  std::optional<core::Point3> start;
  std::optional<core::Point3> end;
  std::optional<core::Point3> center;
};

// Whether read_endpoints parses a Center child. Plan features use only the end points, so a
// centre they ignore cannot fail them.
enum class CenterChild : std::uint8_t { Parsed, Ignored };

// The Start, End and Center children of a geometry element whose start tag, raw name
// `raw_name`, was just read; consumes through the end tag of exactly that raw name. A point
// text that is blank counts as an absent child.
std::expected<Endpoints, ParseError> read_endpoints(xml::Reader& reader, std::string_view raw_name,
                                                    PointFormat format, CenterChild center = CenterChild::Parsed);

// A Spiral whose start tag `tag` was just read.
std::expected<core::Spiral, ParseError> parse_spiral(xml::Reader& reader, const xml::Event& tag,
                                                     PointFormat format);

// The segments of an IrregularLine whose start tag `tag` was just read: the polyline from Start
// (the origin when absent) through the vertices of its PntList2D and PntList3D children to End
// (the origin when absent). Each segment's length is its plan length, scaled so that the
// lengths add up to the declared `length` when there is one and the plan length is positive.
std::expected<void, ParseError> parse_irregular_line(xml::Reader& reader, const xml::Event& tag,
                                                     std::vector<core::CoordGeomElement>& out,
                                                     PointFormat format);

// --- Profiles ---

// A Profile element: its last ProfAlign replaces `alignment.profile`, every ProfSurf is
// appended to `alignment.prof_surfs`. Nothing else of the alignment changes.
std::expected<void, ParseError> parse_profile_container(xml::Reader& reader,
                                                        core::Alignment& alignment);

// The PVIs of a ProfAlign, appended to `profile.pvis`; vertical curves are not read.
std::expected<void, ParseError> parse_prof_align(xml::Reader& reader, core::Profile& profile);

std::expected<core::ProfileSurface, ParseError> parse_prof_surf(xml::Reader& reader,
                                                                const xml::Event& tag);

// --- Stations, speeds, obstructions and the chain ---

std::expected<void, ParseError> parse_stations(xml::Reader& reader,
                                               std::vector<core::NamedStation>& out);
std::expected<void, ParseError> parse_speeds(xml::Reader& reader, std::vector<core::Speed>& out);
std::expected<void, ParseError> parse_obstructions(xml::Reader& reader,
                                                   std::vector<core::Obstruction>& out);

std::expected<core::Chain, ParseError> parse_chain(xml::Reader& reader, const xml::Event& tag,
                                                   PointFormat format);

// --- Cross sections ---

std::expected<void, ParseError> parse_cross_sects(xml::Reader& reader,
                                                  std::vector<core::CrossSection>& out);

}  // namespace brelo::landxml
