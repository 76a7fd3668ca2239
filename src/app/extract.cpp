#include "app/extract.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "app/placing.hpp"
#include "app/report_text.hpp"
#include "support/forced_exit.hpp"
#include "support/number_text.hpp"
#include "support/os_error.hpp"
#include "support/quote.hpp"
#include "support/siphash.hpp"
#include "workspace/claims.hpp"
#include "workspace/reader.hpp"
#include "workspace/rules.hpp"

namespace brelo::app {

using support::identity_of;
using workspace::Claims;

namespace {

// The slice each source is copied from its entry to its file in.
constexpr std::size_t kStreamSlice = std::size_t{1} << 20;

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

std::string os_text(int code) { return support::os_error_text(code); }

// The refusal of what came into the directory after it was looked at, at `place` (a stored
// name, or the part of one that names a folder): nothing there is replaced without --force, and
// everything moved so far has been taken back (`all_back`; otherwise what stays is named after).
std::string appeared_message(const std::filesystem::path& out, std::string_view place, bool all_back) {
  return path_text(out / place) + " appeared while extracting" + (all_back ? "; nothing was extracted" : "");
}

// A place in the output folder as the messages name it.
std::string place_text(const std::filesystem::path& out, const Claims& claims, std::uint32_t place) {
  return path_text(place == 0 ? out : out / place_path(claims, place));
}

// The refusal of what stands at a place, found by the look or by a move: what is there, or the
// system's words, always after the path.
std::string place_fault_text(const std::filesystem::path& out, const Claims& claims, const PlaceFault& fault,
                             bool force, bool all_back) {
  if (!fault.special.empty()) {
    const bool folder_goes = fault.place != 0 && !claims.place(fault.place).file;
    return place_text(out, claims, fault.place) + " is a " + std::string(fault.special) +
           (folder_goes ? " where a folder goes" : "") + ", which --force does not replace";
  }
  if (fault.in_the_way && !force) return appeared_message(out, place_path(claims, fault.place), all_back);
  return place_text(out, claims, fault.place) + ": " + os_text(fault.code);
}

// Where the output folder open as `out` (found as `id`) is now: still at its path, removed (with
// all that was in it), or moved away (another folder, or nothing, at its path).
enum class Whereabouts { AtItsPath, Removed, Moved };

Whereabouts whereabouts(const std::filesystem::path& path, int out, FileIdentity id) {
  struct stat st {};
  if (::fstat(out, &st) == 0 && st.st_nlink == 0) return Whereabouts::Removed;
  if (::stat(path.c_str(), &st) == 0) return identity_of(st) == id ? Whereabouts::AtItsPath : Whereabouts::Moved;
  return errno == ENOENT || errno == ENOTDIR ? Whereabouts::Moved : Whereabouts::AtItsPath;
}

// ", to PATH" for a folder that was moved to PATH; nothing when where it went is not known.
std::string moved_to_text(const std::string& now) { return now.empty() ? "" : ", to " + path_text(now); }

// The failure of putting the files in place: the fault, said of the folder where it happened.
// `out_now` is where the output folder is now, should it have been moved.
std::string placing_failure(const std::filesystem::path& out, Whereabouts where, const Claims& claims,
                            const Placed& placed, bool force, const std::string& out_now) {
  const PlaceFault& fault = *placed.fault;
  const std::string nothing = placed.all_back ? "; nothing was extracted" : "";
  if (fault.moved) {
    return place_text(out, claims, fault.place) +
           (placed.removed ? " was removed while extracting" : " was moved while extracting" + moved_to_text(placed.moved_to)) +
           nothing;
  }
  if (where != Whereabouts::Moved) {
    return place_fault_text(out, claims, fault, force, placed.all_back);
  }
  std::string message = path_text(out) + " was moved while extracting" + moved_to_text(out_now);
  if (fault.in_the_way && !force && fault.special.empty()) {
    return message + ", and " + path_text(place_path(claims, fault.place)) + " appeared in it" + nothing;
  }
  // Said of the place where the folder is now.
  return message + "; " + place_fault_text(out_now, claims, fault, force, placed.all_back);
}

}  // namespace

// What is already in an existing output directory at the places the files take, as the writes
// would find it: a file or a link where a folder is needed, a folder, a link, a FIFO, a device or
// a socket where a file goes, each by its kind. A regular file at a file's place is replaced.
//
// The places are walked as the tree they form, each looked at once however many names share it,
// from its folder opened once for all it holds. Of several faults the one given is that of the
// place claimed first, as a walk of the names in turn would meet it first.
std::expected<PlacesLooked, PlaceFault> check_places(int out, const Claims& claims) {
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
  PlaceFault fault;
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
        if (!fd) return std::unexpected(PlaceFault{fd.error(), path[l].place, false, {}});
        path[l].fd = std::move(*fd);
      }
    }
    const Claims::Place place = claims.place(p);
    struct stat st {};
    ++looked.places;
    std::optional<PlaceFault> found;
    if (::fstatat(fd_at(level), name(place.part), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there, and so nothing below it either.
      if (errno != ENOENT) found = PlaceFault{errno, p, false, {}};
    } else if (place.file) {
      // A link found here is refused before anything is written, as a FIFO is; one that comes
      // during the moves is traded as a file is, never followed.
      found = S_ISLNK(st.st_mode) ? PlaceFault{0, p, true, kind_of(st)} : refused_at_file(st, p);
    } else if (!S_ISDIR(st.st_mode)) {
      found = PlaceFault{0, p, true, kind_of(st)};
    } else if (auto fd = open_at(level + 1, p); !fd) {
      found = PlaceFault{fd.error(), p, false, {}};
    } else {
      path.push_back(Frame{p, begin[p], std::move(*fd)});
    }
    if (found) {
      fault_at = p;
      fault = *found;
    }
  }
  if (fault_at != count) return std::unexpected(fault);
  return looked;
}


namespace {

// The line a failure that leaves something prints, kept for a stop signal that ends the command
// before it prints it: what is left is named either way.
void keep_last_words(const std::string& message) {
  const std::string line = message_line("error: ", message);
  support::hold_last_words(line.data(), line.size());
}

// The command from the moment its staging folder is made and the output folder found fit. Every
// failure from here on names what it leaves: the staging folder and the folders made are removed
// first, and the output folder, should it be gone, is said to be.
Outcome extract_staged(const ExtractArgs& args, int out, FileIdentity out_id, const Contents& contents,
                       Staging& staging, MadeFolders& made) {
  const std::string file_text = path_text(args.file);
  const std::string out_text = path_text(args.out);
  std::vector<std::string> left;
  // Where the output folder is, asked before this run removes anything itself.
  std::optional<Whereabouts> where;
  const auto fail = [&](std::string message) -> Outcome {
    const support::ForcedExitWaits waits;
    if (!where) where = whereabouts(args.out, out, out_id);
    if (auto line = staging.remove(args.out, false)) left.push_back(std::move(*line));
    for (auto& line : made.remove()) left.push_back(std::move(line));
    if (*where == Whereabouts::Removed) message = out_text + " was removed while extracting; nothing was extracted";
    for (const auto& line : left) message.append("; ").append(line);
    if (!left.empty()) keep_last_words(message);
    return failure(std::move(message));
  };
  // A file staged for a stored name, as a failure to write it names it.
  const auto write_failure = [&](std::string_view name, int code) {
    return path_text(args.out / name) + ": " + os_text(code);
  };

  auto archive = open_workspace(args.file);
  if (!archive) return fail(std::move(archive).error());
  const auto& documents = archive->manifest.documents;

  write_stdout("Extracting " + file_text + " → " + out_text + " (" +
               std::to_string(documents.size()) + " document(s))\n");

  // Everything that can be known without writing is checked before the first write: the
  // names, where they land, and that each entry is there.
  // The claims view the names in the manifest, which stays as it is until the command ends.
  Claims claims;
  std::vector<bool> repeats;
  repeats.reserve(documents.size());
  for (const auto& doc : documents) {
    // The rules every writer keeps too: what is refused here was never written by brelo.
    if (auto fault = workspace::stored_name_fault(doc.source_filename)) return fail(std::move(*fault));
    bool repeat = false;
    if (auto clash = claims.claim(doc.source_filename, repeat)) return fail(std::move(*clash));
    if (auto ok = check_document_source(*archive, doc); !ok) return fail(ok.error().message());
    repeats.push_back(repeat);
  }

  if (auto ok = staging.avoid(claims); !ok) {
    return fail(path_text(args.out / staging.name()) + ": " + os_text(ok.error()));
  }
  // What the directory held when it was looked at may stand in the way (with --force); what
  // comes into it later is met by the moves.
  if (!contents.empty) {
    if (auto ok = check_places(out, claims); !ok) return fail(place_fault_text(args.out, claims, ok.error(), true, true));
  }

  // The report lists what is in place, so it is printed once everything is.
  std::string report;
  const std::string manifest = archive->manifest.to_json_pretty();
  const std::span<const std::uint8_t> manifest_bytes(
      reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  if (auto ok = staging.put(manifest_bytes); !ok) return fail(write_failure(workspace::kManifestEntry, ok.error()));
  report += "  manifest.json  (" + support::human_size(manifest.size()) + ")\n";

  // The files are staged in the order they are written: the manifest first, then each source
  // that is not a repeat, each moved from its slot to its place. Each source goes from its entry
  // to its file a slice at a time, so that the memory an extract takes does not grow with the
  // sources; a fault found at the end of an entry (its checksum, its length) fails the extract
  // as one found at its start does, the file staged so far removed with the staging folder.
  std::vector<Move> moves;
  moves.reserve(documents.size() + 1);
  moves.push_back(Move{claims.place_of(Claims::kManifestFile), 0});
  std::unordered_map<std::string_view, std::uint64_t, support::KeyedHash> sizes;
  std::vector<std::uint8_t> slice(kStreamSlice);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& doc = documents[i];
    std::uint64_t size = 0;
    if (repeats[i]) {
      size = sizes.at(doc.source_filename);
    } else {
      // Read from the document's own entry, so that documents sharing an id keep their contents.
      auto entry = archive->open_document(doc);
      if (!entry) return fail(entry.error().message());
      workspace::BoundedEntry content(*entry, doc.source_filename, archive->source_size_limit,
                                      archive->expansion_limit, archive->meter);
      auto file = staging.begin_file();
      if (!file) return fail(write_failure(doc.source_filename, file.error()));
      moves.push_back(Move{claims.place_of(doc.source_filename), moves.size()});
      for (;;) {
        const auto n = content.read(slice);
        if (!n) return fail(n.error().message());
        if (*n == 0) break;
        if (auto ok = write_all(file->get(), std::span(slice).first(*n)); !ok) {
          return fail(write_failure(doc.source_filename, ok.error()));
        }
        size += *n;
      }
      sizes.emplace(doc.source_filename, size);
    }
    report += "  " + support::escaped(doc.source_filename) + "  (" + support::human_size(size) + ")\n";
  }

  // A report cut off already (a reader that went away, a full disk) leaves the output as it was.
  if (auto delivered = check_report_delivered(); !delivered) return fail(std::move(delivered).error());

  // From the first move until every file is moved, or all are put back, and the staging folder
  // and the folders made are gone, a forced exit waits: one halfway would leave the output
  // neither as it was nor complete, or take a file it replaced for one of this run's. The
  // stretch ends before a word is written, so that a signal that comes while the report waits
  // for its reader ends the command at once, its output whole; should something be left, the
  // line that names it is kept first, for such a signal to write.
  Placed placed;
  std::string message;
  {
    const support::ForcedExitWaits waits;
    placed = put_in_place(out, args.out, staging, claims, moves, args.force);
    if (placed.fault) where = whereabouts(args.out, out, out_id);
    if (!placed.fault) made.keep();
    // The staging folder (with the files that were replaced) goes before a word is written, so
    // that nothing is left of it whatever becomes of the report.
    if (auto line = staging.remove(args.out, !placed.fault)) left.push_back(std::move(*line));
    if (placed.fault) {
      for (auto& line : made.remove()) left.push_back(std::move(line));
      left.insert(left.begin(), std::make_move_iterator(placed.left.begin()),
                  std::make_move_iterator(placed.left.end()));
      if (*where == Whereabouts::Removed) {
        message = out_text + " was removed while extracting; nothing was extracted";
      } else {
        bool removed = false;
        const std::string out_now = *where == Whereabouts::Moved ? folder_path_now(out, removed) : "";
        message = placing_failure(args.out, *where, claims, placed, args.force, out_now);
      }
    } else {
      support::result_in_place();
      if (!left.empty()) message = out_text + " was extracted whole";
    }
    for (const auto& line : left) message.append("; ").append(line);
    if (!left.empty()) keep_last_words(message);
  }
  if (placed.fault) return failure(std::move(message));
  if (!left.empty()) {
    // Whole, but not clean: the report is not done, and the status says so.
    report_done([&] { return std::move(report); });
    if (auto delivered = check_report_delivered(); !delivered) message = delivered.error() + "; " + message;
    return failure(std::move(message));
  }
  report_done([&] {
    report += "Done.\n";
    return std::move(report);
  });
  return check_report_delivered_after([&] { return out_text + " was extracted whole"; });
}

}  // namespace

Outcome extract_bwk(const ExtractArgs& args) {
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
    if (!made_here) return failure(out_text + ": " + os_text(made_here.error()));
    there = !*made_here && ::stat(args.out.c_str(), &out_stat) == 0;
  }
  if (there && !S_ISDIR(out_stat.st_mode)) return failure(out_text + " exists but is not a directory");
  // `out` itself is followed when it is a link: the user named it.
  int raw_out;
  do {
    raw_out = ::open(args.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (raw_out < 0 && errno == EINTR);
  if (raw_out < 0) return failure(out_text + ": " + os_text(errno));
  const Fd out(raw_out);
  if (::fstat(out.get(), &out_stat) != 0) return failure(out_text + ": " + os_text(errno));
  const FileIdentity out_id = identity_of(out_stat);

  // The staging folder is made and locked before the directory is looked at: an extract that
  // looks at it later finds this one at work. Extracts look one at a time, each holding a lock
  // on the directory itself from before its staging folder is made until its look is over, so
  // that of several that start together the first to look goes on and the others find it.
  // The lock is held for that moment only; a file system without locks leaves the looks
  // unordered, and of two that look at once each may find the other and both be refused.
  while (::flock(out.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  auto staging = Staging::create(out.get(), args.out);
  const auto contents = directory_contents(out.get(), staging ? std::string_view((*staging)->name()) : "");
  ::flock(out.get(), LOCK_UN);
  auto refusal = [&]() -> std::optional<std::string> {
    if (!contents) return out_text + ": " + os_text(contents.error());
    if (!contents->in_use.empty()) return in_use_message(args.out, contents->in_use);
    if (!contents->empty && !args.force) return not_empty_message(args.out, contents->leftovers);
    // A directory that takes no staging folder (one the user may not write to) is still refused
    // for what it holds first.
    if (!staging) return out_text + ": " + os_text(staging.error());
    return std::nullopt;
  }();
  if (refusal) {
    if (staging) {
      if (auto line = (*staging)->remove(args.out, false)) refusal->append("; ").append(*line);
    }
    return failure(std::move(*refusal));
  }
  return extract_staged(args, out.get(), out_id, *contents, **staging, made);
}

int run_extract(const ExtractArgs& args) {
  const int status = exit_status(extract_bwk(args));
  // Said by now: a signal that comes later has nothing left to name.
  support::release_last_words();
  return status;
}

}  // namespace brelo::app
