#pragma once
// A command may be ended from a signal handler at any point of its work (the CPU limit, see
// app/cpu_limit.hpp). What such an ending must not leave behind is told here, by the code that
// makes it, as it happens: the temporary file a writer has open, which the ending removes, and
// the stretch in which a command puts its result in place (a rename, extract's moves), which the
// ending waits for, so that a result in place is never reported as a failure and a result half
// in place never stays.
//
// Without a forced-exit signal (tests, fuzz targets, any code outside a command) deferring does
// nothing; the file is still recorded.
namespace brelo::support {

// The signal whose handler ends the process; 0 (none) when no handler is in place.
void set_forced_exit_signal(int signal) noexcept;

// Records the temporary file being written, at most one at a time: a path shorter than
// PATH_MAX, as every path a file could be created under is (a longer one is not recorded).
void hold_temporary_file(const char* path) noexcept;
// Forgets it: it has been renamed into place or removed.
void release_temporary_file() noexcept;
// For the handler (async-signal-safe): removes the recorded file, if any.
void remove_temporary_file() noexcept;

// From defer_forced_exit to allow_forced_exit, the signal waits (it is blocked) and arrives
// after; without allow_forced_exit, never: the command ends as it reports.
void defer_forced_exit() noexcept;
void allow_forced_exit() noexcept;

}  // namespace brelo::support
