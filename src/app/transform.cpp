#include "app/transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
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
  auto archive = open_workspace(args.file, true);
  if (!archive) return failure(std::move(archive).error());
  // The sources travel by id: a repeated id would give one document the other's content.
  if (const auto id = first_repeated_id(archive->manifest)) {
    return failure("duplicate document id " + std::to_string(*id) + " in " + file_text);
  }
  auto builder = workspace::BwkBuilder::from_parts(std::move(archive->manifest), {});
  const auto& documents = builder.manifest.documents;

  // Documents that name one entry share it: it is kept under the first of them, and read and
  // written once. What the new workspace cannot hold is known from the manifest and the sizes
  // the entries declare, and refused before any is read (the change to come adds a few digits
  // at most, checked again before the write).
  std::vector<std::pair<const workspace::DocumentEntry*, std::optional<std::size_t>>> entries;
  {
    std::unordered_set<std::string_view, support::KeyedHash> named;
    named.reserve(documents.size());
    for (const auto& each : documents) {
      if (!named.insert(each.source_filename).second) continue;
      const auto index = archive->archive.find(each.source_filename);
      const std::uint64_t declared = index ? archive->archive.entry(*index).uncompressed_size : 0;
      builder.source_entries.insert_or_assign(each.id, workspace::SourceEntry{&archive->archive, index.value_or(0), declared});
      entries.emplace_back(&each, index);
    }
  }
  if (auto ok = builder.check_writable(); !ok) return failure(ok.error().message());

  // Every source is read whole, under the readers' bounds and checksums, before anything is
  // written, one slice at a time; its entry is then written at the size it was found to have.
  for (const auto& [each, index] : entries) {
    const auto size = archive->document_size(*each);
    if (!size) return failure(size.error().message());
    if (!index) return failure(workspace::BwkError(workspace::BwkError::DanglingSource{each->source_filename}).message());
    builder.source_entries.insert_or_assign(each->id, workspace::SourceEntry{&archive->archive, *index, *size});
  }

  auto doc = std::ranges::find(builder.manifest.documents, args.id, &workspace::DocumentEntry::id);
  if (doc == builder.manifest.documents.end()) {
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
  return check_report_delivered_after([&] { return path_text(target) + " was written"; });
}

int run_transform(const TransformArgs& args) {
  return exit_status(transform_bwk(args));
}

}  // namespace brelo::app
