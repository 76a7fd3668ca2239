#include "app/pack.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/files.hpp"
#include "app/heap_limit.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/try.hpp"
#include "support/quote.hpp"
#include "workspace/writer.hpp"

namespace brelo::app {

namespace {

bool is_directory_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Outcome pack_bwk(const PackArgs& args) {
  const std::string from_text = path_text(args.from);
  const std::string out_text = path_text(args.out);
  if (!is_directory_followed(args.from)) return failure(from_text + " is not a directory");
  // Not following a link: a dangling one still names a file that would be replaced.
  if (!args.force && path_is_taken(args.out)) return failure(already_exists_message(args.out));

  const std::filesystem::path manifest_path = args.from / "manifest.json";
  const std::string manifest_text = path_text(manifest_path);
  const auto manifest_bytes = read_file(manifest_path);
  if (!manifest_bytes) {
    return failure("reading " + manifest_text + ": " + support::os_error_text(manifest_bytes.error()));
  }
  auto manifest = workspace::Manifest::from_json(as_text(*manifest_bytes));
  if (!manifest) return failure("parsing " + manifest_text + ": " + manifest.error().text());
  // The builder keeps one source per id: a repeated id would leave one of the documents with
  // the other's content.
  if (const auto id = first_repeated_id(*manifest)) {
    return failure("duplicate document id " + std::to_string(*id) + " in " + manifest_text);
  }

  // The input is what the folder's manifest names: the manifest and its sources.
  std::uint64_t input_bytes = manifest_bytes->size();
  for (const auto& doc : manifest->documents) {
    if (!is_safe_stored_name(doc.source_filename)) continue;
    const std::uint64_t bytes = file_bytes_or_zero(args.from / doc.source_filename);
    input_bytes = bytes > UINT64_MAX - input_bytes ? UINT64_MAX : input_bytes + bytes;
  }
  meter_pack_input(input_bytes);

  auto builder = workspace::BwkBuilder::create();
  builder.compression_level = compression_level(args.compression_level);
  builder.manifest = std::move(*manifest);
  const std::vector<workspace::DocumentEntry> documents = builder.manifest.documents;

  write_stdout("Packing " + from_text + " → " + out_text + " (" + std::to_string(documents.size()) +
               " document(s))\n");

  for (const auto& doc : documents) {
    if (!is_safe_stored_name(doc.source_filename)) {
      return failure("manifest references unsafe source path " + support::quoted(doc.source_filename));
    }
    const std::filesystem::path source_path = args.from / doc.source_filename;
    auto bytes = read_file(source_path);
    if (!bytes) {
      return failure("reading " + path_text(source_path) + ": " + support::os_error_text(bytes.error()));
    }
    write_stdout("  " + doc.source_filename + "  (" + support::human_size(bytes->size()) + ")\n");
    builder.add_document(doc, std::move(*bytes));
  }

  return write_workspace(std::move(builder), args.out, args.force);
}

int run_pack(const PackArgs& args) {
  keep_running_without_reader();
  return exit_status(pack_bwk(args));
}

}  // namespace brelo::app
