#include "app/convert.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/bundle.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "workspace/writer.hpp"

namespace brelo::app {

namespace {

using workspace::SourceKind;

std::optional<SourceKind> kind_from_extension(const std::filesystem::path& path) {
  if (has_extension(path, "xml") || has_extension(path, "landxml")) return SourceKind::LandXml;
  if (has_extension(path, "json") || has_extension(path, "geojson")) return SourceKind::GeoJson;
  if (has_extension(path, "ifc") || has_extension(path, "ifcx")) return SourceKind::Ifc;
  return std::nullopt;
}


}  // namespace

Outcome convert_to_bwk(const ConvertArgs& args) {
  const std::string out_text = path_text(args.out);
  BRELO_TRY(check_output(args.out, args.force));

  // Each input is an entry of its own: past what the archive holds, nothing is looked at.
  if (auto ok = workspace::check_entry_count(args.inputs.size()); !ok) return failure(ok.error().message());

  auto builder = workspace::BwkBuilder::create();
  builder.compression_level = compression_level(args.compression_level);

  write_stdout("Converting " + std::to_string(args.inputs.size()) + " source(s) → " + out_text + '\n');

  std::optional<std::uint32_t> first_id;
  for (const auto& input : args.inputs) {
    const std::string input_text = path_text(input);
    const auto kind = kind_from_extension(input);
    if (!kind) {
      return failure("unrecognised file extension on " + input_text +
                     " (need .xml / .geojson / .ifc / .ifcx)");
    }
    // A source is compressed straight from its file while the archive is written; only a
    // regular file is taken, so that its length is known and nothing blocks or runs on.
    auto taken = take_source(input, args.source_size_limit);
    if (!taken) return failure(source_fault_text(input_text, taken.error()));
    const std::uint64_t size = taken->size;

    const auto stem = path_stem(input);
    const std::string display_name =
        stem && !support::check_utf8(*stem) ? std::string(*stem) : std::string("source");
    const std::uint32_t id = builder.manifest.next_doc_id;

    workspace::DocumentEntry entry;
    entry.id = id;
    entry.source_filename = workspace::BwkBuilder::default_source_filename(id, display_name, *kind);
    entry.original_path = support::lossy_utf8(input.native());
    entry.display_name = display_name;
    entry.kind = *kind;
    if (first_id) {
      entry.crs_status = workspace::CrsStatusRecord::Match{};
    } else {
      entry.crs_status = workspace::CrsStatusRecord::Reference{};
    }

    write_stdout("  + [" + std::to_string(id) + "] " + input_text + "  (" +
                 std::string(workspace::source_kind_name(*kind)) + ", " +
                 support::human_size(size) + ")\n");
    // The id is the next one, past every document's: the document is appended, with no search
    // for another of its id (a search per input would grow with the square of their number).
    builder.manifest.documents.push_back(std::move(entry));
    builder.manifest.next_doc_id = id + 1;
    add_source(builder, id, input, std::move(*taken));
    if (!first_id) first_id = id;
  }
  builder.manifest.reference_doc_id = first_id;

  return write_workspace(std::move(builder), args.out, args.force);
}

int run_convert(const ConvertArgs& args) {
  return exit_status(convert_to_bwk(args));
}

}  // namespace brelo::app
