#pragma once
// Glass for windows: the panes of the window type's partitioning as translucent rectangles
// in the middle of the lining's depth.
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "ifc/context/context.hpp"

namespace brelo::ifc {

// One Mesh per pane, in pane order, coloured (0.55, 0.75, 0.9, 0.5); empty when the window
// has no usable size, no lining properties on its type or no LiningThickness.
std::vector<core::IfcGeometry> synth_parametric_window_glass(const BuildContext& bctx, const Entity& element,
                                                             const core::Matrix4& node_matrix);

// (XDim, ZDim) of the first IfcBoundingBox item of the element's shape representations that
// has both above 0; a first box without both readable gives nothing.
std::optional<std::pair<double, double>> window_bbox_dims(const BuildContext& bctx, const Entity& element);

// What windows and doors are laid out from: the element's size (OverallWidth and
// OverallHeight when both are above 0, else window_bbox_dims) and the lining properties of
// its type with their LiningThickness.
struct LinedOpening {
  double width = 0.0;
  double height = 0.0;
  Entity lining;
  double lining_thickness = 0.0;
};

// The lining is the first property set of type `lining` (upper case) of the element's types
// among `types` (upper case), in ascending relationship number. None when the size, the
// lining or its thickness is missing.
std::optional<LinedOpening> find_lined_opening(const BuildContext& bctx, const Entity& element,
                                               std::initializer_list<std::string_view> types,
                                               std::string_view lining);

}  // namespace brelo::ifc
