#pragma once
// Readers of gravity pipe networks (structures, pipes, hydraulic flows) and pressure pipe
// networks (junctions, pressure pipes, appurtenances).
//
// Every reader is entered just after the start tag of its element and consumes through that
// element's end tag. Values are stored in the document's units; the document loop converts
// lengths to metres once the whole document has been read. When a network's end tag has been
// read, its pipes' ends take the centres of the structures or junctions they name.
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.hpp"
#include "core/pipe.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// --- Gravity networks ---

// Appends one PipeNetwork per PipeNetwork child of a PipeNetworks element, ends resolved.
// `format` is the document's point order, used for every Center text.
std::expected<void, ParseError> parse_pipe_networks(xml::Reader& reader,
                                                    std::vector<core::PipeNetwork>& out,
                                                    PointFormat format);

// The PipeFlow children of a PipeFlows element, start or self-closing, appended in order.
std::expected<void, ParseError> parse_pipe_flows(xml::Reader& reader, std::vector<core::PipeFlow>& out);

// The StructFlow children of a StructFlows element, start or self-closing, appended in order.
std::expected<void, ParseError> parse_struct_flows(xml::Reader& reader, std::vector<core::StructFlow>& out);

// Inlet, Outlet, Manhole, CurbInlet and WaterQualityUnit, case-sensitively.
bool is_structure_kind(std::string_view local_name);

// A structure-kind child `tag` of local name `local_name`: the kind always becomes that name;
// "diameter" and "material" replace the structure's only when the child has them.
std::expected<void, ParseError> record_structure_kind(core::Structure& structure,
                                                      std::string_view local_name,
                                                      const xml::Event& tag);

// The shape a cross-section child gives: Circular from a CircPipe with "diameter";
// Rectangular, Egg or Elliptical from a RectPipe, EggPipe or EllipticalPipe with both "width"
// and "height"; none otherwise. "width" and "height" are read (and must be numbers) for all
// four. The caller takes the child's "material" separately.
std::expected<std::optional<core::PipeShape>, ParseError> pipe_shape_from_attrs(
    std::string_view local_name, const xml::Event& tag);

// The "elev" of an Invert child `tag` goes to the end its "refPnt" names (the start when both
// ends have that name); without a matching "refPnt" it fills the start invert first and the
// end invert after that. An absent "elev" clears the invert it lands on.
std::expected<void, ParseError> assign_invert(core::Pipe& pipe, const xml::Event& tag);

// Every pipe end whose structure name is found takes that structure's centre; when names
// repeat, the last structure of that name counts. Ends that name nothing stay at the origin
// with their flag false.
void resolve_pipe_endpoints(core::PipeNetwork& network);

// --- Pressure networks ---

// Appends one PressurePipeNetwork per PressurePipeNetwork child of a PressurePipeNetworks
// element, ends resolved. Pipes and pipe lists may use the long names (PressurePipe,
// PressurePipes) or the short ones (PressPipe, PressPipes).
std::expected<void, ParseError> parse_pressure_pipe_networks(xml::Reader& reader,
                                                             std::vector<core::PressurePipeNetwork>& out,
                                                             PointFormat format);

// The points of a Coords or PntList3D text: tokens split at ASCII white space, taken three at
// a time; a last group of one or two tokens is dropped.
std::expected<std::vector<core::Point3>, ParseError> parse_point_stream(std::string_view text,
                                                                        PointFormat format);

// As resolve_pipe_endpoints with junctions, for the ends a Start or End child did not give.
void resolve_pressure_pipe_endpoints(core::PressurePipeNetwork& network);

}  // namespace brelo::landxml
