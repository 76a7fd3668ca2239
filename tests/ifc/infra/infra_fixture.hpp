#pragma once
// A parsed IFC4X3 file with the build context of its document, as build_document prepares it
// before the tree: the synthesizers and samplers of alignments read through it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ifc/context/context.hpp"
#include "ifc/context/relations.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc::testing {

struct InfraFixture {
  // With `budget`, everything built takes from it.
  explicit InfraFixture(std::string_view data, double length_factor = 1.0, core::ExpansionBudget* budget = nullptr)
      : f(data, "IFC4X3_ADD2"), bctx((f.ctx.budget = budget, f.ctx)) {
    bctx.length_factor = length_factor;
    bctx.relations = build_relations(*f.file.table);
  }
  Entity entity(std::uint32_t id) const { return *f.file.table->find(id); }

  StepFixture f;
  BuildContext bctx;
};

// "#id=IFCCARTESIANPOINT((x,y));" and an IfcAlignmentHorizontalSegment `id` + 1 with it.
// `rest` is StartDirection to the end: "0.,$,$,10.,$,.LINE.".
inline std::string horizontal_segment(int id, std::string_view start, std::string_view rest) {
  return "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::string(start) + "));\n#" + std::to_string(id + 1) +
         "=IFCALIGNMENTHORIZONTALSEGMENT($,$,#" + std::to_string(id) + "," + std::string(rest) + ");\n";
}

// An IfcAlignmentSegment whose design parameters stand at attribute 7.
inline std::string alignment_segment(int id, int params) {
  return "#" + std::to_string(id) + "=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$,#" + std::to_string(params) + ");\n";
}

inline std::string rel(int id, std::string_view type, int relating, std::string_view related) {
  return "#" + std::to_string(id) + "=" + std::string(type) + "('g',$,$,$,#" + std::to_string(relating) + ",(" +
         std::string(related) + "));\n";
}

}  // namespace brelo::ifc::testing
