/*
 * Reads gravity and pressure pipe networks. A gravity PipeNetwork collects Structs, Pipes,
 * PipeFlows and StructFlows. Its pipes get end points only when the network's end tag is reached,
 * from the centres of the structures their refStart and refEnd name. A PressurePipeNetwork
 * collects Junctions, pressure pipes under either spelling, and Appurtenances. Its pipes keep any
 * Start or End they give themselves, and junction centres fill only the ends still missing. Both
 * lookups go through a name-to-centre map with a keyed hash; parse_point_stream turns a pressure
 * pipe's coordinate text into a polyline.
 */
#include "landxml/pipes.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

using xml::EventKind;

// The point of the element whose start tag `tag` was just read; none when its text is blank.
std::expected<std::optional<core::Point3>, ParseError> read_point(xml::Reader& reader, const xml::Event& tag,
                                                                  PointFormat format) {
  // The element's text is read up to the end tag with the same raw name, so the element is fully
  // consumed whatever the outcome.
  const std::string text = BRELO_TRY(read_text(reader, tag.name()));
  return parse_point3_opt(text, format);
}

// Replaces `slot` with the point of `tag`'s text unless that text is blank.
std::expected<void, ParseError> read_point_into(xml::Reader& reader, const xml::Event& tag, PointFormat format,
                                                core::Point3& slot) {
  // A blank text leaves `slot` as it was, so an empty Center keeps the earlier or default centre.
  if (auto point = BRELO_TRY(read_point(reader, tag, format))) slot = *point;
  return {};
}

// --- Gravity networks ---

bool is_cross_section(std::string_view local) {
  // The four cross-section elements that can set a gravity pipe's shape and material.
  return local == "CircPipe" || local == "RectPipe" || local == "EggPipe" || local == "EllipticalPipe";
}

// A cross-section child: its shape replaces the pipe's only when it has all its dimensions,
// while its material counts either way.
std::expected<void, ParseError> cross_section_step(core::Pipe& pipe, std::string_view local, const xml::Event& tag) {
  // A shape lacking a dimension leaves the previous shape in place, but a material on that same
  // element still overwrites the pipe's material.
  if (auto shape = BRELO_TRY(pipe_shape_from_attrs(local, tag))) pipe.shape = std::move(*shape);
  if (auto material = BRELO_TRY(attr_str(tag, "material"))) pipe.material = std::move(*material);
  return {};
}

// A child of a gravity pipe, in either form: only its attributes count.
std::expected<void, ParseError> pipe_child(core::Pipe& pipe, const xml::Event& tag) {
  // Other children are ignored here; for a start tag the caller then skips the body.
  const std::string_view local = tag.local_name();
  if (local == "Invert") return assign_invert(pipe, tag);
  if (is_cross_section(local)) return cross_section_step(pipe, local, tag);
  return {};
}

// Attributes first, then children until the Struct end tag. The Center text sets the centre unless
// blank. A kind element records its name and attributes, and a later kind element overwrites the
// kind.
std::expected<core::Structure, ParseError> parse_struct(xml::Reader& reader, const xml::Event& tag,
                                                        PointFormat format) {
  core::Structure structure;
  structure.name = BRELO_TRY(attr_or_empty(tag, "name"));
  structure.desc = BRELO_TRY(attr_str(tag, "desc"));
  structure.elev_ref_pt = BRELO_TRY(attr_f64(tag, "elevRefPt"));
  structure.elev_sump = BRELO_TRY(attr_f64(tag, "elevSump"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Center") {
          BRELO_TRY(read_point_into(reader, ev, format, structure.center));
        } else if (is_structure_kind(local)) {
          // The attributes are taken before the body is skipped, since skip_to_end discards the
          // element's content.
          BRELO_TRY(record_structure_kind(structure, local, ev));
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::Empty:
        // A self-closing kind element counts the same as a start-tag one; any other self-closing
        // child is ignored.
        if (is_structure_kind(ev.local_name())) BRELO_TRY(record_structure_kind(structure, ev.local_name(), ev));
        break;
      case EventKind::End:
        if (ev.local_name() == "Struct") return structure;
        break;
      case EventKind::Eof:
        return unexpected_eof("Struct");
      default:
        break;
    }
  }
}

// Each Struct written with a start tag becomes a record through read_records and parse_struct.
std::expected<void, ParseError> parse_structs(xml::Reader& reader, std::vector<core::Structure>& out,
                                              PointFormat format) {
  return read_records(reader, "Structs", "Struct", out,
                      [&](const xml::Event& tag) { return parse_struct(reader, tag, format); });
}

// Only the attributes and the Invert and cross-section children are kept; the end points are
// filled in later by resolve_pipe_endpoints.
std::expected<core::Pipe, ParseError> parse_pipe(xml::Reader& reader, const xml::Event& tag) {
  core::Pipe pipe;
  pipe.name = BRELO_TRY(attr_or_empty(tag, "name"));
  pipe.desc = BRELO_TRY(attr_str(tag, "desc"));
  pipe.ref_start = BRELO_TRY(attr_str(tag, "refStart"));
  pipe.ref_end = BRELO_TRY(attr_str(tag, "refEnd"));
  pipe.slope = BRELO_TRY(attr_f64(tag, "slope"));
  pipe.length = BRELO_TRY(attr_f64(tag, "length"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start:
        // A gravity pipe's end points come only from structure centres: its own Start, End
        // or Center children are skipped like any other.
        BRELO_TRY(pipe_child(pipe, ev));
        // Called after pipe_child so that the child's attributes are read before its body is
        // discarded.
        BRELO_TRY(skip_to_end(reader, ev.name()));
        break;
      case EventKind::Empty:
        BRELO_TRY(pipe_child(pipe, ev));
        break;
      case EventKind::End:
        if (ev.local_name() == "Pipe") return pipe;
        break;
      case EventKind::Eof:
        return unexpected_eof("Pipe");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> parse_pipes(xml::Reader& reader, std::vector<core::Pipe>& out) {
  return read_records(reader, "Pipes", "Pipe", out,
                      [&](const xml::Event& tag) { return parse_pipe(reader, tag); });
}

// Several Structs or Pipes lists in one network append to the same vectors. Self-closing children
// are ignored because this loop has no Empty case.
std::expected<core::PipeNetwork, ParseError> parse_pipe_network(xml::Reader& reader, const xml::Event& tag,
                                                                PointFormat format) {
  core::PipeNetwork network;
  network.name = BRELO_TRY(attr_or_empty(tag, "name"));
  network.desc = BRELO_TRY(attr_str(tag, "desc"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Structs") {
          BRELO_TRY(parse_structs(reader, network.structures, format));
        } else if (local == "Pipes") {
          BRELO_TRY(parse_pipes(reader, network.pipes));
        } else if (local == "PipeFlows") {
          BRELO_TRY(parse_pipe_flows(reader, network.pipe_flows));
        } else if (local == "StructFlows") {
          BRELO_TRY(parse_struct_flows(reader, network.struct_flows));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (ev.local_name() == "PipeNetwork") {
          // Only now are all structures known: a pipe may name one written after it.
          resolve_pipe_endpoints(network);
          return network;
        }
        break;
      case EventKind::Eof:
        return unexpected_eof("PipeNetwork");
      default:
        break;
    }
  }
}

// --- Flows ---

std::expected<core::PipeFlow, ParseError> pipe_flow_attrs(const xml::Event& tag) {
  // Every attribute is optional; the five numbers are parsed with attr_f64 and the first error is
  // returned.
  core::PipeFlow flow;
  flow.pipe_ref = BRELO_TRY(attr_str(tag, "pipeRef"));
  flow.flow_rate = BRELO_TRY(attr_f64(tag, "flowRate"));
  flow.velocity = BRELO_TRY(attr_f64(tag, "velocity"));
  flow.capacity_flow = BRELO_TRY(attr_f64(tag, "capacityFlow"));
  flow.depth_flow = BRELO_TRY(attr_f64(tag, "depthFlow"));
  flow.friction_loss = BRELO_TRY(attr_f64(tag, "frictionLoss"));
  flow.desc = BRELO_TRY(attr_str(tag, "desc"));
  return flow;
}

// The attributes of one HecObservation; station and elevation are numeric.
std::expected<core::HecObservation, ParseError> hec_observation_attrs(const xml::Event& tag) {
  core::HecObservation observation;
  observation.ref_pnt = BRELO_TRY(attr_str(tag, "refPnt"));
  observation.station = BRELO_TRY(attr_f64(tag, "station"));
  observation.elevation = BRELO_TRY(attr_f64(tag, "elevation"));
  observation.desc = BRELO_TRY(attr_str(tag, "desc"));
  return observation;
}

// The attributes of one StructFlow; the five numbers are parsed with attr_f64.
std::expected<core::StructFlow, ParseError> struct_flow_attrs(const xml::Event& tag) {
  core::StructFlow flow;
  flow.struct_ref = BRELO_TRY(attr_str(tag, "structRef"));
  flow.flow_rate = BRELO_TRY(attr_f64(tag, "flowRate"));
  flow.h_gl = BRELO_TRY(attr_f64(tag, "hGL"));
  flow.e_gl = BRELO_TRY(attr_f64(tag, "eGL"));
  flow.minor_loss = BRELO_TRY(attr_f64(tag, "minorLoss"));
  flow.return_period = BRELO_TRY(attr_f64(tag, "returnPeriod"));
  flow.desc = BRELO_TRY(attr_str(tag, "desc"));
  return flow;
}

// The body of a PipeFlow: a HecObservation is recorded from its tag alone and its content is
// read by this same loop, so an observation nested in another one belongs to the same flow.
std::expected<void, ParseError> parse_pipe_flow_body(xml::Reader& reader, core::PipeFlow& flow) {
  // Observations are appended to the flow itself, so each PipeFlow keeps only the observations
  // inside it.
  return read_tag_records(reader, "PipeFlow", "HecObservation", flow.hec_observations, hec_observation_attrs);
}

// --- Pressure networks ---

bool is_pressure_pipe(std::string_view local) { return local == "PressurePipe" || local == "PressPipe"; }
// Both spellings are accepted, for the pipes and for the lists that hold them.
bool is_pressure_pipe_list(std::string_view local) { return local == "PressurePipes" || local == "PressPipes"; }

// Only Center children are read. A later non-blank Center replaces an earlier one, and a blank one
// keeps the previous centre.
std::expected<core::Junction, ParseError> parse_junction(xml::Reader& reader, const xml::Event& tag,
                                                         PointFormat format) {
  core::Junction junction;
  junction.name = BRELO_TRY(attr_or_empty(tag, "name"));
  junction.desc = BRELO_TRY(attr_str(tag, "desc"));
  junction.part_family = BRELO_TRY(attr_str(tag, "partFamily"));
  junction.part_size = BRELO_TRY(attr_str(tag, "partSize"));
  junction.ref_surface = BRELO_TRY(attr_str(tag, "refSurface"));
  BRELO_TRY(read_items(reader, "Junction", "Center", [&](const xml::Event& center) {
    return read_point_into(reader, center, format, junction.center);
  }));
  return junction;
}

std::expected<void, ParseError> parse_junctions(xml::Reader& reader, std::vector<core::Junction>& out,
                                                PointFormat format) {
  return read_records(reader, "Junctions", "Junction", out,
                      [&](const xml::Event& tag) { return parse_junction(reader, tag, format); });
}

// The same layout as a junction, with refPipe and type in addition; the centre follows the same
// Center rules.
std::expected<core::Appurtenance, ParseError> parse_appurtenance(xml::Reader& reader, const xml::Event& tag,
                                                                 PointFormat format) {
  core::Appurtenance appurtenance;
  appurtenance.name = BRELO_TRY(attr_or_empty(tag, "name"));
  appurtenance.desc = BRELO_TRY(attr_str(tag, "desc"));
  appurtenance.appurtenance_type = BRELO_TRY(attr_str(tag, "type"));
  appurtenance.part_family = BRELO_TRY(attr_str(tag, "partFamily"));
  appurtenance.part_size = BRELO_TRY(attr_str(tag, "partSize"));
  appurtenance.ref_pipe = BRELO_TRY(attr_str(tag, "refPipe"));
  BRELO_TRY(read_items(reader, "Appurtenance", "Center", [&](const xml::Event& center) {
    return read_point_into(reader, center, format, appurtenance.center);
  }));
  return appurtenance;
}

std::expected<void, ParseError> parse_appurtenances(xml::Reader& reader, std::vector<core::Appurtenance>& out,
                                                    PointFormat format) {
  return read_records(reader, "Appurtenances", "Appurtenance", out,
                      [&](const xml::Event& tag) { return parse_appurtenance(reader, tag, format); });
}

// Start and End set their flag only when their text parses as a point, so
// resolve_pressure_pipe_endpoints can still fill a blank end. A later Coords or PntList3D replaces
// the polyline. The loop stops at an end tag of either spelling, whichever one opened the pipe.
// Self-closing children fall to default and are ignored.
std::expected<void, ParseError> parse_pressure_pipe_body(xml::Reader& reader, core::PressurePipe& pipe,
                                                         PointFormat format) {
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Start") {
          if (auto point = BRELO_TRY(read_point(reader, ev, format))) {
            pipe.start = *point;
            pipe.has_start = true;
          }
        } else if (local == "End") {
          if (auto point = BRELO_TRY(read_point(reader, ev, format))) {
            pipe.end = *point;
            pipe.has_end = true;
          }
        } else if (local == "Coords" || local == "PntList3D") {
          const std::string text = BRELO_TRY(read_text(reader, ev.name()));
          pipe.polyline = BRELO_TRY(parse_point_stream(text, format));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (is_pressure_pipe(ev.local_name())) return {};
        break;
      case EventKind::Eof:
        // The short and the long name are one element: errors name the long one.
        return unexpected_eof("PressurePipe");
      default:
        break;
    }
  }
}

// Attributes come from the start tag before the body is read, in the same order as the fields.
std::expected<core::PressurePipe, ParseError> parse_pressure_pipe(xml::Reader& reader, const xml::Event& tag,
                                                                  PointFormat format) {
  core::PressurePipe pipe;
  pipe.name = BRELO_TRY(attr_or_empty(tag, "name"));
  pipe.desc = BRELO_TRY(attr_str(tag, "desc"));
  pipe.ref_start = BRELO_TRY(attr_str(tag, "refStart"));
  pipe.ref_end = BRELO_TRY(attr_str(tag, "refEnd"));
  pipe.diameter = BRELO_TRY(attr_f64(tag, "diameter"));
  pipe.material = BRELO_TRY(attr_str(tag, "material"));
  pipe.pressure_class = BRELO_TRY(attr_str(tag, "pressureClass"));
  pipe.nominal_pressure = BRELO_TRY(attr_f64(tag, "nominalPressure"));
  pipe.length = BRELO_TRY(attr_f64(tag, "length"));
  BRELO_TRY(parse_pressure_pipe_body(reader, pipe, format));
  return pipe;
}

// Written out by hand rather than through read_records, because both the list and its items have
// two accepted names.
std::expected<void, ParseError> parse_pressure_pipes(xml::Reader& reader, std::vector<core::PressurePipe>& out,
                                                     PointFormat format) {
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start:
        if (is_pressure_pipe(ev.local_name())) {
          // Only start-tag pipes become records; self-closing ones are dropped by the default
          // case.
          BRELO_TRY(append_record(out, [&] { return parse_pressure_pipe(reader, ev, format); }));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case EventKind::End:
        // Either list spelling ends the list, whichever one opened it.
        if (is_pressure_pipe_list(ev.local_name())) return {};
        break;
      case EventKind::Eof:
        return unexpected_eof("PressurePipes");
      default:
        break;
    }
  }
}

// Unlike a gravity network, a pressure network reads no flows; children of other names are skipped
// whole.
std::expected<core::PressurePipeNetwork, ParseError> parse_pressure_pipe_network(xml::Reader& reader,
                                                                                const xml::Event& tag,
                                                                                PointFormat format) {
  core::PressurePipeNetwork network;
  network.name = BRELO_TRY(attr_or_empty(tag, "name"));
  network.desc = BRELO_TRY(attr_str(tag, "desc"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Junctions") {
          BRELO_TRY(parse_junctions(reader, network.junctions, format));
        } else if (is_pressure_pipe_list(local)) {
          BRELO_TRY(parse_pressure_pipes(reader, network.pipes, format));
        } else if (local == "Appurtenances") {
          BRELO_TRY(parse_appurtenances(reader, network.appurtenances, format));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (ev.local_name() == "PressurePipeNetwork") {
          // Run at the end tag so that junctions written after a pipe can still be named by it.
          resolve_pressure_pipe_endpoints(network);
          return network;
        }
        break;
      case EventKind::Eof:
        return unexpected_eof("PressurePipeNetwork");
      default:
        break;
    }
  }
}

// ASCII whitespace without vertical tab; any other byte, including non-ASCII, is part of a token.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Names come from the file, so their hash is keyed: chosen names cannot all meet in one bucket.
using CentresByName = std::unordered_map<std::string_view, core::Point3, support::KeyedHash>;

// Centres by name; a later record of a name replaces the earlier one's centre. The keys view
// the records' names, which outlive the map.
template <class Record>
CentresByName centres_by_name(const std::vector<Record>& records) {
  // Sized up front for one entry per record, which duplicate names only reduce.
  CentresByName centres;
  centres.reserve(records.size());
  // insert_or_assign makes the last record of a name win. Trace: two structures named S1 at
  // (1,1,0) and then (5,5,0) leave S1 at (5,5,0). The keys view `r.name`, so `records` must stay
  // unchanged while the map is in use; both resolve functions only read it.
  for (const Record& r : records) centres.insert_or_assign(std::string_view(r.name), r.center);
  return centres;
}

// The centre named by `ref`, when there is one.
const core::Point3* find_centre(const CentresByName& centres,
                                const std::optional<std::string>& ref) {
  // A pipe without that ref, or naming no record, gives no centre and keeps its end as it is.
  if (!ref) return nullptr;
  const auto it = centres.find(*ref);
  return it == centres.end() ? nullptr : &it->second;
}

}  // namespace

// --- Gravity networks ---

std::expected<void, ParseError> parse_pipe_networks(xml::Reader& reader, std::vector<core::PipeNetwork>& out,
                                                    PointFormat format) {
  // One PipeNetwork record per start-tag PipeNetwork child, each resolved before it is appended.
  return read_records(reader, "PipeNetworks", "PipeNetwork", out,
                      [&](const xml::Event& tag) { return parse_pipe_network(reader, tag, format); });
}

std::expected<void, ParseError> parse_pipe_flows(xml::Reader& reader, std::vector<core::PipeFlow>& out) {
  return read_items(
      reader, "PipeFlows", "PipeFlow",
      [&](const xml::Event& tag) -> std::expected<void, ParseError> {
        // The budget is charged before the attributes and body are read, so an exhausted budget
        // stops before any observation is built.
        BRELO_TRY(take_record<core::PipeFlow>());
        core::PipeFlow flow = BRELO_TRY(pipe_flow_attrs(tag));
        BRELO_TRY(parse_pipe_flow_body(reader, flow));
        out.push_back(std::move(flow));
        return {};
      },
      [&](const xml::Event& tag) { return append_record(out, [&] { return pipe_flow_attrs(tag); }); });
}

// Each record holds only the StructFlow's attributes.
std::expected<void, ParseError> parse_struct_flows(xml::Reader& reader, std::vector<core::StructFlow>& out) {
  // The flow is recorded from its tag; its content is read by the list's loop, so a
  // StructFlow nested in another one is recorded too and anything else is skipped.
  return read_tag_records(reader, "StructFlows", "StructFlow", out, struct_flow_attrs);
}

// The five elements that name a structure's kind; any other child of a Struct is not a kind.
bool is_structure_kind(std::string_view local_name) {
  return local_name == "Inlet" || local_name == "Outlet" || local_name == "Manhole" || local_name == "CurbInlet" ||
         local_name == "WaterQualityUnit";
}

std::expected<void, ParseError> record_structure_kind(core::Structure& structure, std::string_view local_name,
                                                      const xml::Event& tag) {
  // The kind always changes, but diameter and material change only when given. Trace: a Manhole
  // with diameter 1.2 followed by an Inlet without diameter leaves kind Inlet and diameter 1.2.
  structure.kind = std::string(local_name);
  if (auto diameter = BRELO_TRY(attr_f64(tag, "diameter"))) structure.diameter = diameter;
  if (auto material = BRELO_TRY(attr_str(tag, "material"))) structure.material = std::move(material);
  return {};
}

// Width and height are read before the kind is checked, so an attribute error in either fails a
// CircPipe too. A CircPipe needs only diameter; the other three need both width and height. An
// unknown name gives no shape.
std::expected<std::optional<core::PipeShape>, ParseError> pipe_shape_from_attrs(std::string_view local_name,
                                                                                const xml::Event& tag) {
  const std::optional<double> width = BRELO_TRY(attr_f64(tag, "width"));
  const std::optional<double> height = BRELO_TRY(attr_f64(tag, "height"));
  if (local_name == "CircPipe") {
    const std::optional<double> diameter = BRELO_TRY(attr_f64(tag, "diameter"));
    if (!diameter) return std::nullopt;
    return core::PipeShape(core::Circular{*diameter});
  }
  if (!width || !height) return std::nullopt;
  if (local_name == "RectPipe") return core::PipeShape(core::Rectangular{*width, *height});
  if (local_name == "EggPipe") return core::PipeShape(core::Egg{*width, *height});
  if (local_name == "EllipticalPipe") return core::PipeShape(core::Elliptical{*width, *height});
  return std::nullopt;
}

// Trace with refStart S1 and refEnd S2: an Invert with refPnt S2 sets the end invert. Inverts
// without a matching refPnt fill by order instead: the first sets the start, and each later one
// sets the end, replacing any earlier end. When refStart and refEnd are equal, a matching refPnt
// always sets the start.
std::expected<void, ParseError> assign_invert(core::Pipe& pipe, const xml::Event& tag) {
  const std::optional<double> elev = BRELO_TRY(attr_f64(tag, "elev"));
  const std::optional<std::string> ref = BRELO_TRY(attr_str(tag, "refPnt"));
  if (ref && pipe.ref_start == ref) {
    pipe.start_invert = elev;
  } else if (ref && pipe.ref_end == ref) {
    pipe.end_invert = elev;
  } else if (pipe.start_invert) {
    pipe.end_invert = elev;
  } else {
    pipe.start_invert = elev;
  }
  return {};
}

// Gravity pipes read no end points of their own, so a found centre always replaces the end and an
// unresolved ref leaves it untouched.
void resolve_pipe_endpoints(core::PipeNetwork& network) {
  const auto centres = centres_by_name(network.structures);
  for (core::Pipe& pipe : network.pipes) {
    if (const core::Point3* c = find_centre(centres, pipe.ref_start)) {
      pipe.start = *c;
      pipe.has_start = true;
    }
    if (const core::Point3* c = find_centre(centres, pipe.ref_end)) {
      pipe.end = *c;
      pipe.has_end = true;
    }
  }
}

// --- Pressure networks ---

std::expected<void, ParseError> parse_pressure_pipe_networks(xml::Reader& reader,
                                                             std::vector<core::PressurePipeNetwork>& out,
                                                             PointFormat format) {
  // One PressurePipeNetwork record per start-tag child of PressurePipeNetworks.
  return read_records(reader, "PressurePipeNetworks", "PressurePipeNetwork", out,
                      [&](const xml::Event& tag) { return parse_pressure_pipe_network(reader, tag, format); });
}

// Splits the text on ASCII whitespace and joins every three tokens, single-spaced, into one group
// for parse_point3_with. A lone sign followed by whitespace that holds a line break is merged with
// the next token. Trace: "1 2 -\n3 4 5 6" gives the groups "1 2 -3" and "4 5 6". "1 - 2 3" keeps
// "-" as a token of its own, giving "1 - 2". Each point goes through append_record.
std::expected<std::vector<core::Point3>, ParseError> parse_point_stream(std::string_view text, PointFormat format) {
  std::vector<core::Point3> points;
  std::string group;
  std::size_t in_group = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && is_ascii_space(text[i])) ++i;
    // Trailing whitespace ends the scan without adding an empty token.
    if (i == n) break;
    const std::size_t start = i;
    while (i < n && !is_ascii_space(text[i])) ++i;
    // Tokens are separated by one space, whatever whitespace stood between them in the text.
    if (in_group > 0) group.push_back(' ');
    const std::string_view token = text.substr(start, i - start);
    group.append(token);
    if (token == "-" || token == "+") {
      // A sign that ends a wrapped line belongs to the number that starts the next one.
      std::size_t next = i;
      bool line_break = false;
      for (; next < n && is_ascii_space(text[next]); ++next) {
        if (text[next] == '\n' || text[next] == '\r') line_break = true;
      }
      // A sign at the very end of the text, or one followed only by spaces and tabs before more
      // text, is not merged.
      if (line_break && next < n) {
        i = next;
        while (i < n && !is_ascii_space(text[i])) ++i;
        group.append(text.substr(next, i - next));
      }
    }
    // A merged sign and number count as a single token toward the three of a point.
    if (++in_group == 3) {
      BRELO_TRY(append_record(points, [&] { return parse_point3_with(group, format); }));
      group.clear();
      in_group = 0;
    }
  }
  // A last group of one or two numbers is dropped.
  return points;
}

// An end with its flag set keeps its own point; only the missing ends are looked up among the
// junction centres.
void resolve_pressure_pipe_endpoints(core::PressurePipeNetwork& network) {
  const auto centres = centres_by_name(network.junctions);
  for (core::PressurePipe& pipe : network.pipes) {
    // An end given by the pipe's own Start or End child is never replaced.
    if (!pipe.has_start) {
      if (const core::Point3* c = find_centre(centres, pipe.ref_start)) {
        pipe.start = *c;
        pipe.has_start = true;
      }
    }
    if (!pipe.has_end) {
      if (const core::Point3* c = find_centre(centres, pipe.ref_end)) {
        pipe.end = *c;
        pipe.has_end = true;
      }
    }
  }
}

}  // namespace brelo::landxml
