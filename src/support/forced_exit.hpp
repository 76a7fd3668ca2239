#pragma once
// A command may be ended from a signal handler at any point of its work: by SIGINT (Ctrl-C),
// SIGTERM (`timeout`, a CI runner, a service manager) or SIGHUP (a closed terminal), and by its
// CPU limit (app/cpu_limit.hpp). Whatever ends it, nothing it was making may outlive it. What
// that is, is recorded here by the code that makes it, as it happens: the temporary file a
// writer has open, the staging folder `extract` fills and the output folders it made, all of
// which the ending removes; and the stretch in which a command puts its result in place (a
// rename, extract's moves), which the ending waits for, so that a result half in place never
// stays. That stretch holds no write to standard output or standard error: a reader that stops
// reading must never keep a command from ending. Once the result is whole, a stop signal ends
// the command at once, whatever its report is doing; the CPU limit's ending, whose line would
// call the whole result a failure, waits until the command ends.
//
// The record is changed only while the endings are deferred, so a handler sees either the old
// record or the new one; what it holds is kept in fixed room, so that the handler neither
// allocates nor locks. Outside a command (tests, fuzz targets) nothing ends the process and
// the record is only kept.
#include <signal.h>

#include <cstddef>
#include <span>

#include "support/file_identity.hpp"

namespace brelo::support {

// SIGINT, SIGTERM and SIGHUP end the command through the record: what it holds is removed,
// then the signal is raised again with its default action, so that the process ends by it and
// a shell loop, `make` or `xargs` around it stops as it would for any command. A signal that
// was ignored when the process started (`nohup`, a background job of a script) stays ignored.
void catch_stop_signals() noexcept;
// Adds the signals catch_stop_signals handles to `set`: another ending's handler blocks them,
// so that two clean-ups never run into each other.
void add_stop_signals(sigset_t& set) noexcept;

// The signal of the CPU limit, whose handler is the limit's own; 0 (none) when it has none.
void set_forced_exit_signal(int signal) noexcept;

// Records the temporary file being written, at most one at a time: a path shorter than
// PATH_MAX, as every path a file could be created under is (a longer one is not recorded).
void hold_temporary_file(const char* path) noexcept;
// Forgets it: it has been renamed into place or removed.
void release_temporary_file() noexcept;

// Records extract's staging folder: `name` inside the folder open as `parent`, itself open as
// `dir`, holding the files staged so far, named by their numbers from 0; `shown` is the folder
// as messages name it (the output folder's path and `name`), for the line that says it stays
// when it cannot be removed. Both descriptors stay open until release_staging_folder. A name of
// 64 bytes or more is not recorded; a `shown` of PATH_MAX bytes or more is cut.
void hold_staging_folder(int parent, const char* name, int dir, const char* shown) noexcept;
// The number of files staged: the next one counts before it is created.
void count_staged_files(std::size_t files) noexcept;
void release_staging_folder() noexcept;

// Records the folders made for an output folder `path`, outermost first: each the first
// `lengths[i]` bytes of `path` (a path shorter than PATH_MAX; a longer one is not recorded), and
// `ids[i]` what it is, so that the ending removes none that another process has put at its name.
void hold_made_folders(const char* path, std::span<const std::size_t> lengths,
                       std::span<const FileIdentity> ids) noexcept;
void release_made_folders() noexcept;

// For the handlers (async-signal-safe): removes what is recorded, the temporary file, the
// staging folder with its files, then the made folders, innermost first, each only if empty
// and still the folder made. A staging folder that cannot be removed is named on standard error
// with the system's words, after `cause` ("stopped by SIGTERM"; none: the line starts with the
// path), as the command names it when it fails without a signal.
void remove_unfinished(const char* cause = nullptr) noexcept;

// Records the line (with its line feed) a failing command prints once it knows that something
// it made stays (a folder it could not remove): a stop signal that ends it before it prints the
// line writes it on standard error, so that what stays is named whenever the command ends. A
// line longer than the room kept for it is cut at a character's start and ends with "…".
void hold_last_words(const char* line, std::size_t size) noexcept;
void release_last_words() noexcept;

// From defer_forced_exit to allow_forced_exit the endings wait (their signals are blocked)
// and arrive after; the pairs nest. Without allow_forced_exit, they wait until
// end_forced_exit.
void defer_forced_exit() noexcept;
void allow_forced_exit() noexcept;
// Called inside the stretch once the command's result is whole and in place: from the stretch's
// end on, a stop signal ends the process at once as before, but the forced-exit signal (the CPU
// limit) waits until end_forced_exit, since its ending would report the result as a failure.
void result_in_place() noexcept;
// At the end of a command: a signal that waited ends the process now, by that signal.
void end_forced_exit() noexcept;

// defer_forced_exit for as long as it lives, also when an exception (running out of memory)
// leaves the stretch.
class ForcedExitWaits {
 public:
  ForcedExitWaits() noexcept { defer_forced_exit(); }
  ~ForcedExitWaits() { allow_forced_exit(); }
  ForcedExitWaits(const ForcedExitWaits&) = delete;
  ForcedExitWaits& operator=(const ForcedExitWaits&) = delete;
};

}  // namespace brelo::support
