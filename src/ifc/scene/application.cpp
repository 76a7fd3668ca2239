#include "ifc/scene/application.hpp"

#include <array>
#include <utility>

#include "ifc/step/access.hpp"
#include "support/white_space.hpp"

namespace brelo::ifc {

namespace {

std::string_view string_or_empty(const Args& args, std::size_t i) {
  const auto v = args.opt_string(i);
  return v && *v ? **v : std::string_view();
}

bool blank(std::string_view text) { return support::trim_ws(text).empty(); }

}  // namespace

std::optional<std::string> source_application(const EntityTable& table, const StepHeader& header) {
  std::string application;
  for (const std::uint32_t id : table.ids_of("IFCAPPLICATION")) {
    const Args args(*table.find(id));
    const std::string_view full_name = string_or_empty(args, 2);
    const std::string_view identifier = string_or_empty(args, 3);
    const std::string_view version = string_or_empty(args, 1);
    if (!full_name.empty()) {
      application = std::string(full_name);
      if (!version.empty()) application += " " + std::string(version);
      break;
    }
    if (!identifier.empty()) {
      application = std::string(identifier);
      break;
    }
  }
  if (!blank(application)) return application;
  const ValueList file_name = table.values().list(header.file_name);
  if (file_name.size() >= 6) {
    const Value v = file_name[5].unwrapped();
    if (v.kind() == ValueKind::String && !blank(v.text())) return std::string(v.text());
  }
  return std::nullopt;
}

AuthoringApp classify_application(const std::optional<std::string>& text) {
  if (!text) return AuthoringApp::Other;
  std::string lower = *text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, AuthoringApp>, 20> kFamilies = {{
      {"civil 3d", AuthoringApp::Civil3d},       {"civil3d", AuthoringApp::Civil3d},
      {"revit", AuthoringApp::Revit},            {"archicad", AuthoringApp::Archicad},
      {"graphisoft", AuthoringApp::Archicad},    {"allplan", AuthoringApp::Allplan},
      {"nemetschek", AuthoringApp::Allplan},     {"tekla", AuthoringApp::Tekla},
      {"microstation", AuthoringApp::Bentley},   {"openbuildings", AuthoringApp::Bentley},
      {"aecosim", AuthoringApp::Bentley},        {"bentley", AuthoringApp::Bentley},
      {"ifcopenshell", AuthoringApp::IfcOpenShell}, {"ifcjson", AuthoringApp::IfcOpenShell},
      {"blenderbim", AuthoringApp::IfcOpenShell}, {"rhino", AuthoringApp::Rhino},
      {"grasshopper", AuthoringApp::Rhino},      {"vasari", AuthoringApp::Rhino},
      {"express data manager", AuthoringApp::Edm}, {"edm", AuthoringApp::Edm},
  }};
  for (const auto& [needle, app] : kFamilies) {
    if (lower.find(needle) != std::string::npos) return app;
  }
  return AuthoringApp::Other;
}

}  // namespace brelo::ifc
