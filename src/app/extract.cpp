#include "app/extract.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/quote.hpp"
#include "workspace/reader.hpp"
#include "zip/byte_source.hpp"

namespace brelo::app {

namespace {

// An open descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Anything in the directory, or a failure to read an entry, makes it not empty: only a
// listing that ends cleanly with nothing but "." and ".." proves it empty.
std::expected<bool, int> directory_is_empty(const std::filesystem::path& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return std::unexpected(errno);
  bool empty = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) empty = false;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  return empty;
}

// The directory `name` inside `dir`, made when missing. A symbolic link is never followed
// (ELOOP), so nothing the workspace names can be written outside the extraction directory.
std::expected<Fd, int> open_subdirectory(int dir, const std::string& name) {
  for (;;) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    if (errno == EINTR) continue;
    if (errno != ENOENT) return std::unexpected(errno);
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
  }
}

// Where a stored name lands: the directory that holds it, and its final component (empty when
// the name ends as a directory would, in "/" or ".").
struct Placement {
  Fd parent;
  std::string leaf;
};

// Makes every directory of a safe stored name below `out`, one component at a time.
std::expected<Placement, int> place(int out, std::string_view stored) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t slash = stored.find('/', start);
    if (slash == std::string_view::npos) slash = stored.size();
    const std::string_view part = stored.substr(start, slash - start);
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = slash + 1;
  }
  const bool names_a_file = !components.empty() && !stored.ends_with('/') &&
                            !stored.ends_with("/.") && stored != ".";
  std::string leaf;
  if (names_a_file) {
    leaf = std::move(components.back());
    components.pop_back();
  }
  Fd parent(::dup(out));
  if (parent.get() < 0) return std::unexpected(errno);
  for (const auto& component : components) {
    auto next = open_subdirectory(parent.get(), component);
    if (!next) return std::unexpected(next.error());
    parent = std::move(*next);
  }
  return Placement{std::move(parent), std::move(leaf)};
}

// Creates or truncates `name` inside `dir` and writes `bytes`, never through a link.
std::expected<void, int> write_file_at(int dir, const std::string& name,
                                       std::span<const std::uint8_t> bytes) {
  if (name.empty()) return std::unexpected(EISDIR);
  int raw;
  do {
    raw = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(errno);
  Fd fd(raw);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string os_text(int code) { return support::os_error_text(code); }

}  // namespace

Outcome extract_bwk(const ExtractArgs& args) {
  const std::string file_text = path_text(args.file);
  const std::string out_text = path_text(args.out);
  if (!has_extension(args.file, "bwk")) {
    return failure("extract only operates on .bwk files (got " + support::quoted(file_text) + ")");
  }

  struct stat out_stat {};
  const bool create_out = ::stat(args.out.c_str(), &out_stat) != 0;
  if (!create_out) {
    if (!S_ISDIR(out_stat.st_mode)) return failure(out_text + " exists but is not a directory");
    const auto empty = directory_is_empty(args.out);
    if (!empty) return failure(os_text(empty.error()));
    if (!*empty && !args.force) return failure(out_text + " is not empty; pass --force to overwrite");
  }

  auto source = zip::ByteSource::open_file(args.file);
  if (!source) return failure(source.error().message());
  auto archive = workspace::BwkArchive::open(std::move(*source));
  if (!archive) return failure(archive.error().message());
  const auto& documents = archive->manifest.documents;

  write_stdout("Extracting " + file_text + " → " + out_text + " (" +
               std::to_string(documents.size()) + " document(s))\n");

  // Everything that can be known without writing is checked before the first write, so that
  // a workspace that cannot be extracted whole leaves no half-extracted directory behind.
  for (const auto& doc : documents) {
    if (!is_safe_stored_name(doc.source_filename)) {
      return failure("manifest contains unsafe source path " + support::quoted(doc.source_filename));
    }
    if (auto ok = check_document_source(*archive, doc); !ok) return failure(ok.error().message());
  }

  if (create_out) {
    std::error_code ec;
    std::filesystem::create_directories(args.out, ec);
    if (ec) return failure(os_text(ec.value()));
  }
  // `out` itself is followed when it is a link: the user named it.
  int raw_out;
  do {
    raw_out = ::open(args.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw_out < 0 && errno == EINTR);
  if (raw_out < 0) return failure(os_text(errno));
  const Fd out(raw_out);

  const std::string manifest = archive->manifest.to_json_pretty();
  const std::span<const std::uint8_t> manifest_bytes(
      reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  if (auto ok = write_file_at(out.get(), "manifest.json", manifest_bytes); !ok) {
    return failure(os_text(ok.error()));
  }
  write_stdout("  manifest.json  (" + support::human_size(manifest.size()) + ")\n");

  for (const auto& doc : documents) {
    auto placement = place(out.get(), doc.source_filename);
    if (!placement) return failure(os_text(placement.error()));
    // Read from the document's own entry, so that documents sharing an id keep their contents.
    const auto bytes = read_document_source(*archive, doc);
    if (!bytes) return failure(bytes.error().message());
    if (auto ok = write_file_at(placement->parent.get(), placement->leaf, *bytes); !ok) {
      return failure(os_text(ok.error()));
    }
    write_stdout("  " + doc.source_filename + "  (" + support::human_size(bytes->size()) + ")\n");
  }
  write_stdout("Done.\n");
  return {};
}

int run_extract(const ExtractArgs& args) { return exit_status(extract_bwk(args)); }

}  // namespace brelo::app
