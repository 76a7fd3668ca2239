#include "app/pack.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "app/placing.hpp"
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

// The staging folders in `dir` whose extract is at work: each holds its lock for as long as it
// is there, which a shared lock that cannot be had tells, without waiting. A folder that cannot
// be listed tells nothing; its files are still checked one by one.
std::vector<std::string> extracts_at_work(int dir) {
  std::vector<std::string> found;
  int copy;
  do {
    copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return found;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return found;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (is_staging_name(entry->d_name) && staging_in_use(::dirfd(listing), entry->d_name)) {
      found.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  std::ranges::sort(found);
  return found;
}

// "{from} is being extracted into by another brelo ({staging}); wait for it, then pack again".
std::string in_use_message(const std::filesystem::path& from, const std::vector<std::string>& in_use) {
  if (in_use.size() == 1) {
    return path_text(from) + " is being extracted into by another brelo (" + listed_paths(from, in_use) +
           "); wait for it, then pack again";
  }
  return path_text(from) + " is being extracted into by other brelo processes (" + listed_paths(from, in_use) +
         "); wait for them, then pack again";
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

  // The folder is held as extract holds the folder it fills: an extract looks at its folder
  // under the folder's exclusive lock, and this shared one is kept until the workspace is
  // written, so that an extract into this folder waits for the pack to end before it moves a
  // file. One already at work, which holds the lock of its staging folder, refuses the pack:
  // its files arrive one by one and the folder would be packed half old, half new.
  // A folder that cannot be opened (one the user may enter but not list) or locked (a file
  // system without locks) is packed all the same, its files checked one by one.
  int raw_from;
  do {
    raw_from = ::open(args.from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw_from < 0 && errno == EINTR);
  const Fd from(raw_from);
  if (from.get() >= 0) {
    while (::flock(from.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
    if (const auto in_use = extracts_at_work(from.get()); !in_use.empty()) {
      return failure(in_use_message(args.from, in_use));
    }
  }

  const std::filesystem::path manifest_path = args.from / "manifest.json";
  const std::string manifest_text = path_text(manifest_path);
  struct stat manifest_stat {};
  auto manifest_bytes = read_file(manifest_path, &manifest_stat);
  if (!manifest_bytes) {
    if (manifest_bytes.error() == ENOMEM) return failure("out of memory");
    return failure("reading " + manifest_text + ": " + support::os_error_text(manifest_bytes.error()));
  }
  if (const auto wide = support::wide_encoding(as_text(*manifest_bytes)); !wide.empty()) {
    return failure(support::wide_encoding_refusal(manifest_text, wide));
  }
  auto manifest = workspace::Manifest::from_json(as_text(*manifest_bytes));
  if (!manifest) return failure("parsing " + manifest_text + ": " + manifest.error().text());
  // The manifest is held as parsed from here on; its text, which may be large, is let go, once
  // what it was is noted: the workspace is put in place only if the folder still holds it. A
  // manifest that is no file of that length (a pipe, a file of /proc) cannot be looked at again.
  const std::uint64_t manifest_size = manifest_bytes->size();
  auto builder = workspace::BwkBuilder::create();
  if (S_ISREG(manifest_stat.st_mode) && manifest_stat.st_size != 0) {
    if (static_cast<std::uint64_t>(manifest_stat.st_size) != manifest_size) {
      return failure("i/o error: " + manifest_text + " changed while it was read");
    }
    builder.read_files.push_back(
        workspace::ReadFile{manifest_path, workspace::read_state(manifest_stat, *manifest_bytes)});
  }
  std::vector<std::uint8_t>().swap(*manifest_bytes);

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
      auto taken = take_source(source_path, args.source_size_limit);
      if (!taken) return failure(source_fault_text(path_text(source_path), taken.error()));
      known = sizes.emplace(doc.source_filename, taken->size).first;
      add_source(builder, doc.id, std::move(source_path), std::move(*taken));
    }
    write_stdout("  " + support::escaped(doc.source_filename) + "  (" + support::human_size(known->second) + ")\n");
  }

  return write_workspace(std::move(builder), args.out, args.force);
}

int run_pack(const PackArgs& args) {
  return exit_status(pack_bwk(args));
}

}  // namespace brelo::app
