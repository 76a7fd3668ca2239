#include "app/pack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/cpu_limit.hpp"
#include "app/files.hpp"
#include "app/heap_limit.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "core/budget.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/text_encoding.hpp"
#include "support/try.hpp"
#include "support/quote.hpp"
#include "workspace/rules.hpp"
#include "workspace/writer.hpp"
#include "support/siphash.hpp"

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
  BRELO_TRY(check_output(args.out, args.force));

  const std::filesystem::path manifest_path = args.from / "manifest.json";
  const std::string manifest_text = path_text(manifest_path);
  auto manifest_bytes = read_file(manifest_path);
  if (!manifest_bytes) {
    if (manifest_bytes.error() == ENOMEM) return failure("out of memory");
    return failure("reading " + manifest_text + ": " + support::os_error_text(manifest_bytes.error()));
  }
  if (const auto wide = support::wide_encoding(as_text(*manifest_bytes)); !wide.empty()) {
    return failure(support::wide_encoding_refusal(manifest_text, wide));
  }
  auto manifest = workspace::Manifest::from_json(as_text(*manifest_bytes));
  if (!manifest) return failure("parsing " + manifest_text + ": " + manifest.error().text());
  // The manifest is held as parsed from here on; its text, which may be large, is let go.
  const std::uint64_t manifest_size = manifest_bytes->size();
  std::vector<std::uint8_t>().swap(*manifest_bytes);

  auto builder = workspace::BwkBuilder::create();
  builder.compression_level = compression_level(args.compression_level);
  builder.manifest = std::move(*manifest);
  const auto& documents = builder.manifest.documents;
  // As adding each document would: the next id is past every id in the manifest.
  for (const auto& doc : documents) {
    const std::uint32_t next = doc.id == std::numeric_limits<std::uint32_t>::max() ? doc.id : doc.id + 1;
    builder.manifest.next_doc_id = std::max(builder.manifest.next_doc_id, next);
  }

  // What brelo writes, brelo reads back: a manifest that a reader would refuse, or in which
  // validate would find an issue, is refused here, in their words, before a source is looked
  // at. A repeated id would also leave one of its documents with the other's source, as the
  // builder keeps one source per id.
  if (auto ok = builder.check_writable(); !ok) return failure(ok.error().message());
  if (const auto issues = workspace::manifest_issues(builder.manifest); !issues.empty()) {
    return failure(issues.front().message() + " in " + manifest_text);
  }

  // The input is what the folder's manifest names: the manifest and its sources.
  std::uint64_t input_bytes = manifest_size;
  for (const auto& doc : documents) {
    input_bytes = core::plus(input_bytes, file_bytes_or_zero(args.from / doc.source_filename));
  }
  meter_pack_input(input_bytes);
  meter_pack_cpu(input_bytes, args.compression_level);

  write_stdout("Packing " + from_text + " → " + out_text + " (" + std::to_string(documents.size()) +
               " document(s))\n");

  // Documents that name one file share its entry: it is kept under the first of them and
  // written once. Each source stays in its file, looked at here and compressed from it one slice
  // at a time when the workspace is written. The names view the manifest, which the builder
  // keeps unchanged.
  std::unordered_map<std::string_view, std::uint64_t, support::KeyedHash> sizes;
  sizes.reserve(documents.size());
  for (const auto& doc : documents) {
    auto known = sizes.find(doc.source_filename);
    if (known == sizes.end()) {
      std::filesystem::path source_path = args.from / doc.source_filename;
      const auto size = regular_source_size(source_path, args.source_size_limit);
      if (!size) return failure(source_fault_text(path_text(source_path), size.error()));
      known = sizes.emplace(doc.source_filename, *size).first;
      builder.source_files.insert_or_assign(doc.id, workspace::SourceFile{std::move(source_path), *size});
    }
    write_stdout("  " + support::escaped(doc.source_filename) + "  (" + support::human_size(known->second) + ")\n");
  }

  return write_workspace(std::move(builder), args.out, args.force);
}

int run_pack(const PackArgs& args) {
  return exit_status(pack_bwk(args));
}

}  // namespace brelo::app
