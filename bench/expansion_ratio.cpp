// Prints what each IFC or IFCX file's document takes from its expansion budget, against the
// file's size, to choose the budget's figures from real files:
//   expansion_ratio FILE...
// One line per file: bytes of the file, bytes and boolean pieces taken, bytes over file bytes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/budget.hpp"
#include "ifc/ifcx/reader.hpp"
#include "ifc/scene/document.hpp"
#include "ifc/step/file.hpp"

int main(int argc, char** argv) {
  using namespace brelo;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without limits: the budget only counts.
    core::ExpansionBudget budget;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && (text[first] == '{' || text[first] == '[');
    bool ok = false;
    if (json) {
      ok = ifc::parse_ifcx(text, budget).has_value();
    } else if (auto file = ifc::parse_step(text)) {
      ok = ifc::build_document(*file, budget).has_value();
    }
    if (!ok) status = 1;
    std::printf("%12zu %14llu %12llu %10.2f %s%s\n", text.size(), static_cast<unsigned long long>(budget.bytes_used()),
                static_cast<unsigned long long>(budget.work_used()),
                text.empty() ? 0.0 : static_cast<double>(budget.bytes_used()) / static_cast<double>(text.size()),
                argv[i], ok ? "" : " (not read)");
  }
  return status;
}
