#include "app/validate.hpp"

#include <string>

#include "app/bundle.hpp"
#include "app/load.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"

namespace brelo::app {

namespace {

int sound(const std::string& shown) {
  write_stdout(shown + ": OK\n");
  return 0;
}

int unsound(const std::string& shown, const std::string& reason) {
  write_stderr(message_line(shown + ": ", reason));
  return 1;
}

// Opening checks the mimetype, the manifest and its version; the structural check then compares
// the manifest with itself and with the ZIP directory. No source is read.
int validate_workspace(const std::filesystem::path& path, const std::string& shown) {
  const auto archive = open_workspace(path);
  if (!archive) return unsound(shown, archive.error());
  const auto issues = archive->validate_structure();
  if (issues.empty()) return sound(shown);
  std::string lines;
  for (const auto& issue : issues) lines += message_line("  - ", issue.message());
  write_stderr(lines);
  return unsound(shown, std::to_string(issues.size()) + " validation issue(s)");
}

}  // namespace

int run_validate(const ValidateArgs& args) {
  const std::string shown = path_text(args.file);
  if (has_extension(args.file, "bwk")) return validate_workspace(args.file, shown);
  const auto parsed = parse_any(args.file);
  if (!parsed) return unsound(shown, parsed.error().message());
  return sound(shown);
}

}  // namespace brelo::app
