#include "app/inspect.hpp"

#include <type_traits>
#include <variant>

#include "app/load.hpp"
#include "app/paths.hpp"
#include "app/report_ifc.hpp"
#include "app/report_landxml.hpp"
#include "app/report_text.hpp"
#include "app/report_workspace.hpp"

namespace brelo::app {

int run_inspect(const InspectArgs& args) {
  if (has_extension(args.file, "bwk")) return inspect_bwk(args.file);
  const auto parsed = parse_any(args.file);
  if (!parsed) {
    write_stderr("error: " + parsed.error().message() + '\n');
    return 1;
  }
  std::visit(
      [&](const auto& file) {
        if constexpr (std::is_same_v<std::decay_t<decltype(file)>, ParsedFile::Ifc>) {
          print_ifc_report(args.file, file.document);
        } else {
          print_landxml_report(args.file, file.document);
        }
      },
      parsed->kind);
  return 0;
}

}  // namespace brelo::app
