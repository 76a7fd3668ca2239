#pragma once
// What a file or folder is, whatever its name says now: its device and inode. Code that takes
// back or removes only what it made itself asks this, never the name, which another process may
// have given to something else in the meantime.
#include <sys/stat.h>

namespace brelo::support {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& st) { return FileIdentity{st.st_dev, st.st_ino}; }

}  // namespace brelo::support
