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

#include "support/forced_exit.hpp"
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

std::expected<void, BwkError> write_file_content(zip::ZipWriter& zip, std::string_view entry,
                                                 const SourceFile& file, const ProgressObserver& progress) {
  // Opened without blocking and read no further than one byte past the length it was added
  // with: a file replaced by a FIFO or a device since, or one that grows without end, can
  // neither hold the write nor run it on; the entry's declared size refuses the difference.
  const auto [fd, mode, opened] = BRELO_TRY(open_looked_at(file.path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!S_ISREG(mode)) {
    ::close(fd);
    return std::unexpected(BwkError(zip::IoError::text(file.path.native() + " is not a regular file")));
  }
  // A file that changes while it is read would be stored as neither its old content nor its new:
  // it must keep the length the entry declares and stay untouched until the read is over. The
  // fault names the file, not what the compressor makes of a length it was not promised.
  const auto changed = [&] {
    ::close(fd);
    return std::unexpected(BwkError(
        zip::IoError::text(support::escaped(support::lossy_utf8(file.path.native())) + " changed while it was read")));
  };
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
      return std::unexpected(os_error(code));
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
  if (written != file.size || ::fstat(fd, &after) != 0 || after.st_size != opened.st_size ||
      !same_time(after.st_mtim, opened.st_mtim)) {
    return changed();
  }
  ::close(fd);
  if (progress && written == 0) progress(WriteProgress{entry, 0, file.size});
  return {};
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

// Closes and removes a temporary file that will not become the destination.
void discard(int fd, const std::filesystem::path& tmp) {
  if (fd >= 0) ::close(fd);
  ::unlink(tmp.c_str());
  support::release_temporary_file();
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

struct Temporary {
  int fd = -1;
  std::filesystem::path path;
};

// Creates a temporary file under a name nobody else holds, created exclusively and never
// through a link, so that the only file this writer ever removes is the one it made. A name
// that is taken, by a user's file or anything else, is left alone and another one is tried.
std::expected<Temporary, BwkError> create_temporary(const std::filesystem::path& destination, mode_t mode) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path tmp = temporary_path(destination);
    int fd;
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Temporary{fd, std::move(tmp)};
    if (errno != EEXIST) return std::unexpected(os_error(errno));
  }
  // Said in words, so that it is never mistaken for the destination's "already exists".
  return std::unexpected(BwkError(zip::IoError::text(
      "no free temporary file name beside " + support::quoted(destination.native()))));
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
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(os_error(errno));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::array<char, PATH_MAX> target;
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(os_error(errno));
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(os_error(ENAMETOOLONG));
    if (n == 0) return std::unexpected(os_error(ENOENT));
    const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(n)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(os_error(ELOOP));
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

// Makes the rename itself durable. Best effort: the workspace is complete either way.
void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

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
      BRELO_TRY(write_file_content(zip, doc.source_filename, file->second, progress));
    } else if (auto held = source_entries.find(doc.id); held != source_entries.end()) {
      const std::uint64_t least = bounds.least_stored(held->second.size, all);
      BRELO_TRY(write_entry_content(zip, doc.source_filename, held->second, level, least, progress));
    } else {
      return std::unexpected(BwkError::DanglingSource{doc.source_filename});
    }
  }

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

  // Known before the rename: once the workspace is in place, nothing may fail any more.
  const std::filesystem::path dir = directory_of(destination);

  // A forced exit removes the temporary file, so it is recorded before one could come.
  auto temporary = [&] {
    const support::ForcedExitWaits waits;
    auto made = create_temporary(destination, mode);
    if (made) support::hold_temporary_file(made->path.c_str());
    return made;
  }();
  const auto [fd, tmp] = BRELO_TRY(std::move(temporary));
  if (replacing) ::fchmod(fd, mode);  // the umask may have taken bits the old file had

  std::expected<std::uint64_t, BwkError> written;
  try {
    written = std::move(*this).write_archive(fd, zip::Output::Seekable, nullptr);
  } catch (...) {
    // Running out of memory ends the write with an exception; the temporary file goes with it.
    discard(fd, tmp);
    throw;
  }
  if (!written) {
    discard(fd, tmp);
    return written;
  }
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    discard(fd, tmp);
    return std::unexpected(os_error(code));
  }
  // On some file systems a write error only shows here.
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    discard(-1, tmp);
    return std::unexpected(os_error(code));
  }

  // No forced exit while the workspace is put in place: the rename and the flush of its folder.
  // A stop signal then ends the command at once, its workspace whole; nothing is written to the
  // streams meanwhile, so no reader can hold the signal off.
  support::defer_forced_exit();
  int code = 0;
  if (overwrite == Overwrite::Replace) {
    if (::rename(tmp.c_str(), destination.c_str()) != 0) code = errno;
  } else {
    code = support::rename_no_replace(AT_FDCWD, tmp.c_str(), AT_FDCWD, destination.c_str());
  }
  if (code != 0) {
    discard(-1, tmp);
    support::allow_forced_exit();
    return std::unexpected(os_error(code));
  }
  support::release_temporary_file();
  sync_directory(dir);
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
