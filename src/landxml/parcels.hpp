#pragma once
// Reader of LandXML parcels: attributes, centre, title, address, features and the boundary
// made from the parcel's coordinate geometry.
//
// Values are stored in the document's units; the document loop converts the centre and the
// boundary to metres once the whole document has been read.
#include <expected>
#include <vector>

#include "core/geometry.hpp"
#include "core/parcel.hpp"
#include "landxml/alignments.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after a Parcels start tag; appends one Parcel per Parcel child written with a start
// tag, through the end tag whose local name is Parcels. `format` is the root's point order.
std::expected<void, ParseError> parse_parcels(xml::Reader& reader, std::vector<core::Parcel>& out,
                                              PointFormat format);

// Entered after a CoordGeom start tag; the end points of its Line, Curve, Spiral and
// IrregularLine children in order, an open chain: a start equal to the vertex before it (in
// all three components) is written once, arcs are not sampled and the ring is not closed.
// `center` says whether the segments' Center children are parsed (see read_endpoints).
std::expected<std::vector<core::Point3>, ParseError> parse_coord_geom_boundary(
    xml::Reader& reader, PointFormat format, CenterChild center = CenterChild::Parsed);

}  // namespace brelo::landxml
