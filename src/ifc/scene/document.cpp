#include "ifc/scene/document.hpp"

#include "ifc/scene/application.hpp"

namespace brelo::ifc {

core::IfcDocument build_document(const StepFile& file) {
  const EntityTable& table = *file.table;
  core::IfcDocument doc;
  doc.schema = schema_text(table, file.header);
  doc.units.linear_unit = core::LinearUnit::Meter;
  doc.units.angular_unit = core::AngularUnit::Radians;
  doc.source_application = source_application(table, file.header);
  return doc;
}

}  // namespace brelo::ifc
