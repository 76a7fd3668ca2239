#pragma once
// Putting a staged tree in place, all or nothing, and by identity. `extract` writes every file
// into a hidden staging folder inside the output folder first and then moves them to their
// places; should a move fail, what was moved is taken back and the folders made for it are
// removed. Other processes may work in the output folder all the while, so what this run takes
// back or removes is told by its identity (device and inode), recorded as it was written, moved
// or made, never by the name it had: a name may hold someone else's file by then. Folders are
// reached through descriptors held since they were made or first opened, not through paths
// opened again. What another process put at a name stays there; what cannot be taken back or
// removed is named, so that a run never ends as if clean while it leaves something behind.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/file_identity.hpp"
#include "workspace/claims.hpp"
#include "workspace/rules.hpp"

namespace brelo::app {

using support::FileIdentity;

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

// A part of a name, NUL-terminated for the system, in room of its own: no part of a name that
// passed name_limit_fault is longer, and putting things back must not need memory.
class PartName {
 public:
  const char* operator()(std::string_view part) {
    const std::size_t n = std::min(part.size(), workspace::kStoredPartLimit);
    part.copy(text_.data(), n);
    text_[n] = '\0';
    return text_.data();
  }

 private:
  std::array<char, workspace::kStoredPartLimit + 1> text_{};
};

// Whether `name` is a staging folder's: the prefix ".brelo-extract." and twelve lower-case hex
// digits.
bool is_staging_name(std::string_view name);

// Whether the staging folder `name` in `dir` belongs to an extract at work. A running extract
// holds an advisory lock on its staging folder for as long as the folder is there; the system
// lets go of it when the process ends, however it ends. A folder whose lock is held belongs to
// an extract at work, one whose lock can be had was left by one that was killed (SIGKILL, a power
// cut). A folder that cannot be opened or locked at all (a file system without locks) tells
// nothing, and counts as left behind.
bool staging_in_use(int dir, const char* name);

// "a, b and c", each a path in `folder`.
std::string listed_paths(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Why something could not be put at a place of the claims (0: the output folder itself): the
// system's error, or the kind of what stands there and is not replaced (`code` 0): a folder, a
// FIFO, a device or a socket where a file goes, a file or a link where a folder goes, or, at the
// look, a link where a file goes. `in_the_way` says that something stands at the place: a file or
// a link where a folder goes, anything where a file goes without leave to replace it. `moved`
// says that the folder at the place (the output folder for 0) was no longer at its name once the
// files were moved into it.
struct PlaceFault {
  int code = 0;
  std::uint32_t place = 0;
  bool in_the_way = false;
  std::string_view special;  // "folder", "file", "symbolic link", "FIFO", "character device", …
  bool moved = false;
};

// What `st` is, in the words of the messages: "folder", "file", "symbolic link", "FIFO",
// "character device", "block device", "socket".
std::string_view kind_of(const struct stat& st);

// The refusal of what stands at a file's place with leave to replace: nothing for a regular file
// or a link (a link is replaced, never followed), the kind of anything else.
std::optional<PlaceFault> refused_at_file(const struct stat& st, std::uint32_t place);

// Where the folder open as `fd` is now, as the system names it: empty when it cannot tell, or
// when the folder has been removed (`removed` is then set).
std::string folder_path_now(int fd, bool& removed);

// The stored path of a place: its parts from the output folder down, joined by "/".
std::string place_path(const workspace::Claims& claims, std::uint32_t place);

// The output folder's missing ancestors and itself, made for this run and removed again,
// innermost first, unless the extraction succeeds. Each is removed only while it is still the
// folder made, empty, and reached from the folder above it as it was made (held open, or
// opened again and checked): a folder renamed meanwhile, and what someone else put in its place
// or in it, are left alone.
class MadeFolders {
 public:
  MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders();

  // mkdir -p, remembering what it made, in the forced exit's record too; gives whether `dir`
  // itself was made here (one another process made meanwhile was not). Fails with the errno of
  // the failing call.
  std::expected<bool, int> make(const std::filesystem::path& dir);

  void keep();

  // Removes what was made and gives a line for each folder that could not be removed for
  // another reason than holding something (someone else's, or named already) or being another
  // folder now.
  std::vector<std::string> remove();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hidden folder inside the output folder that receives every file first, under a random
// name nothing in the output folder has. Only when all of them are there are they moved to their
// places, so a source that fails (a wrong checksum, a full disk) leaves the output folder as it
// was. It is locked (flock) from just after it is made until it is gone: the descriptor that
// holds the lock is closed only after the folder is removed. It is made before the output folder
// is looked at, so that another extract that looks at the folder from then on finds this one at
// work.
//
// Each of its files is known by its identity and by what it holds now: the file this run
// wrote, nothing (moved to its place), or the file it replaced there (with leave to replace).
// Removing the folder unlinks only those, and keeps a replaced file when the extraction failed:
// a file of the user's is never deleted on the way out of a failure.
class Staging {
 public:
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // Made in the folder open as `out`, named `out_path` in messages, and held in the forced exit's
  // record from the moment it is made.
  static std::expected<std::unique_ptr<Staging>, int> create(int out, const std::filesystem::path& out_path);

  int fd() const;
  const std::string& name() const;

  // The folder is made before the workspace is read: should the workspace store a file under
  // its name, it takes another, renamed with its lock before anything is staged in it, so that
  // the output folder is never without it.
  std::expected<void, int> avoid(const workspace::Claims& claims);

  // Creates the next file, staged as slot (its number), numbered from 0, and gives it open for
  // writing: a file written in slices is never held whole. A file left unfinished (a read that
  // fails halfway) is removed with the folder.
  std::expected<Fd, int> begin_file();
  // Writes the next file whole.
  std::expected<void, int> put(std::span<const std::uint8_t> bytes);

  // Removes what it holds of this run's, and the folder; `placed` when the files are in place,
  // so that the files they replaced go too. Gives a line naming what stays, if anything does;
  // nothing once the folder has gone (also when another process removed it with the output
  // folder). Called again it does nothing.
  std::optional<std::string> remove(const std::filesystem::path& out, bool placed);

 private:
  friend class Placing;
  struct State;
  explicit Staging(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A file to put in place: the place of the claims it goes to, and its slot in the staging folder.
struct Move {
  std::uint32_t place = 0;
  std::size_t slot = 0;
};

// Writes all of `bytes` to `fd`; the errno of the failing write.
std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);

// What putting the files in place came to.
struct Placed {
  std::optional<PlaceFault> fault;  // none: every file is in place
  // For a folder moved away: where it is now (empty when that cannot be told), or that it was
  // removed.
  std::string moved_to;
  bool removed = false;
  // On a failure: none of this run's files is left at a place (all were taken back, or another
  // process took their places), and a line for each thing not as it was.
  bool all_back = true;
  std::vector<std::string> left;
};

// Makes the folders the claims need inside the output folder `out` (open), then moves each file
// from the staging folder to its place, all or none: on the first failure what was moved is
// taken back and the folders made are removed, each only when it is still the one this run put
// there. Without `replace` nothing found at a file's place is replaced, however late it came:
// that is a fault in the way. With it, a regular file or a link found there trades places with
// the new file, so that it can be put back; a folder, a FIFO, a device or a socket there is
// refused, also when it came after the look. Once every file is moved, the output folder is
// checked to be at `out_path` still, and each folder the files went to at its name in the one
// above it: a folder moved away meanwhile took the files into it where no path given leads,
// which fails the moves as any fault does (`moved`). `out_path` names the output folder in the
// lines.
Placed put_in_place(int out, const std::filesystem::path& out_path, Staging& staging,
                    const workspace::Claims& claims, std::span<const Move> moves, bool replace);

}  // namespace brelo::app
