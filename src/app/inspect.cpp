#include "app/inspect.hpp"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/load.hpp"
#include "app/paths.hpp"
#include "app/report_ifc.hpp"
#include "app/report_landxml.hpp"
#include "app/report_text.hpp"
#include "app/report_workspace.hpp"

namespace brelo::app {

namespace {

// A parsed model is millions of small allocations; the system takes them back at exit at once,
// far faster than freeing them one by one. So the report's model is kept, still reachable,
// until the process ends (a test that inspects many files keeps each).
void keep_until_exit(ParsedFile&& parsed) {
  static auto* kept = new std::vector<ParsedFile>();
  kept->push_back(std::move(parsed));
}

}  // namespace

int run_inspect(const InspectArgs& args) {
  if (has_extension(args.file, "bwk")) return inspect_bwk(args.file);
  auto parsed = parse_any(args.file);
  if (!parsed) {
    write_stderr(message_line("error: ", parsed.error().message()));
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
  keep_until_exit(std::move(*parsed));
  return 0;
}

}  // namespace brelo::app
