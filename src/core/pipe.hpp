#pragma once
// Gravity and pressure pipe networks.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

struct Structure {
  // The key by which pipes name their ends.
  std::string name;
  std::optional<std::string> desc;
  Point3 center;
  std::optional<double> elev_ref_pt;
  std::optional<double> elev_sump;
  // Local name of the last structure-kind child: Inlet, Outlet, Manhole, CurbInlet or
  // WaterQualityUnit.
  std::optional<std::string> kind;
  std::optional<double> diameter;
  std::optional<std::string> material;

  bool operator==(const Structure&) const = default;
};

// Alternatives of PipeShape; every dimension is a length.
struct Circular {
  double diameter = 0.0;

  bool operator==(const Circular&) const = default;
};

struct Rectangular {
  double width = 0.0;
  double height = 0.0;

  bool operator==(const Rectangular&) const = default;
};

struct Egg {
  double width = 0.0;
  double height = 0.0;

  bool operator==(const Egg&) const = default;
};

struct Elliptical {
  double width = 0.0;
  double height = 0.0;

  bool operator==(const Elliptical&) const = default;
};

using PipeShape = std::variant<Circular, Rectangular, Egg, Elliptical>;

struct Pipe {
  std::string name;
  std::optional<std::string> desc;
  // Structure names; the ends take those structures' centres once the network is read.
  std::optional<std::string> ref_start;
  std::optional<std::string> ref_end;
  Point3 start;
  Point3 end;
  bool has_start = false;
  bool has_end = false;
  std::optional<double> start_invert;
  std::optional<double> end_invert;
  // A ratio: never scaled.
  std::optional<double> slope;
  std::optional<double> length;
  std::optional<PipeShape> shape;
  std::optional<std::string> material;

  bool operator==(const Pipe&) const = default;
};

struct StructFlow {
  std::optional<std::string> struct_ref;
  std::optional<std::string> desc;
  std::optional<double> flow_rate;
  std::optional<double> h_gl;
  std::optional<double> e_gl;
  std::optional<double> minor_loss;
  std::optional<double> return_period;

  bool operator==(const StructFlow&) const = default;
};

struct HecObservation {
  std::optional<std::string> ref_pnt;
  std::optional<std::string> desc;
  std::optional<double> station;
  std::optional<double> elevation;

  bool operator==(const HecObservation&) const = default;
};

struct PipeFlow {
  std::optional<std::string> pipe_ref;
  std::optional<double> flow_rate;
  std::optional<double> velocity;
  std::optional<double> capacity_flow;
  std::optional<double> depth_flow;
  std::optional<double> friction_loss;
  std::vector<HecObservation> hec_observations;
  std::optional<std::string> desc;

  bool operator==(const PipeFlow&) const = default;
};

struct PipeNetwork {
  std::string name;
  std::optional<std::string> desc;
  std::vector<Structure> structures;
  std::vector<Pipe> pipes;
  std::vector<StructFlow> struct_flows;
  std::vector<PipeFlow> pipe_flows;

  bool operator==(const PipeNetwork&) const = default;
};

struct Junction {
  // The key by which pressure pipes name their ends.
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> part_family;
  std::optional<std::string> part_size;
  std::optional<std::string> ref_surface;
  Point3 center;

  bool operator==(const Junction&) const = default;
};

struct Appurtenance {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> appurtenance_type;
  std::optional<std::string> part_family;
  std::optional<std::string> part_size;
  std::optional<std::string> ref_pipe;
  Point3 center;

  bool operator==(const Appurtenance&) const = default;
};

struct PressurePipe {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> ref_start;
  std::optional<std::string> ref_end;
  Point3 start;
  Point3 end;
  bool has_start = false;
  bool has_end = false;
  std::vector<Point3> polyline;
  std::optional<double> diameter;
  std::optional<double> length;
  std::optional<std::string> material;
  std::optional<std::string> pressure_class;
  // A pressure: never scaled.
  std::optional<double> nominal_pressure;

  bool operator==(const PressurePipe&) const = default;
};

struct PressurePipeNetwork {
  std::string name;
  std::optional<std::string> desc;
  std::vector<Junction> junctions;
  std::vector<PressurePipe> pipes;
  std::vector<Appurtenance> appurtenances;

  bool operator==(const PressurePipeNetwork&) const = default;
};

// Multiply every coordinate, elevation, diameter, length and hydraulic head of the network;
// slopes, flow rates, velocities, capacities, return periods and pressures stay as read.
void scale_linear_in_place(PipeNetwork& network, double factor);
void scale_linear_in_place(PressurePipeNetwork& network, double factor);

}  // namespace brelo::core
