#include "workspace/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include <zlib.h>

#include "support/forced_exit.hpp"
#include "support/os_error.hpp"
#include "support/quote.hpp"
#include "support/random_name.hpp"
#include "support/rename.hpp"
#include "support/utf8.hpp"
#include "support/try.hpp"
#include "workspace/reader.hpp"
#include "workspace/rules.hpp"
#include "zip/format.hpp"
#include "zip/writer.hpp"
#include "support/siphash.hpp"

namespace brelo::workspace {

namespace {

// Sources reach the ZIP writer in slices of this size.
constexpr std::size_t kWriteSlice = 1u << 20;

BwkError os_error(int code) { return zip::IoError::os(code); }

std::expected<void, BwkError> write_content(zip::ZipWriter& zip, std::string_view entry,
                                            std::span<const std::uint8_t> bytes,
                                            const ProgressObserver& progress) {
  std::uint64_t written = 0;
  do {
    const std::size_t n = std::min<std::size_t>(kWriteSlice, bytes.size() - written);
    auto done = zip.write(bytes.subspan(written, n));
    if (!done) return std::unexpected(BwkError(std::move(done).error()));
    written += n;
    if (progress) progress(WriteProgress{entry, written, bytes.size()});
  } while (written < bytes.size());
  return {};
}

struct Opened {
  int fd = -1;
  mode_t mode = 0;
  struct stat st {};
};

// Opens `path` (again while the open is interrupted) and tells the kind of what was opened,
// which is what counts: the path may have changed since it was looked at.
std::expected<Opened, BwkError> open_looked_at(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(os_error(code));
  }
  return Opened{fd, st.st_mode, st};
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A path as the messages show it.
std::string shown(const std::filesystem::path& path) { return support::escaped(support::lossy_utf8(path.native())); }

BwkError path_error(std::string text) { return BwkError(zip::IoError::text(std::move(text))); }

// "{path} changed while it was read", with what was found when that is more than its bytes.
BwkError changed_error(const std::filesystem::path& path, std::string_view found = {}) {
  std::string text = shown(path) + " changed while it was read";
  if (!found.empty()) text.append(" (").append(found).append(")");
  return path_error(std::move(text));
}

// "reading {path}: {os error}".
BwkError reading_error(const std::filesystem::path& path, int code) {
  return path_error("reading " + shown(path) + ": " + support::os_error_text(code));
}

// Reads `fd` from its start, no further than one byte past `size`, and gives whether it holds
// exactly `size` bytes whose CRC-32 is `crc`; the errno of a read that failed, otherwise.
std::expected<bool, int> holds_bytes(int fd, std::uint64_t size, std::uint32_t crc) {
  std::vector<std::uint8_t> slice(kWriteSlice);
  std::uint64_t done = 0;
  uLong sum = ::crc32_z(0, nullptr, 0);
  const std::uint64_t cap = size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
  while (done < cap) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(slice.size(), cap - done));
    const ssize_t got = ::pread(fd, slice.data(), want, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    sum = ::crc32_z(sum, slice.data(), static_cast<std::size_t>(got));
    done += static_cast<std::uint64_t>(got);
  }
  return done == size && static_cast<std::uint32_t>(sum) == crc;
}

// Whether the file at `path` is still the one read, as `state` has it: the same file, as long,
// and either with the same times or, read again, with the same bytes.
std::expected<void, BwkError> check_as_read(const std::filesystem::path& path, const ReadState& state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(changed_error(path, "it is gone"));
    return std::unexpected(reading_error(path, errno));
  }
  if (support::identity_of(st) != state.identity) {
    return std::unexpected(changed_error(path, "another file is at its name now"));
  }
  if (static_cast<std::uint64_t>(st.st_size) != state.size) return std::unexpected(changed_error(path));
  if (same_time(st.st_mtim, state.modified) && same_time(st.st_ctim, state.changed)) return {};
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(reading_error(path, errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || support::identity_of(opened) != state.identity) {
    ::close(fd);
    return std::unexpected(changed_error(path, "another file is at its name now"));
  }
  const auto same = holds_bytes(fd, state.size, state.crc);
  ::close(fd);
  if (!same) return std::unexpected(reading_error(path, same.error()));
  if (!*same) return std::unexpected(changed_error(path));
  return {};
}

// Writes the source in `file` to the entry in progress and gives what was read of it.
std::expected<ReadState, BwkError> write_file_content(zip::ZipWriter& zip, std::string_view entry,
                                                      const SourceFile& file, const ProgressObserver& progress) {
  // Opened without blocking and read no further than one byte past the length it was added
  // with: a file replaced by a FIFO or a device since, or one that grows without end, can
  // neither hold the write nor run it on; the entry's declared size refuses the difference.
  int fd;
  do {
    fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(reading_error(file.path, errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(reading_error(file.path, code));
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return std::unexpected(path_error(shown(file.path) + " is not a regular file"));
  }
  // A file that changes while it is read would be stored as neither its old content nor its new:
  // it must be the file looked at, keep the length the entry declares and hold the same bytes
  // once the read is over. The fault names the file, not what the compressor makes of a length
  // it was not promised.
  const auto changed = [&](std::string_view found = {}) {
    ::close(fd);
    return std::unexpected(changed_error(file.path, found));
  };
  if (file.identity && support::identity_of(opened) != *file.identity) {
    return changed("another file is at its name now");
  }
  if (static_cast<std::uint64_t>(opened.st_size) != file.size) return changed();
  std::vector<std::uint8_t> slice(kWriteSlice);
  std::uint64_t written = 0;
  const std::uint64_t cap = file.size == std::numeric_limits<std::uint64_t>::max() ? file.size : file.size + 1;
  while (written < cap) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(slice.size(), cap - written));
    const ssize_t got = ::read(fd, slice.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(reading_error(file.path, code));
    }
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > file.size - written) return changed();
    auto done = zip.write(std::span<const std::uint8_t>(slice.data(), static_cast<std::size_t>(got)));
    if (!done) {
      ::close(fd);
      return std::unexpected(BwkError(std::move(done).error()));
    }
    written += static_cast<std::uint64_t>(got);
    if (progress) progress(WriteProgress{entry, written, file.size});
  }
  struct stat after {};
  if (written != file.size || ::fstat(fd, &after) != 0 || after.st_size != opened.st_size) return changed();
  const ReadState state{support::identity_of(opened), file.size, zip.entry_crc(), after.st_mtim, after.st_ctim};
  // A time that moved while the file was read is no change by itself (a file touched, an
  // editor's save of the same bytes): the bytes are read again and compared.
  if (!same_time(after.st_mtim, opened.st_mtim) || !same_time(after.st_ctim, opened.st_ctim)) {
    const auto same = holds_bytes(fd, file.size, state.crc);
    if (!same) {
      const int code = same.error();
      ::close(fd);
      return std::unexpected(reading_error(file.path, code));
    }
    if (!*same) return changed();
  }
  ::close(fd);
  if (progress && written == 0) progress(WriteProgress{entry, 0, file.size});
  return state;
}

// The content of another workspace's entry: its stored bytes as they are, where they are what a
// workspace holds and occupy `least` bytes or more, else its content compressed again.
std::expected<void, BwkError> write_entry_content(zip::ZipWriter& zip, std::string_view entry, const SourceEntry& source,
                                                  int level, std::uint64_t least, const ProgressObserver& progress) {
  zip::ZipArchive& archive = *source.archive;
  const zip::EntryInfo& info = archive.entry(source.index);
  const auto raw = archive.open_raw_at(source.index);
  if (!raw) return std::unexpected(BwkError(raw.error()));
  std::vector<std::uint8_t> slice(kWriteSlice);
  std::uint64_t done = 0;
  if (raw->method == zip::format::method_zstd && !info.encrypted() && raw->uncompressed_size == source.size &&
      raw->compressed_size >= least) {
    if (auto ok = zip.start_entry(entry, zip::EntryOptions::zstd_copied(info.crc32, source.size)); !ok) {
      return std::unexpected(BwkError(std::move(ok).error()));
    }
    while (done < raw->compressed_size) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(slice.size(), raw->compressed_size - done));
      const auto got = archive.source().read_at(raw->data_offset + done, std::span(slice.data(), want));
      if (!got) return std::unexpected(BwkError(got.error()));
      if (*got < want) return std::unexpected(BwkError(zip::IoError::text("truncated compressed data")));
      if (auto ok = zip.write(std::span<const std::uint8_t>(slice.data(), want)); !ok) {
        return std::unexpected(BwkError(std::move(ok).error()));
      }
      done += want;
      if (progress) progress(WriteProgress{entry, done, raw->compressed_size});
    }
    return {};
  }
  auto reader = archive.open_entry_at(source.index);
  if (!reader) return std::unexpected(BwkError(std::move(reader).error()));
  if (auto ok = zip.start_entry(entry, zip::EntryOptions::zstd(level, source.size, least)); !ok) {
    return std::unexpected(BwkError(std::move(ok).error()));
  }
  // Read no further than one byte past the size it was found to have: the entry declared that
  // size to the zstd frame, which refuses any other.
  for (;;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(slice.size(), source.size + 1 - done));
    if (want == 0) break;
    const auto got = reader->read(std::span(slice.data(), want));
    if (!got) return std::unexpected(BwkError(got.error()));
    if (*got == 0) break;
    if (auto ok = zip.write(std::span<const std::uint8_t>(slice.data(), *got)); !ok) {
      return std::unexpected(BwkError(std::move(ok).error()));
    }
    done += *got;
    if (progress) progress(WriteProgress{entry, done, source.size});
  }
  return {};
}

// How many random names are tried before giving up; each one clashes with an existing file
// about once in 2^48 tries, so a second try is already rare.
constexpr int kTemporaryNameTries = 16;

// The longest file name most file systems take.
constexpr std::size_t kNameMax = 255;

// ".<name>.<random>.tmp" beside `destination`: hidden, marked as ours by the random part, and
// held within the file system's name length by shortening <name> (at a character boundary).
std::filesystem::path temporary_path(const std::filesystem::path& destination) {
  std::string name = destination.filename().native();
  if (name.empty() || name == "." || name == "..") name = "bwk";
  const std::string random = support::random_name_part();
  const std::size_t room = kNameMax - (random.size() + std::string_view("...tmp").size());
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return destination.parent_path() / ("." + name + "." + random + ".tmp");
}

// The folder a workspace is written in, held open from the start (O_PATH when it cannot be
// read), and how the messages name it.
struct Folder {
  int fd = -1;
  std::filesystem::path path;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, int> open_folder(Folder& folder, const std::filesystem::path& path) {
  folder.path = path;
  for (const int flags : {O_RDONLY | O_DIRECTORY | O_CLOEXEC, O_PATH | O_DIRECTORY | O_CLOEXEC}) {
    do {
      folder.fd = ::open(path.c_str(), flags);
    } while (folder.fd < 0 && errno == EINTR);
    if (folder.fd >= 0) return {};
    if (errno != EACCES) break;
  }
  return std::unexpected(errno);
}

// Whether the folder's path no longer leads to the folder held open: it was moved or removed.
bool folder_moved(const Folder& folder) {
  struct stat held {};
  struct stat named {};
  if (::fstat(folder.fd, &held) != 0) return false;
  return ::stat(folder.path.c_str(), &named) != 0 || support::identity_of(named) != support::identity_of(held);
}

// Where the folder held open is now: its path, or the one the system gives for it once it has
// been moved.
std::filesystem::path folder_now(const Folder& folder) {
  if (!folder_moved(folder)) return folder.path;
  std::array<char, PATH_MAX> target;
  const std::string link = "/proc/self/fd/" + std::to_string(folder.fd);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/') return folder.path;
  return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(n)));
}

struct Temporary {
  int fd = -1;
  std::filesystem::path path;  // in the folder's path, for the rename and the messages
  std::string name;            // in the folder
  support::FileIdentity identity;
};

// Closes and removes the temporary file that will not become the destination, from the folder
// held open and only while its name still holds the file made. Gives the line that names it
// when it stays ("{path} is left: {os error}").
std::optional<std::string> discard(const Folder& folder, Temporary& tmp) {
  if (tmp.fd >= 0) ::close(tmp.fd);
  tmp.fd = -1;
  support::release_temporary_file();
  struct stat st {};
  if (::fstatat(folder.fd, tmp.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (support::identity_of(st) != tmp.identity) return std::nullopt;
  if (::unlinkat(folder.fd, tmp.name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
  const int code = errno;
  const std::filesystem::path where = folder_moved(folder) ? folder_now(folder) / tmp.name : tmp.path;
  return shown(where) + " is left: " + support::os_error_text(code);
}

// Creates a temporary file under a name nobody else holds, created exclusively and never
// through a link, so that the only file this writer ever removes is the one it made. A name
// that is taken, by a user's file or anything else, is left alone and another one is tried.
// Fails with the errno of the failing call, or 0 when every name tried was taken.
std::expected<Temporary, int> create_temporary(const Folder& folder, const std::filesystem::path& destination,
                                               mode_t mode) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path tmp = temporary_path(destination);
    std::string name = tmp.filename().native();
    int fd;
    do {
      fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      struct stat st {};
      ::fstat(fd, &st);
      return Temporary{fd, std::move(tmp), std::move(name), support::identity_of(st)};
    }
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(0);
}

// How many links in a row are followed before giving up, as the system does (ELOOP).
constexpr int kLinkHops = 40;

// The path a write through `destination` lands on: while it is a symbolic link, its target in
// its place (a relative one read from the link's own folder, as the system reads it), so that
// the link is kept and the file it points to is the one replaced. A path that is no link is
// itself, a missing one included (the file the link would make).
std::expected<std::filesystem::path, BwkError> follow_links(const std::filesystem::path& destination) {
  std::filesystem::path path = destination;
  for (int hop = 0; hop <= kLinkHops; ++hop) {
    struct stat st {};
    const auto fault = [&](int code) {
      const std::string named = path == destination ? shown(path) : shown(destination) + " (a link to " + shown(path) + ")";
      return std::unexpected(path_error(named + ": " + support::os_error_text(code)));
    };
    if (::lstat(path.c_str(), &st) != 0) {
      // Nothing there, or no folder where its folder goes: the folder's opening names it.
      if (errno == ENOENT || errno == ENOTDIR) return path;
      return fault(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::array<char, PATH_MAX> target;
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fault(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return fault(ENAMETOOLONG);
    if (n == 0) return fault(ENOENT);
    const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(n)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(path_error(shown(destination) + ": " + support::os_error_text(ELOOP)));
}

// The directory that holds `destination`.
std::filesystem::path directory_of(const std::filesystem::path& destination) {
  std::filesystem::path dir = destination.parent_path();
  if (dir.empty()) dir = ".";
  return dir;
}

// The kind of what is not a file, a device or a FIFO, as refused_destination_message names it.
std::string_view kind_name(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISBLK(mode)) return "block device";
  return "special file";
}

// Makes the rename itself durable. Best effort: the workspace is complete either way (a folder
// held by O_PATH cannot be flushed).
void sync_directory(const Folder& folder) {
  while (::fsync(folder.fd) != 0 && errno == EINTR) {
  }
}

}  // namespace

ReadState read_state(const struct stat& st, std::span<const std::uint8_t> bytes) {
  const auto crc = static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
  return ReadState{support::identity_of(st), bytes.size(), crc, st.st_mtim, st.st_ctim};
}

BwkBuilder BwkBuilder::create() {
  BwkBuilder builder;
  builder.manifest.bwk_version = kSupportedBwkVersion;
  builder.manifest.brelo_version = std::string(kBreloVersion);
  builder.manifest.created_at = now_rfc3339();
  return builder;
}

BwkBuilder BwkBuilder::from_parts(
    Manifest manifest, std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sources) {
  BwkBuilder builder;
  builder.manifest = std::move(manifest);
  for (auto& [id, bytes] : sources) builder.sources.insert_or_assign(id, std::move(bytes));
  return builder;
}

std::uint64_t BwkBuilder::source_size(std::uint32_t id) const {
  if (auto found = sources.find(id); found != sources.end()) return found->second.size();
  if (auto file = source_files.find(id); file != source_files.end()) return file->second.size;
  if (auto held = source_entries.find(id); held != source_entries.end()) return held->second.size;
  return 0;
}

std::expected<void, BwkError> BwkBuilder::check_writable() const {
  // As the readers meet them: the manifest's size, then its text, then its version.
  if (const std::uint64_t size = manifest.pretty_size(); size > kMetadataSizeLimit) {
    return std::unexpected(BwkError::SourceTooLarge{std::string(kManifestEntry), size, kMetadataSizeLimit});
  }
  // A NaN or an infinity is written as null, which does not read back.
  if (manifest_has_non_finite(manifest)) {
    return std::unexpected(BwkError(support::json::Error{
        "non-finite number (NaN or infinity) cannot be written to manifest.json", 0, 0}));
  }
  if (manifest.bwk_version > kSupportedBwkVersion) {
    return std::unexpected(BwkError::UnsupportedVersion{manifest.bwk_version, kSupportedBwkVersion});
  }
  if (auto fault = manifest_names_fault(manifest)) return std::unexpected(BwkError::UnreadableName{std::move(*fault)});

  // What the archive cannot hold, in the ZIP writer's words: an entry for each source name,
  // after "mimetype" and "manifest.json" (the names' rules keep the latter's name free).
  std::unordered_set<std::string_view, support::KeyedHash> names;
  names.reserve(manifest.documents.size());
  for (const auto& doc : manifest.documents) {
    if (!names.insert(doc.source_filename).second) continue;
    if (doc.source_filename == kMimetypeEntry) return std::unexpected(BwkError(zip::duplicate_name()));
    if (auto ok = check_entry_count(names.size()); !ok) return ok;
    if (source_size(doc.id) > zip::kMaxEntrySize) return std::unexpected(BwkError(zip::entry_too_large()));
  }
  return {};
}

std::uint32_t BwkBuilder::add_document(DocumentEntry entry, std::vector<std::uint8_t> bytes) {
  const std::uint32_t id = add_entry(std::move(entry));
  source_files.erase(id);
  source_entries.erase(id);
  sources.insert_or_assign(id, std::move(bytes));
  return id;
}

std::uint32_t BwkBuilder::add_document_file(DocumentEntry entry, SourceFile file) {
  const std::uint32_t id = add_entry(std::move(entry));
  sources.erase(id);
  source_entries.erase(id);
  source_files.insert_or_assign(id, std::move(file));
  return id;
}

std::uint32_t BwkBuilder::add_entry(DocumentEntry entry) {
  const std::uint32_t id = entry.id;
  const std::uint32_t next = id == std::numeric_limits<std::uint32_t>::max() ? id : id + 1;
  manifest.next_doc_id = std::max(manifest.next_doc_id, next);
  auto& documents = manifest.documents;
  if (auto it = std::ranges::find(documents, id, &DocumentEntry::id); it != documents.end()) {
    *it = std::move(entry);
  } else {
    documents.push_back(std::move(entry));
  }
  return id;
}

std::string BwkBuilder::default_source_filename(std::uint32_t id, std::string_view name,
                                                SourceKind kind) {
  std::string digits = std::to_string(id);
  std::string out = "sources/";
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
  out += '-';
  std::string_view extension;
  switch (kind) {
    case SourceKind::LandXml: extension = ".xml"; break;
    case SourceKind::GeoJson: extension = ".geojson"; break;
    case SourceKind::Ifc: extension = ".ifc"; break;
  }
  // The name is the one part of its own that may run long: it gives way, cut where a character
  // begins, so that the part after "sources/" stays within what a file system takes.
  const std::size_t part = out.size() - std::string_view("sources/").size();
  const std::size_t room = kStoredPartLimit - std::min(kStoredPartLimit, part + extension.size());
  std::size_t keep = name.size();
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  for (char c : name.substr(0, keep)) out += (c == '/' || c == ':' || c == '\\') ? '_' : c;
  out += extension;
  return out;
}

std::expected<void, BwkError> BwkBuilder::write_to_with_progress(int fd,
                                                                 const ProgressObserver& progress) && {
  BRELO_TRY(std::move(*this).write_archive(fd, zip::Output::Seekable, progress));
  return {};
}

std::expected<std::uint64_t, BwkError> BwkBuilder::write_archive(int fd, zip::Output output,
                                                                 const ProgressObserver& progress) && {
  BRELO_TRY(check_writable());
  zip::ZipWriter zip(fd, output);
  const auto level = static_cast<int>(compression_level);
  const std::string text = manifest.to_json_pretty();

  // What the entries expand to, as a reader that reads every document's source counts them:
  // each entry padded to what the readers' bounds ask of its size then needs no more.
  const ExpansionLimit bounds;
  std::uint64_t all = kMimetype.size() + text.size();
  for (const auto& doc : manifest.documents) {
    const std::uint64_t size = source_size(doc.id);
    all = size > std::numeric_limits<std::uint64_t>::max() - all ? std::numeric_limits<std::uint64_t>::max() : all + size;
  }
  const auto zstd = [&](std::uint64_t size) { return zip::EntryOptions::zstd(level, size, bounds.least_stored(size, all)); };

  if (auto ok = zip.start_entry(kMimetypeEntry, zip::EntryOptions::stored()); !ok) {
    return std::unexpected(BwkError(std::move(ok).error()));
  }
  if (auto ok = zip.write(kMimetype); !ok) return std::unexpected(BwkError(std::move(ok).error()));

  if (auto ok = zip.start_entry(kManifestEntry, zstd(text.size())); !ok) {
    return std::unexpected(BwkError(std::move(ok).error()));
  }
  const std::span<const std::uint8_t> text_bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size());
  BRELO_TRY(write_content(zip, kManifestEntry, text_bytes, progress));

  // Documents that name one source share its entry, written once from the first of them.
  std::vector<ReadFile> read;
  read.reserve(source_files.size());
  std::unordered_set<std::string_view, support::KeyedHash> written;
  written.reserve(manifest.documents.size());
  for (const auto& doc : manifest.documents) {
    if (!written.insert(doc.source_filename).second) continue;
    if (auto found = sources.find(doc.id); found != sources.end()) {
      const auto& bytes = found->second;
      if (auto ok = zip.start_entry(doc.source_filename, zstd(bytes.size())); !ok) {
        return std::unexpected(BwkError(std::move(ok).error()));
      }
      BRELO_TRY(write_content(zip, doc.source_filename, bytes, progress));
    } else if (auto file = source_files.find(doc.id); file != source_files.end()) {
      if (auto ok = zip.start_entry(doc.source_filename, zstd(file->second.size)); !ok) {
        return std::unexpected(BwkError(std::move(ok).error()));
      }
      // Taken before the record is built: a return from within its braces would leave the path
      // copied into it never destroyed.
      auto state = BRELO_TRY(write_file_content(zip, doc.source_filename, file->second, progress));
      read.push_back(ReadFile{file->second.path, std::move(state)});
    } else if (auto held = source_entries.find(doc.id); held != source_entries.end()) {
      const std::uint64_t least = bounds.least_stored(held->second.size, all);
      BRELO_TRY(write_entry_content(zip, doc.source_filename, held->second, level, least, progress));
    } else {
      return std::unexpected(BwkError::DanglingSource{doc.source_filename});
    }
  }

  // Every file read is looked at once more, now that all are: a folder that another process
  // changed meanwhile, file by file, would otherwise give a workspace that is neither its old
  // content nor its new. Unfinished, the archive is no workspace.
  for (const auto& file : read_files) BRELO_TRY(check_as_read(file.path, file.state));
  for (const auto& file : read) BRELO_TRY(check_as_read(file.path, file.state));

  if (auto ok = zip.finish(); !ok) return std::unexpected(BwkError(std::move(ok).error()));
  return zip.size();
}

std::expected<std::uint64_t, BwkError> BwkBuilder::write_file(const std::filesystem::path& path,
                                                              Overwrite overwrite) && {
  BRELO_TRY(check_writable());

  // Only a file is replaced: a device or a FIFO takes the workspace as it is, and anything
  // else is left alone.
  const Destination target = destination_kind(path);
  if (target.kind == DestinationKind::Refused) {
    return std::unexpected(BwkError(zip::IoError::text(refused_destination_message(path, target.what))));
  }
  if (target.kind == DestinationKind::Stream) return std::move(*this).write_stream(path);

  // A file is replaced where it is: through a link, the file the link points to. Without
  // leave to replace, the link is a file already there and is kept as it is.
  const std::filesystem::path destination = overwrite == Overwrite::Replace ? BRELO_TRY(follow_links(path)) : path;

  // A private workspace must stay private when it is rewritten: the new file takes the old
  // one's permission bits, and is created with no more than them so that it is never readable
  // by more people in between.
  struct stat dest {};
  const bool replacing = ::stat(destination.c_str(), &dest) == 0 && S_ISREG(dest.st_mode);
  const mode_t mode = replacing ? (dest.st_mode & 0777) : 0666;

  // How the messages name what is written: the path given, and where it leads through a link.
  const std::string named =
      destination == path ? shown(path) : shown(path) + " (a link to " + shown(destination) + ")";

  // The folder is held from here on: the temporary file is made and removed in it, wherever it
  // goes meanwhile. Known before the rename: once the workspace is in place, nothing may fail.
  Folder folder;
  const std::filesystem::path dir = directory_of(destination);
  const std::string dir_named = destination.has_parent_path() ? "the folder " + shown(dir) : "the current folder";
  if (auto opened = open_folder(folder, dir); !opened) {
    return std::unexpected(path_error(named + ": " + dir_named + " cannot be opened: " +
                                      support::os_error_text(opened.error())));
  }

  // A forced exit removes the temporary file, so it is recorded before one could come.
  auto temporary = [&] {
    const support::ForcedExitWaits waits;
    auto made = create_temporary(folder, destination, mode);
    if (made) support::hold_temporary_file(made->path.c_str());
    return made;
  }();
  if (!temporary) {
    // Said in words, so that it is never mistaken for the destination's "already exists".
    if (temporary.error() == 0) {
      return std::unexpected(path_error("no free temporary file name beside " + support::quoted(destination.native())));
    }
    return std::unexpected(path_error(named + ": no file can be made in " + dir_named + ": " +
                                      support::os_error_text(temporary.error())));
  }
  Temporary tmp = std::move(*temporary);
  if (replacing) ::fchmod(tmp.fd, mode);  // the umask may have taken bits the old file had

  // A failure, with the temporary file removed or, when it stays, named.
  const auto fail = [&](BwkError error) -> std::expected<std::uint64_t, BwkError> {
    const auto left = discard(folder, tmp);
    if (!left) return std::unexpected(std::move(error));
    std::string text = error.is<BwkError::Io>() ? error.as<BwkError::Io>().error.message() : error.message();
    return std::unexpected(path_error(text + "; " + *left));
  };
  // The system's error of writing the workspace, which does not know the path.
  const auto failed_write = [&](int code) { return path_error("writing " + named + ": " + support::os_error_text(code)); };

  std::expected<std::uint64_t, BwkError> written;
  try {
    written = std::move(*this).write_archive(tmp.fd, zip::Output::Seekable, nullptr);
  } catch (...) {
    // Running out of memory ends the write with an exception; the temporary file goes with it.
    try {
      discard(folder, tmp);
    } catch (...) {
    }
    throw;
  }
  if (!written) {
    const BwkError& error = written.error();
    if (error.is<BwkError::Io>() && error.as<BwkError::Io>().error.is<zip::IoError::Os>()) {
      return fail(failed_write(error.as<BwkError::Io>().error.as<zip::IoError::Os>().code));
    }
    return fail(std::move(written).error());
  }
  while (::fsync(tmp.fd) != 0) {
    if (errno == EINTR) continue;
    return fail(failed_write(errno));
  }
  // On some file systems a write error only shows here.
  const int closed = ::close(tmp.fd);
  tmp.fd = -1;
  if (closed != 0 && errno != EINTR) return fail(failed_write(errno));

  // No forced exit while the workspace is put in place: the rename and the flush of its folder.
  // A stop signal then ends the command at once, its workspace whole; nothing is written to the
  // streams meanwhile, so no reader can hold the signal off. The rename goes by the paths: a
  // folder moved meanwhile makes it fail, rather than put the workspace where it was not asked.
  support::defer_forced_exit();
  int code = 0;
  if (overwrite == Overwrite::Replace) {
    if (::renameat(AT_FDCWD, tmp.path.c_str(), AT_FDCWD, destination.c_str()) != 0) code = errno;
  } else {
    code = support::rename_no_replace(AT_FDCWD, tmp.path.c_str(), AT_FDCWD, destination.c_str());
  }
  if (code != 0) {
    std::expected<std::uint64_t, BwkError> failure;
    if (folder_moved(folder)) {
      failure = fail(path_error(named + ": " + dir_named +
                                " was moved or removed while the workspace was written; it was not put in place"));
    } else if (code == EEXIST && overwrite == Overwrite::Refuse) {
      failure = fail(os_error(code));
    } else {
      failure = fail(path_error(named + ": the workspace could not be put in place: " + support::os_error_text(code)));
    }
    support::allow_forced_exit();
    return failure;
  }
  support::release_temporary_file();
  sync_directory(folder);
  support::result_in_place();
  support::allow_forced_exit();
  return *written;
}

std::expected<std::uint64_t, BwkError> BwkBuilder::write_stream(
    const std::filesystem::path& destination) && {
  // Never created: what is opened is the device or the FIFO that was found, or nothing. A FIFO
  // holds the open until a reader comes, as it does for every writer.
  const auto [fd, mode, opened] = BRELO_TRY(open_looked_at(destination, O_WRONLY | O_NOCTTY | O_CLOEXEC));
  // Something else put there since it was looked at is left as it is, unwritten.
  if (!S_ISCHR(mode) && !S_ISFIFO(mode)) {
    ::close(fd);
    return std::unexpected(BwkError(zip::IoError::text(
        support::escaped(support::lossy_utf8(destination.native())) +
        " is no longer a character device or a FIFO; nothing written")));
  }
  std::expected<std::uint64_t, BwkError> written;
  try {
    written = std::move(*this).write_archive(fd, zip::Output::Sequential, nullptr);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // A device may report a failed write only here.
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    if (written) return std::unexpected(os_error(code));
  }
  return written;
}

Destination destination_kind(const std::filesystem::path& path) {
  struct stat st {};
  // What cannot be looked at is left to the write, which reports the system's reason.
  if (::lstat(path.c_str(), &st) != 0) return {DestinationKind::Absent, {}};
  // A link that leads nowhere still names the file a write would make.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return {DestinationKind::File, {}};
  if (S_ISREG(st.st_mode)) return {DestinationKind::File, {}};
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return {DestinationKind::Stream, {}};
  return {DestinationKind::Refused, kind_name(st.st_mode)};
}

std::string refused_destination_message(const std::filesystem::path& path, std::string_view what) {
  return support::escaped(support::lossy_utf8(path.native())) + " is a " + std::string(what) +
         "; a workspace is written only to a regular file, a character device or a FIFO";
}

std::expected<void, BwkError> check_entry_count(std::uint64_t sources) {
  // "mimetype" and "manifest.json" come first.
  if (sources > zip::kMaxEntries - 2) return std::unexpected(BwkError(zip::needs_zip64()));
  return {};
}

bool is_destination_exists(const BwkError& error) {
  if (!error.is<BwkError::Io>()) return false;
  const zip::IoError& io = error.as<BwkError::Io>().error;
  return io.is<zip::IoError::Os>() && io.as<zip::IoError::Os>().code == EEXIST;
}

}  // namespace brelo::workspace
