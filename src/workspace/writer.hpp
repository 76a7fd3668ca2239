#pragma once
// Assembling a workspace in memory and writing it as a `.bwk` ZIP archive: "mimetype" stored
// first (so its 23 bytes stand at byte 38 of the file), then "manifest.json" and every
// document's source, zstd-compressed, in the manifest's document order.
//
// A file is written through a temporary file beside it, ".<name>.<random>.tmp", and moved over
// the destination by a rename once it is complete and on disk, so the destination only ever
// holds a whole workspace: its old one until the rename, the new one after. A destination that
// is a symbolic link is kept: the file it points to is the one replaced. Only a file is ever
// replaced: a character device or a FIFO takes the archive as a stream, and anything else at the
// destination is refused (destination_kind). Documents that name one source share its entry,
// which is written once.
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/file_identity.hpp"
#include "workspace/error.hpp"
#include "workspace/manifest.hpp"
#include "zip/reader.hpp"
#include "zip/writer.hpp"

namespace brelo::workspace {

inline constexpr std::string_view kBreloVersion = "0.7.2";
inline constexpr std::int32_t kDefaultCompressionLevel = 6;

// What is at a writer's output path, following symbolic links, decides how a workspace goes
// there; `write_file` and the commands' checks before their work ask the same question here.
enum class DestinationKind {
  Absent,   // nothing: a new file, through a temporary file and a rename
  File,     // a regular file, or a link to one or to nothing: replaced the same way, with leave
  Stream,   // a character device or a FIFO: written into as it is, no temporary file, no rename;
            // nothing is replaced, so no leave is needed
  Refused,  // anything else (a directory, a socket, a block device): never touched
};
struct Destination {
  DestinationKind kind = DestinationKind::Absent;
  std::string_view what;  // for Refused: "directory", "socket", "block device" or "special file"
};
Destination destination_kind(const std::filesystem::path& path);

// "{path} is a {what}; a workspace is written only to a regular file, a character device or a
// FIFO", the path shown as the commands show it.
std::string refused_destination_message(const std::filesystem::path& path, std::string_view what);

// What the final step of `write_file` does with an existing destination.
enum class Overwrite {
  Replace,  // rename over it (the commands' --force)
  Refuse,   // keep it and fail with the "already exists" error (see is_destination_exists)
};

// Reported while an entry's content is written: its name, the bytes of it written so far and
// its whole size.
struct WriteProgress {
  std::string_view entry;
  std::uint64_t written = 0;
  std::uint64_t total = 0;
};
using ProgressObserver = std::function<void(const WriteProgress&)>;

// A source left in its file until the archive is written, then read in slices, so that a large
// source never sits whole in memory. The entry is declared with `size`, the file's length when
// it was added: a file whose length has changed since fails the write. With `identity`, the
// file opened to be read must be the one looked at then (another file moved to its name fails
// the write).
struct SourceFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::optional<support::FileIdentity> identity;
};

// What a file held when it was read whole: which file it was, its length, the CRC-32 of its
// bytes and its times. A later look that finds the same file at that length with the same
// times finds it unchanged; one whose times alone moved (a file only touched) reads it again and
// compares the CRC-32, so that a time is never taken for a change of content.
struct ReadState {
  support::FileIdentity identity;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  timespec modified{};
  timespec changed{};
};

// The state of a file read whole as `bytes` from a descriptor that fstat gave `st` for.
ReadState read_state(const struct stat& st, std::span<const std::uint8_t> bytes);

// A file a workspace is made from besides its sources (the manifest a folder holds).
struct ReadFile {
  std::filesystem::path path;
  ReadState state;
};

// An entry of an open workspace, whose content has been read and found whole and within the
// readers' bounds, `size` bytes long. It is copied as it is stored where it is already what a
// workspace holds (zstd, declaring that size, occupying enough for the readers' bounds);
// otherwise it is decompressed and compressed again, slice by slice. The archive must stay open
// until the workspace is written.
struct SourceEntry {
  zip::ZipArchive* archive = nullptr;
  std::size_t index = 0;
  std::uint64_t size = 0;
};

struct BwkBuilder {
  Manifest manifest;
  // Raw source bytes by document id; bytes under an id that no document has are not written.
  std::map<std::uint32_t, std::vector<std::uint8_t>> sources;
  // Sources still in their files, by document id.
  std::map<std::uint32_t, SourceFile> source_files;
  // Sources in another workspace's entries, by document id (an id is in one map of the three).
  std::map<std::uint32_t, SourceEntry> source_entries;
  // Files the workspace was made from besides its sources. Each of them, and every source file,
  // must still be at its name, the file that was read and holding what was read, once the
  // archive's last entry is written: else the write fails naming the first that is not, and
  // nothing is put in place, so that a workspace is never a mixture of a folder's files from
  // before and after another process changed them.
  std::vector<ReadFile> read_files;
  // zstd level of "manifest.json" and of every source.
  std::int32_t compression_level = kDefaultCompressionLevel;

  // A new workspace: version 2, this tool's version, created now, no documents, the default
  // view state, next_doc_id 0.
  static BwkBuilder create();
  // An existing manifest taken unchanged, with its sources; of two pairs with the same id the
  // later wins.
  static BwkBuilder from_parts(Manifest manifest,
                               std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sources);

  // Adds the document, or replaces the first one with its id in place, stores its bytes and
  // raises next_doc_id past it (saturating). Returns the id.
  std::uint32_t add_document(DocumentEntry entry, std::vector<std::uint8_t> bytes);
  // The same with the source left in its file.
  std::uint32_t add_document_file(DocumentEntry entry, SourceFile file);

  // "sources/{id:04}-{name}.{xml|geojson|ifc}", with "/", ":" and "\" in the name made "_",
  // and the name cut short (at a UTF-8 character boundary) where the part after "sources/" would
  // pass the longest name part a file system takes (kStoredPartLimit).
  static std::string default_source_filename(std::uint32_t id, std::string_view name, SourceKind kind);

  // Whether the workspace can be written and read back, known from the manifest and the sizes
  // of the sources alone, so that it is refused before any work: in the readers' words, a
  // manifest whose text would pass kMetadataSizeLimit (SourceTooLarge of "manifest.json"),
  // holds a NaN or an infinity (a Json error), has a version past kSupportedBwkVersion
  // (UnsupportedVersion) or source names the readers refuse (UnreadableName); in the ZIP
  // writer's, what an archive without ZIP64 cannot hold: a source named "mimetype" ("Duplicate
  // filename"), more entries than zip::kMaxEntries ("archive needs ZIP64"), a source past
  // zip::kMaxEntrySize bytes ("Large file option has not been set"). A source name shared by
  // documents is one entry, sized by the first of them.
  std::expected<void, BwkError> check_writable() const;

  // Writes the whole archive at the descriptor's present position (it must be seekable and
  // stay open until this returns). What check_writable refuses is refused before a byte is
  // written. Every zstd entry occupies at least what the default ExpansionLimit asks
  // for its size in a workspace of these sources (each counted once per document that names
  // it), padded when it packs tighter, so that the readers take it however well it packs. A source name that an earlier document already wrote is not
  // written again, and that document's bytes are the entry's. On failure the archive is left
  // unfinished, without its central directory.
  std::expected<void, BwkError> write_to_with_progress(int fd, const ProgressObserver& progress) &&;

  // With Overwrite::Replace, a destination that is a symbolic link (or a chain of them, up to
  // 40) is followed first, and what follows applies to the file it points to.
  // Writes the archive to `destination` through ".<name>.<random>.tmp" in its folder: created
  // exclusively under a name nothing else holds (a taken name, whatever is there, is left
  // alone and another random name tried, a bounded number of times), given an existing
  // destination's permission bits, flushed to disk, then renamed onto the destination and the
  // directory flushed. The folder is held open from the start: the temporary file is made,
  // and on failure removed, in the folder itself, wherever it has been moved meanwhile, while the
  // rename goes by the paths given, so that a workspace never lands where it was not asked for.
  // On any failure the temporary file, and only it (the file made, checked by its identity), is
  // removed and the destination is untouched; one that cannot be removed is named in the error
  // with why ("…; PATH is left: Permission denied (os error 13)"). Every error names the path
  // it concerns. So too when memory runs out, which
  // leaves as std::bad_alloc before the rename and never after it. A forced exit
  // (support/forced_exit.hpp) removes the temporary file; it is deferred over the rename and the
  // flush of the folder, and once the workspace is in place only the CPU limit's ending waits
  // on, until the command ends (support::result_in_place). What check_writable refuses is
  // refused before anything is written: it would not be written whole, or not open again.
  //
  // That is for a destination that is absent or a file (destination_kind). Into a character
  // device or a FIFO the archive is written directly, as a stream (zip::Output::Sequential),
  // whatever `overwrite` says: no temporary file, no rename, no flush to disk; opening a FIFO
  // waits for its reader. Anything else there is refused with refused_destination_message, as
  // an i/o error, and left as it is. Returns the length of the archive written.
  std::expected<std::uint64_t, BwkError> write_file(const std::filesystem::path& destination,
                                                    Overwrite overwrite = Overwrite::Replace) &&;

 private:
  // write_to_with_progress, to either kind of output; returns the archive's length.
  std::expected<std::uint64_t, BwkError> write_archive(int fd, zip::Output output,
                                                       const ProgressObserver& progress) &&;
  // The stream branch of write_file.
  std::expected<std::uint64_t, BwkError> write_stream(const std::filesystem::path& destination) &&;
  // The size of the source held for this id, 0 when there is none.
  std::uint64_t source_size(std::uint32_t id) const;
  // Adds the document or replaces the first one with its id, raising next_doc_id past it.
  std::uint32_t add_entry(DocumentEntry entry);
};

// The refusal of a workspace holding `sources` entries of sources, past what an archive
// without ZIP64 holds beside "mimetype" and "manifest.json" (the ZIP writer's "archive needs
// ZIP64"). check_writable applies it; a command that knows the count before it has a builder
// to check asks it first.
std::expected<void, BwkError> check_entry_count(std::uint64_t sources);

// True for the error of `write_file` with Overwrite::Refuse when the destination exists (an
// i/o error "File exists (os error 17)"), which the commands report in their own words.
bool is_destination_exists(const BwkError& error);

}  // namespace brelo::workspace
