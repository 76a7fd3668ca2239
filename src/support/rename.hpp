#pragma once
// Putting a finished file in place without ever replacing one that is there, however late it
// appeared: the writers' temporary files and extract's staged files alike.

namespace brelo::support {

// Renames `from` (inside the folder open as `from_dir`, or AT_FDCWD) to `to` (inside `to_dir`)
// unless something is at `to`: 0, or the errno of the failing call, EEXIST when something is
// there. A file system that cannot refuse in the rename itself gets a hard link instead, and
// one without hard links either a look right before a plain rename, the narrowest window left.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) noexcept;

}  // namespace brelo::support
