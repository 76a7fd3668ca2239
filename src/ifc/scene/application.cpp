#include "ifc/scene/application.hpp"

#include <array>
#include <utility>
#include <variant>

#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace brelo::ifc {

namespace {

std::string_view string_or_empty(const Args& args, std::size_t i) { return lenient_string(args, i).value_or(""); }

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
  const std::string lower = support::ascii_lowered(*text);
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

namespace {

// Runs `visit` on every node of the subtree. Trees from files can be arbitrarily deep, so
// the walk keeps its own stack.
template <class Visit>
void for_each_node(core::IfcNode& root, Visit visit) {
  std::vector<core::IfcNode*> pending{&root};
  while (!pending.empty()) {
    core::IfcNode* node = pending.back();
    pending.pop_back();
    visit(*node);
    for (core::IfcNode& child : node->children) pending.push_back(&child);
  }
}

bool has_category(const core::IfcNode& node) {
  for (const core::IfcProperty& p : node.properties) {
    if (p.property_set == "Revit" && p.name == "Category") return true;
  }
  return false;
}

// The float nearest 1/255: scaling in 32 bits is what the colours are stored in.
constexpr float kByteScale = 1.0f / 255.0f;

void normalize(std::optional<core::Rgba>& color) {
  if (!color) return;
  core::Rgba& c = *color;
  if (!(c[0] > 1.0f || c[1] > 1.0f || c[2] > 1.0f)) return;
  for (std::size_t k = 0; k < 3; ++k) c[k] *= kByteScale;
}

}  // namespace

void surface_proxy_category(core::IfcNode& root, const Ctx& ctx) {
  for_each_node(root, [&](core::IfcNode& node) {
    if (!support::ascii_iequals(node.entity_type, "IfcBuildingElementProxy") || has_category(node)) return;
    const auto e = ctx.entities->find(node.entity_id);
    if (!e) return;
    const std::string_view category = support::trim_ws(lenient_string(Args(*e), 4).value_or(""));
    if (category.empty()) return;
    node.properties.push_back(core::IfcProperty{"Revit", "Category", std::string(category)});
  });
}

void normalize_colors(core::IfcNode& root) {
  for_each_node(root, [](core::IfcNode& node) {
    for (core::IfcGeometry& g : node.geometries) {
      if (auto* mesh = std::get_if<core::Mesh>(&g)) normalize(mesh->color);
      else if (auto* instance = std::get_if<core::Instance>(&g)) normalize(instance->color);
    }
  });
}

void adjust_for_application(AuthoringApp app, std::vector<core::IfcNode>& roots, const Ctx& ctx) {
  for (core::IfcNode& root : roots) {
    if (app == AuthoringApp::Archicad) normalize_colors(root);
    else if (app == AuthoringApp::Revit) surface_proxy_category(root, ctx);
  }
}

}  // namespace brelo::ifc
