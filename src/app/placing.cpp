#include "app/placing.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/paths.hpp"
#include "support/forced_exit.hpp"
#include "support/os_error.hpp"
#include "support/random_name.hpp"
#include "support/rename.hpp"
#include "workspace/rules.hpp"

namespace brelo::app {

using support::identity_of;
using workspace::Claims;
using workspace::kStoredPartLimit;

namespace {

// The staging folder's name is this and a random part, twelve lower-case hex digits.
constexpr std::string_view kStagingPrefix = ".brelo-extract.";
constexpr std::size_t kRandomDigits = 12;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// openat, again while it is interrupted; the descriptor, or -1 with errno set.
int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The name of the i-th staged file: files are staged side by side, so that staging one costs
// no folders and no path longer than a number.
struct StagedName {
  std::array<char, 24> text{};
  explicit StagedName(std::size_t i) { std::snprintf(text.data(), text.size(), "%zu", i); }
  const char* c_str() const { return text.data(); }
};

// Whether `name` inside `dir` is `id`, not following a link.
bool is_at(int dir, const char* name, FileIdentity id) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && identity_of(st) == id;
}

// What the folder or file open as `fd` is; nothing known when fstat fails.
FileIdentity identity_of_open(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? identity_of(st) : FileIdentity{};
}

// How many folders may be held open at once: half of what the process may still open beyond a
// reserve for the rest of the command.
std::size_t descriptors_to_hold() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  constexpr rlim_t kReserve = 128;
  const rlim_t most = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
  return most > kReserve ? static_cast<std::size_t>((most - kReserve) / 2) : 0;
}

// Folders reached one part at a time from a folder the caller holds open (folder 0): each knows
// the folder above it, its part and its identity. Its descriptor is held while there are enough
// to go round; one that is not held is opened again, each folder on the way checked to be the
// one it was, so that a folder renamed meanwhile, or another put at its name, is never taken
// for it. The last folder opened so (one only) stays open, so that a walk down a path or back up
// it costs a step a folder. Nothing is allocated once it is made.
class FolderTrail {
 public:
  FolderTrail(int root, FileIdentity root_id, std::size_t folders, std::size_t hold)
      : root_(root), hold_(hold), above_(folders, 0), parts_(folders), ids_(folders), fds_(folders) {
    ids_[0] = root_id;
    way_.reserve(folders);
  }

  // Folder `n` (1 or more) is `part` in folder `above`, open as `fd`, and is `id`. The descriptor
  // is held while there are enough, else it is the last one opened.
  void set(std::uint32_t n, std::uint32_t above, std::string_view part, Fd fd, FileIdentity id) {
    above_[n] = above;
    parts_[n] = part;
    ids_[n] = id;
    if (held_ < hold_) {
      fds_[n] = std::move(fd);
      ++held_;
    } else {
      last_ = n;
      last_fd_ = std::move(fd);
    }
  }

  std::uint32_t above(std::uint32_t n) const { return above_[n]; }
  // Folder `n`'s own descriptor when it is held, else -1.
  int held(std::uint32_t n) const { return n == 0 ? root_ : fds_[n].get(); }
  std::string_view part(std::uint32_t n) const { return parts_[n]; }
  FileIdentity identity(std::uint32_t n) const { return ids_[n]; }

  // Folder `n` open, valid until the next call: its own descriptor when held, the last one
  // opened when it is that one, that one's folder above it or a folder inside it, else opened
  // from the nearest held folder above it. -1 with errno set when it cannot be reached as it
  // was (ESTALE: a folder on the way is another now).
  int reach(std::uint32_t n) {
    if (n == 0) return root_;
    if (fds_[n].get() >= 0) return fds_[n].get();
    if (last_fd_.get() >= 0) {
      if (last_ == n) return last_fd_.get();
      if (above_[last_] == n && step(last_fd_.get(), "..", n)) return last_fd_.get();
      PartName name;
      if (above_[n] == last_ && parts_[n].size() <= kStoredPartLimit && step(last_fd_.get(), name(parts_[n]), n)) {
        return last_fd_.get();
      }
    }
    way_.clear();
    for (std::uint32_t f = n; f != 0 && fds_[f].get() < 0; f = above_[f]) way_.push_back(f);
    const std::uint32_t from = way_.empty() ? n : above_[way_.back()];
    last_fd_ = Fd();
    int at = from == 0 ? root_ : fds_[from].get();
    PartName name;
    for (auto it = way_.rbegin(); it != way_.rend(); ++it) {
      if (parts_[*it].size() > kStoredPartLimit) {
        errno = ENAMETOOLONG;
        return -1;
      }
      if (!step(at, name(parts_[*it]), *it)) return -1;
      at = last_fd_.get();
    }
    return at;
  }

 private:
  // Opens `name` in `dir` as the last folder, when it is folder `n`.
  bool step(int dir, const char* name, std::uint32_t n) {
    Fd next(open_at(dir, name, kFolderFlags));
    struct stat st {};
    if (next.get() < 0 || ::fstat(next.get(), &st) != 0) return false;
    if (identity_of(st) != ids_[n]) {
      errno = ESTALE;
      return false;
    }
    last_ = n;
    last_fd_ = std::move(next);
    return true;
  }

  int root_;
  std::size_t hold_;
  std::size_t held_ = 0;
  std::vector<std::uint32_t> above_;
  std::vector<std::string_view> parts_;
  std::vector<FileIdentity> ids_;
  std::vector<Fd> fds_;
  std::vector<std::uint32_t> way_;
  std::uint32_t last_ = 0;
  Fd last_fd_;
};

}  // namespace

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool is_staging_name(std::string_view name) {
  if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + kRandomDigits) return false;
  return std::ranges::all_of(name.substr(kStagingPrefix.size()),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool staging_in_use(int dir, const char* name) {
  int fd;
  do {
    fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A shared lock only asks: the extract that may just have made the folder and not yet locked
  // it waits for it no longer than this call.
  int locked;
  do {
    locked = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  const bool held = locked != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string listed_paths(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += path_text(folder / names[i]);
  }
  return text;
}

std::string_view kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISLNK(st.st_mode)) return "symbolic link";
  if (S_ISFIFO(st.st_mode)) return "FIFO";
  if (S_ISCHR(st.st_mode)) return "character device";
  if (S_ISBLK(st.st_mode)) return "block device";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "special file";
}

std::optional<PlaceFault> refused_at_file(const struct stat& st, std::uint32_t place) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;
  return PlaceFault{0, place, true, kind_of(st)};
}

std::string folder_path_now(int fd, bool& removed) {
  removed = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    removed = true;
    return {};
  }
  // The system keeps the path each open folder is reached by, renames and all.
  std::array<char, 24 + 16> link{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.data(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<std::size_t>(n));
  if (path.ends_with(" (deleted)")) {
    removed = true;
    return {};
  }
  return path;
}

std::string place_path(const Claims& claims, std::uint32_t place) {
  std::vector<std::string_view> parts;
  for (std::uint32_t p = place; p != 0; p = claims.place(p).folder) parts.push_back(claims.place(p).part);
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

// --- The folders made for the output folder ---------------------------------------------------

namespace {

// The output folder's path is short in practice; a deep one keeps this many of its folders
// open, and reaches the rest again by identity.
constexpr std::size_t kHeldMadeFolders = 64;

}  // namespace

struct MadeFolders::State {
  std::string path;  // the output folder as given
  Fd base;           // the deepest folder of the path that was there, held from the start
  std::optional<FolderTrail> trail;
  struct Made {
    std::uint32_t folder;  // in the trail
    std::size_t end;       // where its part ends in `path`
    FileIdentity id;
  };
  std::vector<Made> made;
  // The folders of the trail, 0 to `last`, and room to tell which are still at their path.
  std::uint32_t last = 0;
  std::vector<char> on_path;

  // Removes the folders made, innermost first; records in `kept` (when given) each that could
  // not be removed for another reason than holding something or being another folder now. A
  // folder still reached through the ones above it, but no longer by its path (one above it was
  // moved away), is left with them where they went, as the folder moved is.
  void remove(std::vector<std::pair<std::size_t, int>>* kept) {
    PartName name;
    // The room was had when the folders were made: removing them needs no memory.
    const bool told = on_path.size() > last;
    if (told) {
      std::fill(on_path.begin(), on_path.end(), 0);
      on_path[0] = 1;
      for (std::uint32_t n = 1; n <= last; ++n) {
        const std::uint32_t above = trail->above(n);
        if (on_path[above] == 0) continue;
        const int dir = trail->reach(above);
        on_path[n] = dir >= 0 && is_at(dir, name(trail->part(n)), trail->identity(n)) ? 1 : 0;
      }
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (told && on_path[it->folder] == 0) continue;
      const int dir = trail->reach(trail->above(it->folder));
      if (dir < 0) continue;
      const char* text = name(trail->part(it->folder));
      if (!is_at(dir, text, it->id)) continue;
      if (::unlinkat(dir, text, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT &&
          kept != nullptr) {
        kept->emplace_back(it->end, errno);
      }
    }
    support::release_made_folders();
    made.clear();
  }
};

MadeFolders::MadeFolders() : state_(std::make_unique<State>()) {}

MadeFolders::~MadeFolders() {
  if (state_->made.empty()) return;
  support::defer_forced_exit();
  state_->remove(nullptr);
  support::allow_forced_exit();
}

std::expected<bool, int> MadeFolders::make(const std::filesystem::path& dir) {
  State& s = *state_;
  const support::ForcedExitWaits waits;
  s.path = dir.native();
  // Where each part of the path begins and ends, empty and "." parts set aside.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  for (std::size_t i = 0; i < s.path.size();) {
    if (s.path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = s.path.find('/', i);
    if (end == std::string::npos) end = s.path.size();
    if (std::string_view(s.path).substr(i, end - i) != ".") parts.emplace_back(i, end);
    i = end;
  }
  std::size_t there = parts.size();
  struct stat st {};
  for (; there > 0; --there) {
    if (::lstat(s.path.substr(0, parts[there - 1].second).c_str(), &st) == 0) break;
    if (errno != ENOENT) return std::unexpected(errno);
  }
  if (there == parts.size()) return false;

  // The folder the path leads to as it is (links followed: the user named it), then each
  // missing part in turn, made here or found made by another.
  const std::string base = there > 0 ? s.path.substr(0, parts[there - 1].second) : s.path.starts_with('/') ? "/" : ".";
  s.base = Fd(open_at(AT_FDCWD, base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (s.base.get() < 0 || ::fstat(s.base.get(), &st) != 0) return std::unexpected(errno);
  s.trail.emplace(s.base.get(), identity_of(st), parts.size() - there + 1,
                  std::min(kHeldMadeFolders, descriptors_to_hold()));
  s.made.reserve(parts.size() - there);
  s.on_path.assign(parts.size() - there + 1, 0);
  std::uint32_t at = 0;
  int code = 0;
  for (std::size_t j = there; j < parts.size() && code == 0; ++j) {
    const auto [begin, end] = parts[j];
    const std::string name = s.path.substr(begin, end - begin);
    const int parent = s.trail->reach(at);
    if (parent < 0) {
      code = errno;
      break;
    }
    const bool made = ::mkdirat(parent, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
      code = errno;
      break;
    }
    // A folder made here is opened as it is; one another process made meanwhile as the path leads.
    Fd fd(open_at(parent, name.c_str(), made ? kFolderFlags : O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      code = errno;
      break;
    }
    const auto n = static_cast<std::uint32_t>(j - there + 1);
    if (made) s.made.push_back(State::Made{n, end, identity_of(st)});
    s.trail->set(n, at, std::string_view(s.path).substr(begin, end - begin), std::move(fd), identity_of(st));
    at = n;
    s.last = n;
  }

  // Each folder made is the path cut short: the record keeps the path once, where each of them
  // ends in it and what each is.
  std::vector<std::size_t> lengths;
  std::vector<FileIdentity> ids;
  lengths.reserve(s.made.size());
  ids.reserve(s.made.size());
  for (const auto& made : s.made) {
    lengths.push_back(made.end);
    ids.push_back(made.id);
  }
  support::hold_made_folders(s.path.c_str(), lengths, ids);
  if (code != 0) return std::unexpected(code);
  return !s.made.empty() && s.made.back().end == parts.back().second;
}

void MadeFolders::keep() {
  support::release_made_folders();
  state_->made.clear();
}

std::vector<std::string> MadeFolders::remove() {
  State& s = *state_;
  if (s.made.empty()) return {};
  std::vector<std::pair<std::size_t, int>> kept;
  kept.reserve(s.made.size());
  {
    const support::ForcedExitWaits waits;
    s.remove(&kept);
  }
  std::vector<std::string> lines;
  for (const auto& [end, code] : kept) {
    lines.push_back(path_text(s.path.substr(0, end)) + " could not be removed: " + support::os_error_text(code));
  }
  return lines;
}

// --- The staging folder -----------------------------------------------------------------------

struct Staging::State {
  static constexpr int kTries = 16;

  int out;
  std::filesystem::path out_path;  // as the messages name the output folder
  std::string name;
  Fd dir;
  FileIdentity id;
  // What each staged file's slot holds: the file written, nothing, or the file it replaced.
  enum class Holds : std::uint8_t { Staged, Nothing, Replaced };
  struct Slot {
    FileIdentity staged;
    FileIdentity replaced;
    Holds holds = Holds::Staged;
  };
  std::vector<Slot> slots;

  static std::expected<std::unique_ptr<State>, int> make(int out) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
      std::string name = std::string(kStagingPrefix) + support::random_name_part();
      if (::mkdirat(out, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return std::unexpected(errno);
      }
      Fd fd(open_at(out, name.c_str(), kFolderFlags));
      struct stat st {};
      if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        const int code = errno;
        ::unlinkat(out, name.c_str(), AT_REMOVEDIR);
        return std::unexpected(code);
      }
      auto state = std::make_unique<State>();
      state->out = out;
      state->name = std::move(name);
      state->dir = std::move(fd);
      state->id = identity_of(st);
      return state;
    }
    return std::unexpected(EEXIST);
  }

  // The folder as the messages name it.
  std::string shown() const { return path_text(out_path / name); }

  // What a removal came to.
  struct Removed {
    int code = 0;        // why the folder could not be removed
    bool moved = false;  // it is no longer at its name, and not removed either
    std::size_t kept = 0;  // replaced files kept in it
  };

  // Unlinks what it holds of this run's (with the files replaced, when `placed`), then the folder
  // itself, while it is still the folder at its name.
  Removed remove(bool placed) {
    Removed removed;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot& slot = slots[i];
      FileIdentity held = slot.staged;
      if (slot.holds == Holds::Nothing) continue;
      if (slot.holds == Holds::Replaced) {
        if (!placed) {
          ++removed.kept;
          continue;
        }
        held = slot.replaced;
      }
      const StagedName file(i);
      if (is_at(dir.get(), file.c_str(), held)) ::unlinkat(dir.get(), file.c_str(), 0);
    }
    struct stat own {};
    // Removed already, as another process removes it with the output folder.
    if (::fstat(dir.get(), &own) == 0 && own.st_nlink == 0) return removed;
    struct stat st {};
    if (::fstatat(out, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      removed.code = errno;
      removed.moved = errno == ENOENT;
    } else if (identity_of(st) != id) {
      removed.moved = true;
    } else if (::unlinkat(out, name.c_str(), AT_REMOVEDIR) != 0) {
      removed.code = errno;
    }
    return removed;
  }
};

Staging::Staging(std::unique_ptr<State> state) : state_(std::move(state)) {}

Staging::~Staging() {
  if (state_->dir.get() < 0) return;
  support::defer_forced_exit();
  state_->remove(false);
  support::release_staging_folder();
  state_->dir = Fd();
  support::allow_forced_exit();
}

std::expected<std::unique_ptr<Staging>, int> Staging::create(int out, const std::filesystem::path& out_path) {
  auto staging = [&]() -> std::expected<std::unique_ptr<Staging>, int> {
    const support::ForcedExitWaits waits;
    auto made = State::make(out);
    if (!made) return std::unexpected(made.error());
    (*made)->out_path = out_path;
    support::hold_staging_folder(out, (*made)->name.c_str(), (*made)->dir.get(), (*made)->shown().c_str());
    return std::unique_ptr<Staging>(new Staging(std::move(*made)));
  }();
  // Outside the stretch in which signals wait: another extract that looks at the folder holds
  // the lock for a moment only, and a signal must still end this one meanwhile. A file system
  // without locks leaves the folder unlocked, as it was before locks were asked for.
  if (staging) {
    while (::flock((*staging)->fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return staging;
}

int Staging::fd() const { return state_->dir.get(); }

const std::string& Staging::name() const { return state_->name; }

std::expected<void, int> Staging::avoid(const Claims& claims) {
  State& s = *state_;
  if (!claims.taken(s.name)) return {};
  const support::ForcedExitWaits waits;
  for (int attempt = 0; attempt < State::kTries; ++attempt) {
    std::string name = std::string(kStagingPrefix) + support::random_name_part();
    if (claims.taken(name)) continue;
    const int code = support::rename_no_replace(s.out, s.name.c_str(), s.out, name.c_str());
    if (code == EEXIST) continue;
    if (code != 0) return std::unexpected(code);
    s.name = std::move(name);
    support::hold_staging_folder(s.out, s.name.c_str(), s.dir.get(), s.shown().c_str());
    return {};
  }
  return std::unexpected(EEXIST);
}

std::expected<Fd, int> Staging::begin_file() {
  State& s = *state_;
  const StagedName name(s.slots.size());
  s.slots.emplace_back();
  support::count_staged_files(s.slots.size());
  Fd fd(open_at(s.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  s.slots.back().staged = identity_of(st);
  return fd;
}

std::expected<void, int> Staging::put(std::span<const std::uint8_t> bytes) {
  auto fd = begin_file();
  if (!fd) return std::unexpected(fd.error());
  return write_all(fd->get(), bytes);
}

std::optional<std::string> Staging::remove(const std::filesystem::path& out, bool placed) {
  State& s = *state_;
  if (s.dir.get() < 0) return std::nullopt;
  State::Removed removed;
  {
    const support::ForcedExitWaits waits;
    removed = s.remove(placed);
    support::release_staging_folder();
    // Lets go of the lock: a folder left is one a later extract may name as left behind.
    s.dir = Fd();
  }
  const std::string folder = path_text(out / s.name);
  if (removed.moved) return folder + " was moved away while extracting and is left where it is";
  // A folder that keeps a replaced file is named with that file.
  if (removed.code == 0 || (removed.kept > 0 && removed.code == ENOTEMPTY)) return std::nullopt;
  return folder + " could not be removed: " + support::os_error_text(removed.code);
}

// --- The moves --------------------------------------------------------------------------------

// Puts the files in place one by one, and takes them back; see put_in_place.
class Placing {
 public:
  Placing(int out, Staging& staging, const Claims& claims, bool replace, std::size_t moves)
      : staging_(*staging.state_),
        claims_(claims),
        replace_(replace),
        trail_(out, identity_of_open(out), claims.places(), descriptors_to_hold()) {
    moved_.reserve(moves);
    made_.reserve(claims.places());
    // Each move leaves at most two lines, each folder made one.
    left_.reserve(2 * moves + claims.places());
  }
  Placing(const Placing&) = delete;
  Placing& operator=(const Placing&) = delete;
  ~Placing() {
    if (!settled_) take_back();
  }

  // Opens every folder the files go to, making those that are missing, before the first file
  // moves: from then on each is held (or reached again by identity), whatever happens to the
  // names on the way.
  std::optional<PlaceFault> make_folders() {
    PartName name;
    for (std::uint32_t p = 1; p < claims_.places(); ++p) {
      const Claims::Place place = claims_.place(p);
      if (place.file) continue;
      const int parent = trail_.reach(place.folder);
      if (parent < 0) return PlaceFault{errno, p, false, {}};
      const char* text = name(place.part);
      bool made = false;
      Fd fd;
      for (;;) {
        fd = Fd(open_at(parent, text, kFolderFlags));
        if (fd.get() >= 0) break;
        // ENOTDIR or ELOOP: a file or a link where the folder goes, which --force does not
        // replace either.
        if (errno == ENOTDIR || errno == ELOOP) {
          const int code = errno;
          struct stat st {};
          if (replace_ && ::fstatat(parent, text, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
            return PlaceFault{0, p, true, kind_of(st)};
          }
          return PlaceFault{code, p, true, {}};
        }
        if (errno != ENOENT || made) return PlaceFault{errno, p, false, {}};
        if (::mkdirat(parent, text, 0777) == 0) {
          made = true;
        } else if (errno != EEXIST) {
          return PlaceFault{errno, p, false, {}};
        }
      }
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) return PlaceFault{errno, p, false, {}};
      if (made) made_.push_back(p);
      trail_.set(p, place.folder, place.part, std::move(fd), identity_of(st));
    }
    return std::nullopt;
  }

  // Moves the file staged in `move.slot` to its place.
  std::optional<PlaceFault> move(const Move& move) {
    const Claims::Place place = claims_.place(move.place);
    const int dir = trail_.reach(place.folder);
    if (dir < 0) return PlaceFault{errno, move.place, false, {}};
    PartName name;
    const char* to = name(place.part);
    const StagedName from(move.slot);
    const int staging = staging_.dir.get();
    if (!replace_) {
      const int code = support::rename_no_replace(staging, from.c_str(), dir, to);
      if (code != 0) return PlaceFault{code, move.place, code == EEXIST, {}};
      moved(move, false, {});
      return std::nullopt;
    }
    // Something that comes and goes at the place is met a few times at most.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (::renameat2(staging, from.c_str(), dir, to, RENAME_NOREPLACE) == 0) {
        moved(move, false, {});
        return std::nullopt;
      }
      if (cannot_trade(errno)) return replace_for_good(move, dir, to);
      if (errno != EEXIST) return PlaceFault{errno, move.place, false, {}};
      struct stat st {};
      if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return PlaceFault{errno, move.place, false, {}};
      }
      if (auto refused = refused_at_file(st, move.place)) return refused;
      if (::renameat2(staging, from.c_str(), dir, to, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) continue;
        if (cannot_trade(errno)) return replace_for_good(move, dir, to);
        return PlaceFault{errno, move.place, false, {}};
      }
      // What came into the staging folder is what stood at the place at the moment of the
      // trade, whatever was looked at a moment before: that is what may not be a folder. One
      // that is goes back with the rest.
      struct stat old {};
      const bool known = ::fstatat(staging, from.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
      const int code = errno;
      moved(move, true, known ? identity_of(old) : FileIdentity{});
      if (!known) return PlaceFault{code, move.place, false, {}};
      return refused_at_file(old, move.place);
    }
    return PlaceFault{EEXIST, move.place, true, {}};
  }

  // Takes back every file moved, the last first, and removes the folders made; what cannot be
  // is recorded.
  void take_back() {
    settled_ = true;
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) take_back(*it);
    PartName name;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const int dir = trail_.reach(trail_.above(*it));
      if (dir < 0) continue;
      const char* text = name(trail_.part(*it));
      if (!is_at(dir, text, trail_.identity(*it))) continue;
      if (::unlinkat(dir, text, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
        left_.push_back(Left{Left::Kind::FolderKept, *it, 0, errno});
      }
    }
  }

  // Whether the output folder is still at `out_path` and every folder the files went to at its
  // name in the one above it; the first that is not is the fault, and where it went is kept.
  std::optional<PlaceFault> check_still_there(const std::filesystem::path& out_path) {
    struct stat st {};
    const bool gone = ::stat(out_path.c_str(), &st) != 0 ? errno == ENOENT || errno == ENOTDIR
                                                         : identity_of(st) != trail_.identity(0);
    if (gone) {
      moved_to_ = folder_path_now(trail_.reach(0), removed_);
      return PlaceFault{0, 0, false, {}, true};
    }
    PartName name;
    for (std::uint32_t p = 1; p < claims_.places(); ++p) {
      const Claims::Place place = claims_.place(p);
      if (place.file) continue;
      // What cannot be looked at (a folder whose rights were taken away) is taken to be there:
      // only a folder found gone, or another at its name, was moved.
      const int dir = trail_.reach(place.folder);
      if (dir < 0 && errno != ESTALE) continue;
      if (dir >= 0) {
        struct stat at {};
        if (::fstatat(dir, name(place.part), &at, AT_SYMLINK_NOFOLLOW) == 0 ? identity_of(at) == trail_.identity(p)
                                                                         : errno != ENOENT && errno != ENOTDIR) {
          continue;
        }
      }
      // A folder no longer reached by its path is no longer held either, unless it was among
      // those held from the start: only then can it tell where it went.
      const int fd = trail_.held(p);
      if (fd >= 0) moved_to_ = folder_path_now(fd, removed_);
      return PlaceFault{0, p, false, {}, true};
    }
    return std::nullopt;
  }

  const std::string& moved_to() const { return moved_to_; }
  bool removed() const { return removed_; }

  void settle() { settled_ = true; }

  bool all_back() const {
    return std::ranges::none_of(left_, [](const Left& left) { return left.kind == Left::Kind::NotTakenBack; });
  }

  std::vector<std::string> lines(const std::filesystem::path& out) const {
    std::vector<std::string> lines;
    lines.reserve(left_.size());
    for (const Left& left : left_) {
      const std::string at = path_text(out / place_path(claims_, left.place));
      switch (left.kind) {
        case Left::Kind::NotTakenBack:
          lines.push_back(at + " could not be taken back: " + support::os_error_text(left.code));
          break;
        case Left::Kind::Replaced:
          lines.push_back(at + " was left as it is: another process put something else there");
          break;
        case Left::Kind::KeptAside:
          lines.push_back("the file that was at " + at + " is kept as " +
                          path_text(out / staging_.name / StagedName(left.slot).c_str()));
          break;
        case Left::Kind::FolderKept:
          lines.push_back(at + " could not be removed: " + support::os_error_text(left.code));
          break;
      }
    }
    return lines;
  }

 private:
  struct Moved {
    std::uint32_t place;
    std::size_t slot;
    bool traded;  // the file that stood at the place is in the slot now
  };
  // What is not as it was after the take-back.
  struct Left {
    enum class Kind : std::uint8_t {
      NotTakenBack,  // this run's file stays at the place: `code`
      Replaced,      // the place holds another's file now, left as it is
      KeptAside,     // the file this run replaced stays in the staging folder, at `slot`
      FolderKept,    // a folder made could not be removed: `code`
    };
    Kind kind;
    std::uint32_t place;
    std::size_t slot;
    int code;
  };
  using Holds = Staging::State::Holds;

  static bool cannot_trade(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

  void moved(const Move& move, bool traded, FileIdentity old) {
    moved_.push_back(Moved{move.place, move.slot, traded});
    auto& slot = staging_.slots[move.slot];
    slot.holds = traded ? Holds::Replaced : Holds::Nothing;
    slot.replaced = old;
  }

  // A file system that cannot trade places replaces the old file for good; the new one is
  // still taken back on failure.
  std::optional<PlaceFault> replace_for_good(const Move& move, int dir, const char* to) {
    struct stat st {};
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (auto refused = refused_at_file(st, move.place)) return refused;
    } else if (errno != ENOENT) {
      return PlaceFault{errno, move.place, false, {}};
    }
    const StagedName from(move.slot);
    if (::renameat(staging_.dir.get(), from.c_str(), dir, to) != 0) return PlaceFault{errno, move.place, false, {}};
    moved(move, false, {});
    return std::nullopt;
  }

  // Takes one file back, only while its place still holds it; a file it replaced goes back to
  // the place, or stays in the staging folder when that cannot be.
  void take_back(const Moved& moved) {
    auto& slot = staging_.slots[moved.slot];
    const auto leave = [&](Left::Kind kind, int code) {
      left_.push_back(Left{kind, moved.place, moved.slot, code});
      if (moved.traded) left_.push_back(Left{Left::Kind::KeptAside, moved.place, moved.slot, 0});
    };
    const Claims::Place place = claims_.place(moved.place);
    const int dir = trail_.reach(place.folder);
    if (dir < 0) return leave(Left::Kind::NotTakenBack, errno);
    PartName name;
    const char* at = name(place.part);
    const StagedName back(moved.slot);
    const int staging = staging_.dir.get();
    struct stat st {};
    if (::fstatat(dir, at, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return leave(Left::Kind::NotTakenBack, errno);
      // Another process took the file away: nothing of this run's is there, and what it
      // replaced can go back.
      if (!moved.traded) return;
      if (support::rename_no_replace(staging, back.c_str(), dir, at) == 0) {
        slot.holds = Holds::Nothing;
      } else {
        left_.push_back(Left{Left::Kind::KeptAside, moved.place, moved.slot, 0});
      }
      return;
    }
    if (identity_of(st) != slot.staged) return leave(Left::Kind::Replaced, 0);
    // The place held this run's file a moment ago. Should another process put its own there in
    // between, what comes into the staging folder is that, and it goes back again.
    if (moved.traded) {
      if (::renameat2(dir, at, staging, back.c_str(), RENAME_EXCHANGE) != 0) {
        return leave(Left::Kind::NotTakenBack, errno);
      }
      if (is_at(staging, back.c_str(), slot.staged)) {
        slot.holds = Holds::Staged;
        return;
      }
      ::renameat2(dir, at, staging, back.c_str(), RENAME_EXCHANGE);
      return leave(Left::Kind::Replaced, 0);
    }
    if (const int code = support::rename_no_replace(dir, at, staging, back.c_str()); code != 0) {
      return leave(Left::Kind::NotTakenBack, code);
    }
    if (is_at(staging, back.c_str(), slot.staged)) {
      slot.holds = Holds::Staged;
      return;
    }
    // Should it not go back, it stays in the staging folder, which is then named as left.
    support::rename_no_replace(staging, back.c_str(), dir, at);
    leave(Left::Kind::Replaced, 0);
  }

  Staging::State& staging_;
  const Claims& claims_;
  bool replace_;
  FolderTrail trail_;
  std::vector<Moved> moved_;
  std::vector<std::uint32_t> made_;
  std::vector<Left> left_;
  std::string moved_to_;
  bool removed_ = false;
  bool settled_ = false;
};

Placed put_in_place(int out, const std::filesystem::path& out_path, Staging& staging, const Claims& claims,
                    std::span<const Move> moves, bool replace) {
  Placing placing(out, staging, claims, replace, moves.size());
  Placed placed;
  placed.fault = placing.make_folders();
  for (std::size_t i = 0; i < moves.size() && !placed.fault; ++i) placed.fault = placing.move(moves[i]);
  if (!placed.fault) placed.fault = placing.check_still_there(out_path);
  if (!placed.fault) {
    placing.settle();
    return placed;
  }
  placing.take_back();
  placed.all_back = placing.all_back();
  placed.left = placing.lines(out_path);
  placed.moved_to = placing.moved_to();
  placed.removed = placing.removed();
  return placed;
}

}  // namespace brelo::app
