#include "app/extract.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "support/forced_exit.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/quote.hpp"
#include "support/random_name.hpp"
#include "support/rename.hpp"
#include "support/siphash.hpp"
#include "workspace/claims.hpp"
#include "workspace/reader.hpp"
#include "workspace/rules.hpp"

namespace brelo::app {

using workspace::Claims;
using workspace::for_each_part;
using workspace::kStoredNameLimit;
using workspace::kStoredPartLimit;
using workspace::names_no_file;

namespace {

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

// The staging folder's name is this and a random part, twelve lower-case hex digits.
constexpr std::string_view kStagingPrefix = ".brelo-extract.";
constexpr std::size_t kRandomDigits = 12;

bool is_staging_name(std::string_view name) {
  if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + kRandomDigits) return false;
  return std::ranges::all_of(name.substr(kStagingPrefix.size()),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A running extract holds an advisory lock on its staging folder for as long as the folder is
// there; the system lets go of it when the process ends, however it ends. A folder whose lock
// is held belongs to an extract at work, one whose lock can be had was left by one that was
// killed (SIGKILL, a power cut). A folder that cannot be opened or locked at all (a file system
// without locks) tells nothing, and counts as left behind.
bool staging_in_use(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// What the output directory holds besides this extract's own staging folder. Anything else in
// it, or a failure to read an entry, makes it not empty: only a listing that ends cleanly with
// nothing but ".", ".." and that folder proves it empty. The staging folders of extracts at work
// in it are named, wherever they are among what it holds; when all it holds is staging folders
// left behind, their names are given, so that the refusal can say what to remove.
struct Contents {
  bool empty = true;
  std::vector<std::string> in_use;
  std::vector<std::string> leftovers;
};

std::expected<Contents, int> directory_contents(int dir, std::string_view own) {
  // A listing of its own, so that `dir` is neither moved nor closed.
  int copy;
  do {
    copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (copy < 0 && errno == EINTR);
  if (copy < 0) return std::unexpected(errno);
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int code = errno;
    ::close(copy);
    return std::unexpected(code);
  }
  Contents contents;
  bool only_leftovers = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) {
        contents.empty = false;
        only_leftovers = false;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == own) continue;
    contents.empty = false;
    if (!is_staging_name(name)) {
      only_leftovers = false;
      continue;
    }
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!folder) {
      only_leftovers = false;
    } else if (staging_in_use(::dirfd(listing), entry->d_name)) {
      contents.in_use.emplace_back(name);
    } else {
      contents.leftovers.emplace_back(name);
    }
  }
  ::closedir(listing);
  if (!only_leftovers || !contents.in_use.empty()) contents.leftovers.clear();
  std::ranges::sort(contents.in_use);
  std::ranges::sort(contents.leftovers);
  return contents;
}

// "a, b and c", each a path in `out`.
std::string listed_paths(const std::filesystem::path& out, const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += path_text(out / names[i]);
  }
  return text;
}

// The refusal of a directory that another extract is filling: with or without --force, as two
// extracts moving files into one folder at once would leave it a mixture of both.
std::string in_use_message(const std::filesystem::path& out, const std::vector<std::string>& in_use) {
  const std::string text = path_text(out) + " is being extracted into by ";
  if (in_use.size() == 1) {
    return text + "another brelo (" + listed_paths(out, in_use) + "); wait for it, or choose another folder";
  }
  return text + "other brelo processes (" + listed_paths(out, in_use) + "); wait for them, or choose another folder";
}

// The refusal of a directory that holds something, naming what an interrupted extract left.
std::string not_empty_message(const std::filesystem::path& out, const std::vector<std::string>& leftovers) {
  const std::string out_text = path_text(out);
  if (leftovers.empty()) return out_text + " is not empty; pass --force to overwrite";
  std::string message = out_text + " is not empty: it holds " + listed_paths(out, leftovers);
  message += leftovers.size() == 1 ? ", left by an interrupted extract; remove it"
                                   : ", left by interrupted extracts; remove them";
  return message + ", or pass --force to overwrite";
}

// The refusal of what came into the directory after it was looked at, at `place` (a stored
// name, or the part of one that names a folder): nothing there is replaced without --force, and
// everything moved so far has been taken back.
std::string appeared_message(const std::filesystem::path& out, std::string_view place) {
  return path_text(out / place) + " appeared while extracting; nothing was extracted";
}

// The directory `name` inside `dir`, made when missing (then `made` is set). A symbolic link
// is never followed (ELOOP, ENOTDIR), so nothing the workspace names can be written outside
// the extraction directory.
std::expected<Fd, int> open_subdirectory(int dir, const char* name, bool& made) {
  made = false;
  for (;;) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    if (errno == EINTR) continue;
    if (errno != ENOENT) return std::unexpected(errno);
    if (::mkdirat(dir, name, 0777) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return std::unexpected(errno);
    }
  }
}

// Where a stored name lands below the directory: the folders that hold it and its final part,
// joined by "/" with "." and empty parts set aside (`key`, one text per place), and where the
// final part begins in it (key.size() when the name ends as a folder would, in "/" or ".").
// The final part ends the key, so it is a NUL-terminated name of its own.
struct Landing {
  std::string key;
  std::size_t leaf = 0;

  const char* leaf_name() const { return key.c_str() + leaf; }
  bool has_leaf() const { return leaf < key.size(); }
  // Calls `each(folder)` for the folders, outermost first.
  template <class Each>
  void for_each_folder(Each&& each) const {
    for_each_part(std::string_view(key).substr(0, leaf), each);
  }
};

Landing land(std::string_view stored) {
  Landing landing;
  landing.key.reserve(stored.size());
  for_each_part(stored, [&](std::string_view part) {
    if (!landing.key.empty()) landing.key += '/';
    landing.leaf = landing.key.size();
    landing.key += part;
  });
  if (names_no_file(stored)) {
    if (!landing.key.empty()) landing.key += '/';
    landing.leaf = landing.key.size();
  }
  return landing;
}

// Creates or truncates `name` inside `dir` and writes `bytes`, never through a link.
std::expected<void, int> write_file_at(int dir, const std::string& name,
                                       std::span<const std::uint8_t> bytes) {
  if (name.empty()) return std::unexpected(EISDIR);
  int raw;
  do {
    raw = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(errno);
  Fd fd(raw);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The output directory's missing ancestors and itself, made for this run and removed again,
// innermost first, unless the extraction succeeds. Only empty ones go: what someone else put
// there in the meantime keeps its folder.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    if (made_.empty()) return;
    support::defer_forced_exit();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    support::release_made_folders();
    support::allow_forced_exit();
  }

  // mkdir -p, remembering what it made, in the forced exit's record too; gives whether `dir`
  // itself was made here (one another process made meanwhile was not). Fails with the errno of
  // the failing call.
  std::expected<bool, int> make(const std::filesystem::path& dir) {
    const support::ForcedExitWaits waits;
    auto made = make_all(dir);
    record(dir);
    if (!made) return std::unexpected(made.error());
    return !made_.empty() && made_.back() == dir;
  }

  void keep() {
    support::release_made_folders();
    made_.clear();
  }

 private:
  std::expected<void, int> make_all(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    struct stat st {};
    for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
      if (::lstat(p.c_str(), &st) == 0) break;
      if (errno != ENOENT) return std::unexpected(errno);
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    made_.reserve(missing.size());
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) == 0) {
        made_.push_back(*it);
      } else if (errno != EEXIST) {
        return std::unexpected(errno);
      }
    }
    return {};
  }

  // Each folder made is `dir` cut short, as its parents are: the record keeps `dir` once and
  // where each of them ends in it.
  void record(const std::filesystem::path& dir) {
    std::vector<std::size_t> lengths;
    lengths.reserve(made_.size());
    const std::string_view whole = dir.native();
    for (const auto& folder : made_) {
      if (!whole.starts_with(folder.native())) return;
      lengths.push_back(folder.native().size());
    }
    support::hold_made_folders(dir.c_str(), lengths);
  }

  std::vector<std::filesystem::path> made_;
};

// A part of a name, NUL-terminated for the system, in room of its own: no part of a name that
// passed name_limit_fault is longer, and putting things back must not need memory.
class PartName {
 public:
  const char* operator()(std::string_view part) {
    const std::size_t n = std::min(part.size(), kStoredPartLimit);
    part.copy(text_.data(), n);
    text_[n] = '\0';
    return text_.data();
  }

 private:
  std::array<char, kStoredPartLimit + 1> text_{};
};

}  // namespace

// What is already in an existing output directory at the places the files take, as the writes
// would find it: a file or a link where a folder is needed (ENOTDIR), a folder (EISDIR) or a
// link (ELOOP) where a file goes. Anything else at a file's place is replaced.
//
// The places are walked as the tree they form, each looked at once however many names share it,
// from its folder opened once for all it holds. Of several faults the one given is that of the
// place claimed first, as a walk of the names in turn would meet it first.
std::expected<PlacesLooked, int> check_places(int out, const Claims& claims) {
  const std::uint32_t count = claims.places();
  // The places each folder holds, in the order they were claimed: those of folder f are
  // held[begin[f]] to held[begin[f + 1]], and each comes after its folder.
  std::vector<std::uint32_t> begin(std::size_t{count} + 1, 0);
  for (std::uint32_t p = 1; p < count; ++p) ++begin[claims.place(p).folder + 1];
  for (std::uint32_t p = 0; p < count; ++p) begin[p + 1] += begin[p];
  std::vector<std::uint32_t> held(begin[count]);
  {
    std::vector<std::uint32_t> filled(begin.begin(), begin.end() - 1);
    for (std::uint32_t p = 1; p < count; ++p) held[filled[claims.place(p).folder]++] = p;
  }

  // The folders from `out` down to the one being walked. A name may be 2,048 folders deep, more
  // than the descriptors a process may hold, so only the innermost few stay open; one closed on
  // the way down is opened again from the nearest open one when it is needed once more.
  constexpr std::size_t kOpenFolders = 32;
  constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  struct Frame {
    std::uint32_t place;
    std::uint32_t next;  // in `held`
    Fd fd;               // closed (-1) for `out` itself and for the folders closed on the way
  };
  std::vector<Frame> path;
  path.push_back(Frame{0, begin[0], Fd()});
  const auto fd_at = [&](std::size_t level) { return level == 0 ? out : path[level].fd.get(); };
  PlacesLooked looked;
  PartName name;
  // The folder `place` at `level`, opened in the one above it.
  const auto open_at = [&](std::size_t level, std::uint32_t place) -> std::expected<Fd, int> {
    Fd fd(::openat(fd_at(level - 1), name(claims.place(place).part), kFolder));
    if (fd.get() < 0) return std::unexpected(errno);
    ++looked.folders_opened;
    if (level > kOpenFolders) path[level - kOpenFolders].fd = Fd();
    return fd;
  };

  std::uint32_t fault_at = count;
  int fault = 0;
  while (!path.empty()) {
    const std::size_t level = path.size() - 1;
    Frame& frame = path.back();
    // Places below are claimed after their folder: none after the first fault found can come
    // before it.
    if (frame.next == begin[frame.place + 1] || held[frame.next] > fault_at) {
      path.pop_back();
      continue;
    }
    const std::uint32_t p = held[frame.next++];
    if (fd_at(level) < 0) {
      std::size_t from = level;
      while (fd_at(from) < 0) --from;
      for (std::size_t l = from + 1; l <= level; ++l) {
        auto fd = open_at(l, path[l].place);
        if (!fd) return std::unexpected(fd.error());
        path[l].fd = std::move(*fd);
      }
    }
    const Claims::Place place = claims.place(p);
    struct stat st {};
    ++looked.places;
    int code = 0;
    if (::fstatat(fd_at(level), name(place.part), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there, and so nothing below it either.
      if (errno != ENOENT) code = errno;
    } else if (place.file) {
      if (S_ISDIR(st.st_mode)) code = EISDIR;
      if (S_ISLNK(st.st_mode)) code = ELOOP;
    } else if (!S_ISDIR(st.st_mode)) {
      code = ENOTDIR;
    } else if (auto fd = open_at(level + 1, p); !fd) {
      code = fd.error();
    } else {
      path.push_back(Frame{p, begin[p], std::move(*fd)});
    }
    if (code != 0) {
      fault_at = p;
      fault = code;
    }
  }
  if (fault != 0) return std::unexpected(fault);
  return looked;
}

namespace {

// A folder made in the output directory: the first `length` bytes of its landing's key.
struct MadeFolder {
  const Landing* landing;
  std::size_t length;
};

// The folder that holds a landing's file, reached one part at a time from `out`; made on the
// way when `made` is given, each folder made recorded in it. On failure `failed_at`, when
// given, is how much of the key names the folder that could not be had.
std::expected<Fd, int> open_parent(int out, const Landing& landing, std::vector<MadeFolder>* made,
                                   std::size_t* failed_at = nullptr) {
  Fd parent(::dup(out));
  if (parent.get() < 0) return std::unexpected(errno);
  PartName name;
  int code = 0;
  landing.for_each_folder([&](std::string_view folder) {
    if (code != 0) return;
    const char* text = name(folder);
    const auto length = static_cast<std::size_t>(folder.data() + folder.size() - landing.key.data());
    if (failed_at != nullptr) *failed_at = length;
    if (made == nullptr) {
      Fd next(::openat(parent.get(), text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) {
        code = errno;
        return;
      }
      parent = std::move(next);
      return;
    }
    // Recorded first (as the length of the path up to it), so that running out of memory can
    // never strand a folder made here.
    made->push_back(MadeFolder{&landing, length});
    bool was_made = false;
    auto next = open_subdirectory(parent.get(), text, was_made);
    if (!was_made) made->pop_back();
    if (!next) {
      code = next.error();
      return;
    }
    parent = std::move(*next);
  });
  if (code != 0) return std::unexpected(code);
  return parent;
}

// The name of the i-th staged file: files are staged side by side, so that staging one costs
// no folders and no path longer than a number.
struct StagedName {
  std::array<char, 24> text{};
  explicit StagedName(std::size_t i) { std::snprintf(text.data(), text.size(), "%zu", i); }
  const char* c_str() const { return text.data(); }
};

// A hidden folder inside the output directory that receives every file first. Only when all
// of them are there are they moved to their places, so a source that fails (a wrong checksum,
// a full disk) leaves the output directory as it was. Everything in it is this run's own, and
// it is emptied and removed when it goes. It is locked (staging_in_use) from just after it is
// made until it is gone: the descriptor that holds the lock is closed only after the folder is
// removed. It is made before the output directory is looked at, so that another extract that
// looks at the directory from then on finds this one at work.
class Staging {
 public:
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  Staging(Staging&&) = delete;
  ~Staging() {
    if (dir_.get() < 0) return;
    support::defer_forced_exit();
    for (std::size_t i = 0; i < files_; ++i) ::unlinkat(dir_.get(), StagedName(i).c_str(), 0);
    ::unlinkat(out_, name_.c_str(), AT_REMOVEDIR);
    support::release_staging_folder();
    dir_ = Fd();
    support::allow_forced_exit();
  }

  // Under a random name that nothing in `out` has; held in the forced exit's record from the
  // moment it is made.
  static std::expected<std::unique_ptr<Staging>, int> create(int out) {
    auto staging = [&] {
      const support::ForcedExitWaits waits;
      auto made = make(out);
      if (made) support::hold_staging_folder(out, (*made)->name_.c_str(), (*made)->fd());
      return made;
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

  int fd() const { return dir_.get(); }
  const std::string& name() const { return name_; }

  // The folder is made before the workspace is read: should the workspace store a file under
  // its name, it takes another, renamed with its lock before anything is staged in it, so that
  // the output directory is never without it.
  std::expected<void, int> avoid(const Claims& claims) {
    if (!claims.taken(name_)) return {};
    const support::ForcedExitWaits waits;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      std::string name = std::string(kStagingPrefix) + support::random_name_part();
      if (claims.taken(name)) continue;
      const int code = support::rename_no_replace(out_, name_.c_str(), out_, name.c_str());
      if (code == EEXIST) continue;
      if (code != 0) return std::unexpected(code);
      name_ = std::move(name);
      support::hold_staging_folder(out_, name_.c_str(), dir_.get());
      return {};
    }
    return std::unexpected(EEXIST);
  }

  // Writes the next file; it is staged as StagedName(its number), numbered from 0.
  std::expected<void, int> put(std::span<const std::uint8_t> bytes) {
    const StagedName name(files_++);
    support::count_staged_files(files_);
    return write_file_at(dir_.get(), name.c_str(), bytes);
  }

 private:
  static constexpr int kTries = 16;

  static std::expected<std::unique_ptr<Staging>, int> make(int out) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
      std::string name = std::string(kStagingPrefix) + support::random_name_part();
      if (::mkdirat(out, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return std::unexpected(errno);
      }
      const int fd = ::openat(out, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        const int code = errno;
        ::unlinkat(out, name.c_str(), AT_REMOVEDIR);
        return std::unexpected(code);
      }
      return std::unique_ptr<Staging>(new Staging(out, std::move(name), Fd(fd)));
    }
    return std::unexpected(EEXIST);
  }

  Staging(int out, std::string name, Fd dir) : out_(out), name_(std::move(name)), dir_(std::move(dir)) {}

  int out_;
  std::string name_;
  Fd dir_;
  std::size_t files_ = 0;  // staged (later: what was moved out or in)
};

// Why a file could not be moved: the system's error and, when something stands where a folder
// or the file itself goes (a file or a link where a folder goes, anything where the file goes),
// the part of the landing's key that names that place.
struct MoveFault {
  int code = 0;
  std::optional<std::string_view> in_the_way;
};

// Moves the staged files to their places in the output directory, all or none, and folders
// made on the way are removed again, until commit(). Without `replace` nothing found at a
// file's place is replaced, however late it came: the move fails. With it, a file that
// replaces one already there trades places with it, so that the old one can be put back.
class Moves {
 public:
  // Room for `files` moves is reserved up front.
  Moves(int out, int staging, std::size_t files, bool replace) : out_(out), staging_(staging), replace_(replace) {
    moved_.reserve(files);
  }
  Moves(const Moves&) = delete;
  Moves& operator=(const Moves&) = delete;
  ~Moves() {
    if (committed_) return;
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
      auto parent = open_parent(out_, *it->landing, nullptr);
      if (!parent) continue;
      const StagedName staged(it->staged);
      const char* leaf = it->landing->leaf_name();
      const unsigned flags = it->traded ? RENAME_EXCHANGE : RENAME_NOREPLACE;
      if (::renameat2(parent->get(), leaf, staging_, staged.c_str(), flags) != 0 && !it->traded) {
        ::unlinkat(parent->get(), leaf, 0);
      }
    }
    // A folder's path is a part of its landing's key, shorter than the key itself.
    std::array<char, kStoredNameLimit + 1> path;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const std::size_t n = std::min(it->length, kStoredNameLimit);
      it->landing->key.copy(path.data(), n);
      path[n] = '\0';
      ::unlinkat(out_, path.data(), AT_REMOVEDIR);
    }
  }

  // Moves the file staged as StagedName(`staged`) to the landing's place.
  std::expected<void, MoveFault> move(const Landing& landing, std::size_t staged) {
    std::size_t failed_at = 0;
    auto parent = open_parent(out_, landing, &made_, &failed_at);
    if (!parent) return std::unexpected(fault(landing, parent.error(), failed_at));
    // Once a file is moved nothing may fail before it is recorded: the record is kept in room
    // reserved for every file.
    Moved moved{&landing, staged, false};
    const StagedName from(staged);
    const char* to = landing.leaf_name();
    if (!replace_) {
      const int code = support::rename_no_replace(staging_, from.c_str(), parent->get(), to);
      if (code != 0) return std::unexpected(fault(landing, code, landing.key.size()));
      moved_.push_back(moved);
      return {};
    }
    if (::renameat2(staging_, from.c_str(), parent->get(), to, RENAME_NOREPLACE) == 0) {
      moved_.push_back(moved);
      return {};
    }
    if (errno == EEXIST) {
      if (::renameat2(staging_, from.c_str(), parent->get(), to, RENAME_EXCHANGE) != 0) {
        return std::unexpected(MoveFault{errno, {}});
      }
      moved.traded = true;
      moved_.push_back(moved);
      return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(MoveFault{errno, {}});
    // A file system that cannot trade places replaces the old file for good; the new one is
    // still taken back on failure.
    if (::renameat(staging_, from.c_str(), parent->get(), to) != 0) return std::unexpected(MoveFault{errno, {}});
    moved_.push_back(moved);
    return {};
  }

  void commit() { committed_ = true; }

 private:
  struct Moved {
    const Landing* landing;
    std::size_t staged;
    bool traded;  // the old file is in the staging folder now
  };
  // EEXIST at a file's place, and ENOTDIR or ELOOP (a file or a link) at a folder's, say that
  // something stands there.
  static MoveFault fault(const Landing& landing, int code, std::size_t length) {
    MoveFault fault{code, {}};
    if (code == EEXIST || code == ENOTDIR || code == ELOOP) {
      fault.in_the_way = std::string_view(landing.key).substr(0, length);
    }
    return fault;
  }

  int out_;
  int staging_;
  bool replace_;
  std::vector<MadeFolder> made_;
  std::vector<Moved> moved_;
  bool committed_ = false;
};

std::string os_text(int code) { return support::os_error_text(code); }

}  // namespace

Outcome extract_bwk(const ExtractArgs& args) {
  const std::string file_text = path_text(args.file);
  const std::string out_text = path_text(args.out);
  if (!has_extension(args.file, "bwk")) {
    return failure("extract only operates on .bwk files (got " + support::quoted(args.file.native()) + ")");
  }

  // The output directory, made here when it is missing. One that another process made in the
  // meantime is not this run's: it is looked at as one that was there.
  MadeFolders made;
  struct stat out_stat {};
  bool there = ::stat(args.out.c_str(), &out_stat) == 0;
  if (!there) {
    auto made_here = made.make(args.out);
    if (!made_here) return failure(os_text(made_here.error()));
    there = !*made_here && ::stat(args.out.c_str(), &out_stat) == 0;
  }
  if (there && !S_ISDIR(out_stat.st_mode)) return failure(out_text + " exists but is not a directory");
  // `out` itself is followed when it is a link: the user named it.
  int raw_out;
  do {
    raw_out = ::open(args.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw_out < 0 && errno == EINTR);
  if (raw_out < 0) return failure(os_text(errno));
  const Fd out(raw_out);

  // The staging folder is made and locked before the directory is looked at: an extract that
  // looks at it later finds this one at work. Extracts look one at a time, each holding a lock
  // on the directory itself from before its staging folder is made until its look is over, so
  // that of several that start together the first to look goes on and the others find it.
  // The lock is held for that moment only; a file system without locks leaves the looks
  // unordered, and of two that look at once each may find the other and both be refused.
  while (::flock(out.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  auto staging = Staging::create(out.get());
  const auto contents = directory_contents(out.get(), staging ? std::string_view((*staging)->name()) : "");
  ::flock(out.get(), LOCK_UN);
  if (!contents) return failure(os_text(contents.error()));
  if (!contents->in_use.empty()) return failure(in_use_message(args.out, contents->in_use));
  if (!contents->empty && !args.force) return failure(not_empty_message(args.out, contents->leftovers));
  // A directory that takes no staging folder (one the user may not write to) is still refused
  // for what it holds first.
  if (!staging) return failure(os_text(staging.error()));

  auto archive = open_workspace(args.file);
  if (!archive) return failure(std::move(archive).error());
  const auto& documents = archive->manifest.documents;

  write_stdout("Extracting " + file_text + " → " + out_text + " (" +
               std::to_string(documents.size()) + " document(s))\n");

  // Everything that can be known without writing is checked before the first write: the
  // names, where they land, and that each entry is there.
  const Landing manifest_landing = land(Claims::kManifestFile);
  // The claims view the names in the manifest, which stays as it is until the command ends.
  Claims claims;
  std::vector<Landing> landings;
  std::vector<bool> repeats;
  landings.reserve(documents.size());
  repeats.reserve(documents.size());
  for (const auto& doc : documents) {
    // The rules every writer keeps too: what is refused here was never written by brelo.
    if (auto fault = workspace::stored_name_fault(doc.source_filename)) return failure(std::move(*fault));
    Landing landing = land(doc.source_filename);
    bool repeat = false;
    if (auto clash = claims.claim(doc.source_filename, repeat)) return failure(std::move(*clash));
    if (auto ok = check_document_source(*archive, doc); !ok) return failure(ok.error().message());
    landings.push_back(std::move(landing));
    repeats.push_back(repeat);
  }

  if (auto ok = (*staging)->avoid(claims); !ok) return failure(os_text(ok.error()));
  // What the directory held when it was looked at may stand in the way (with --force); what
  // comes into it later is met by the moves.
  if (!contents->empty) {
    if (auto ok = check_places(out.get(), claims); !ok) return failure(os_text(ok.error()));
  }

  // The report lists what is in place, so it is printed once everything is.
  std::string report;
  const std::string manifest = archive->manifest.to_json_pretty();
  const std::span<const std::uint8_t> manifest_bytes(
      reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  if (auto ok = (*staging)->put(manifest_bytes); !ok) return failure(os_text(ok.error()));
  report += "  manifest.json  (" + support::human_size(manifest.size()) + ")\n";

  // The files are staged in the order they are written: the manifest first, then each source
  // that is not a repeat; `staged[i]` is the number of document i's file.
  std::vector<std::size_t> staged(documents.size(), 0);
  std::size_t next_staged = 1;
  std::unordered_map<std::string_view, std::size_t, support::KeyedHash> sizes;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& doc = documents[i];
    std::size_t size = 0;
    if (repeats[i]) {
      size = sizes.at(doc.source_filename);
    } else {
      // Read from the document's own entry, so that documents sharing an id keep their contents.
      const auto bytes = read_document_source(*archive, doc);
      if (!bytes) return failure(bytes.error().message());
      staged[i] = next_staged++;
      if (auto ok = (*staging)->put(*bytes); !ok) return failure(os_text(ok.error()));
      size = bytes->size();
      sizes.emplace(doc.source_filename, size);
    }
    report += "  " + support::escaped(doc.source_filename) + "  (" + support::human_size(size) + ")\n";
  }

  // A report cut off already (a reader that went away, a full disk) leaves the output as it was.
  if (auto delivered = check_report_delivered(); !delivered) return delivered;

  // From the first move until every file is moved, or all are put back, a forced exit waits: one
  // halfway would leave the output neither as it was nor complete. The stretch ends before a word
  // is written, so that a signal that comes while the report waits for its reader ends the
  // command at once, its output whole.
  std::expected<void, MoveFault> placed;
  {
    const support::ForcedExitWaits waits;
    placed = [&]() -> std::expected<void, MoveFault> {
      Moves moves(out.get(), (*staging)->fd(), landings.size() + 1, args.force);
      if (auto ok = moves.move(manifest_landing, 0); !ok) return ok;
      for (std::size_t i = 0; i < landings.size(); ++i) {
        if (repeats[i]) continue;
        if (auto ok = moves.move(landings[i], staged[i]); !ok) return ok;
      }
      moves.commit();
      made.keep();
      // The staging folder (with the files that were replaced) goes before a word is written,
      // so that nothing is left of it whatever becomes of the report.
      staging->reset();
      support::result_in_place();
      return {};
    }();
  }
  if (!placed) {
    const MoveFault& fault = placed.error();
    if (fault.in_the_way && !args.force) return failure(appeared_message(args.out, *fault.in_the_way));
    return failure(os_text(fault.code));
  }
  report_done([&] {
    report += "Done.\n";
    return std::move(report);
  });
  return check_report_delivered_after([&] { return out_text + " was extracted whole"; });
}

int run_extract(const ExtractArgs& args) { return exit_status(extract_bwk(args)); }

}  // namespace brelo::app
