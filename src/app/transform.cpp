#include "app/transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"
#include "support/try.hpp"
#include "workspace/reader.hpp"
#include "workspace/writer.hpp"
#include "support/siphash.hpp"

namespace brelo::app {

namespace {

std::string value_line(std::string_view label, double before, double after, int decimals) {
  return std::string(label) + support::pad_left(support::fixed(before, decimals), 9) + " → " +
         support::pad_left(support::fixed(after, decimals), 9) + '\n';
}

}  // namespace

Outcome transform_bwk(const TransformArgs& args) {
  const std::string file_text = path_text(args.file);
  if (!has_extension(args.file, "bwk")) {
    return failure("transform only operates on .bwk files (got " + file_text + ")");
  }
  if (!args.yaw && !args.scale && !args.offset_n && !args.offset_e && !args.offset_up) {
    return failure(
        "no transform flags provided (try --yaw / --scale / --offset-n / --offset-e / --offset-up)");
  }
  // A NaN or an infinity cannot be written to the manifest, and a rewritten workspace holding
  // one would not open again: refuse it before anything is read.
  const std::array<std::pair<std::string_view, const std::optional<double>*>, 5> options{{
      {"--yaw", &args.yaw},
      {"--scale", &args.scale},
      {"--offset-n", &args.offset_n},
      {"--offset-e", &args.offset_e},
      {"--offset-up", &args.offset_up},
  }};
  for (const auto& [name, value] : options) {
    if (*value && !std::isfinite(**value)) {
      return failure(std::string(name) + " must be a finite number (got " +
                     support::display_f64(**value) + ")");
    }
  }

  // An output of its own is replaced without leave, as the input itself is.
  if (args.out) BRELO_TRY(check_output(*args.out, true));

  // The input stays open until the new workspace is written: its sources are copied from it,
  // one at a time. A rename puts the new one in place, and the open input is read to the end.
  auto archive = open_workspace(args.file);
  if (!archive) return failure(std::move(archive).error());
  // The sources travel by id: a repeated id would give one document the other's content.
  if (const auto id = first_repeated_id(archive->manifest)) {
    return failure("duplicate document id " + std::to_string(*id) + " in " + file_text);
  }
  // Every source is read whole, under the readers' bounds and checksums, before anything is
  // written, one slice at a time. Documents that name one entry share it: it is read once, kept
  // under the first of them, and written once.
  std::vector<std::pair<std::uint32_t, workspace::SourceEntry>> entries;
  {
    std::unordered_set<std::string_view, support::KeyedHash> read;
    read.reserve(archive->manifest.documents.size());
    for (const auto& doc : archive->manifest.documents) {
      if (!read.insert(doc.source_filename).second) continue;
      const auto size = archive->document_size(doc);
      if (!size) return failure(size.error().message());
      const auto index = archive->archive.find(doc.source_filename);
      if (!index) return failure(workspace::BwkError(workspace::BwkError::DanglingSource{doc.source_filename}).message());
      entries.emplace_back(doc.id, workspace::SourceEntry{&archive->archive, *index, *size});
    }
  }
  auto builder = workspace::BwkBuilder::from_parts(std::move(archive->manifest), {});
  for (const auto& [id, entry] : entries) builder.source_entries.insert_or_assign(id, entry);

  auto& documents = builder.manifest.documents;
  auto doc = std::ranges::find(documents, args.id, &workspace::DocumentEntry::id);
  if (doc == documents.end()) {
    return failure("no document with id " + std::to_string(args.id) + " in " + file_text);
  }

  const workspace::DocumentEntry before = *doc;
  if (args.yaw) doc->manual_yaw_deg = *args.yaw;
  if (args.scale) doc->manual_scale = *args.scale;
  if (args.offset_n) doc->manual_offset_n = *args.offset_n;
  if (args.offset_e) doc->manual_offset_e = *args.offset_e;
  if (args.offset_up) doc->manual_offset_up = *args.offset_up;

  std::string report =
      "Transformed doc " + std::to_string(args.id) + " (" + support::escaped(doc->display_name) + "):\n";
  report += value_line("  yaw°:    ", before.manual_yaw_deg, doc->manual_yaw_deg, 3);
  report += value_line("  scale:   ", before.manual_scale, doc->manual_scale, 4);
  report += value_line("  Δ N (m): ", before.manual_offset_n, doc->manual_offset_n, 3);
  report += value_line("  Δ E (m): ", before.manual_offset_e, doc->manual_offset_e, 3);
  report += value_line("  Δ Up (m):", before.manual_offset_up, doc->manual_offset_up, 3);
  write_stdout(report);
  BRELO_TRY(check_report_delivered());

  const std::filesystem::path& target = args.out ? *args.out : args.file;
  if (auto written = std::move(builder).write_file(target); !written) {
    return failure(written.error().message());
  }
  report_done([&] { return "Wrote " + path_text(target) + '\n'; });
  return {};
}

int run_transform(const TransformArgs& args) {
  return exit_status(transform_bwk(args));
}

}  // namespace brelo::app
