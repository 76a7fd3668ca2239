#pragma once
// What the commands that read, bundle, unpack or rewrite workspaces share: opening a workspace
// under its allowance, each document's source read from its own entry, the manifest fault that
// would make a copy lose a source, the compression level, and writing a workspace that replaces
// a file only when asked to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/files.hpp"
#include "app/outcome.hpp"
#include "app/report_text.hpp"

#include "workspace/error.hpp"
#include "workspace/manifest.hpp"
#include "workspace/reader.hpp"
#include "workspace/writer.hpp"

namespace brelo::app {

// The figure every workspace the command reads may expand to, instead of the one its size on
// disk gives (the hidden --workspace-limit option: tests pass small ones); each run of the
// command line sets it, nothing when the option is absent.
void set_workspace_limit(std::optional<std::uint64_t> bytes);

// Opens the workspace file at `path` (see BwkArchive::open) under the expansion limits, its
// allowance fixed when set_workspace_limit was given one. The failure is the text the command
// prints: the system's error for a file that cannot be opened (with `named`, "reading {path}:
// {error}"), else the BwkError's message.
std::expected<workspace::BwkArchive, std::string> open_workspace(const std::filesystem::path& path,
                                                                  bool named = false);

// The source of `doc`, read from the entry its `source_filename` names under the archive's
// source limit and expansion bound. Unlike a read by id, two documents that share an id still
// get their own contents. Errors as a read by id has them: DanglingSource when there is no such
// entry, EntryFault when it cannot be read as it stands, SourceTooLarge, ExpansionTooLarge,
// WorkspaceTooLarge, Io.
std::expected<std::vector<std::uint8_t>, workspace::BwkError> read_document_source(
    workspace::BwkArchive& archive, const workspace::DocumentEntry& doc);

// The part of that read that can be known without decompressing: the entry opens and declares
// no more than the limit. An entry whose content turns out longer than it declared still fails
// when it is read.
std::expected<void, workspace::BwkError> check_document_source(workspace::BwkArchive& archive,
                                                              const workspace::DocumentEntry& doc);

// The first id that a later document repeats, in manifest order. A workspace keeps one source
// per id when it is written, so such a manifest cannot be copied without losing a source.
std::optional<std::uint32_t> first_repeated_id(const workspace::Manifest& manifest);

// The zstd level a written workspace gets: the default when none was asked for, otherwise the
// value held to the range zstd offers (1 to 22).
std::int32_t compression_level(std::optional<std::int32_t> requested);

// "{out} already exists; pass --force to overwrite".
std::string already_exists_message(const std::filesystem::path& out);

// Whether a workspace may go to `out`, asked before the command's work, by what is there
// (workspace::destination_kind): nothing, a character device or a FIFO, yes; a file or a
// symbolic link (dangling or not), only with `force` (already_exists_message); anything else
// never (workspace::refused_destination_message).
Outcome check_output(const std::filesystem::path& out, bool force);

// Prints the line that follows a change made in place. The change is done by then: a line that
// cannot be built for want of memory is lost, and the status stays 0.
template <class Line>
void report_done(Line&& line) {
  try {
    write_stdout(line());
  } catch (const std::bad_alloc&) {
  }
}

// A source as pack and convert take it. A regular file is left in its file until the workspace
// is written, its length and identity noted now (the file then read must be this one, as long);
// one whose length the system does not know, which fstat gives as 0 (a file of /proc), is read
// to its end now, within `limit`, as an entry's length is needed before it is written.
struct TakenSource {
  std::uint64_t size = 0;
  support::FileIdentity identity;
  std::optional<std::vector<std::uint8_t>> bytes;
};
std::expected<TakenSource, SourceFault> take_source(const std::filesystem::path& path, std::uint64_t limit);

// Gives the builder the source of document `id`, in its file or in memory.
void add_source(workspace::BwkBuilder& builder, std::uint32_t id, std::filesystem::path path, TakenSource taken);

// Writes the workspace to `out` through its temporary file (after check_report_delivered) and
// reports it with "Wrote {out} ({size})", the size of the workspace written; a report cut off
// after the write fails naming it ("…; {out} was written"). With `force` an
// existing file is replaced once the new one is complete; without it, a file at `out` is never
// replaced, even one that appeared after the caller checked (already_exists_message). A
// character device or a FIFO is written into (BwkBuilder::write_file).
Outcome write_workspace(workspace::BwkBuilder builder, const std::filesystem::path& out, bool force);

}  // namespace brelo::app
