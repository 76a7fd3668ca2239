#include "app/extract.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/bundle.hpp"
#include "app/paths.hpp"
#include "support/random_name.hpp"
#include "temp_dir.hpp"
#include "workspace/writer.hpp"

using namespace brelo;
using namespace brelo::app;
using brelo::workspace::Claims;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path, std::ios::binary).rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every path below `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) paths.push_back(fs::relative(e.path(), dir).string());
  std::ranges::sort(paths);
  return paths;
}

workspace::DocumentEntry doc(std::uint32_t id, std::string source_filename) {
  workspace::DocumentEntry d;
  d.id = id;
  d.source_filename = std::move(source_filename);
  d.display_name = "doc";
  return d;
}

// A failure while the files are being moved into place, after some of them are there, takes
// every one back: a replaced file gets its old content again and folders made on the way go.
// The failure is a folder the extracting user may not write to, so the extraction runs as
// another user when the test runs as root (who may write anywhere). With too few descriptors to
// hold the folders open, each is reached again from the output folder and checked to be the
// folder it was, with the same outcome.
TEST(ExtractTest, FailureWhileMovingIntoPlacePutsBackWhatWasThere) {
  for (const bool few_descriptors : {false, true}) {
    SCOPED_TRACE(few_descriptors ? "few descriptors" : "enough descriptors");
    brelo::app::testing::TempDir dir("extract");
    const fs::path bwk = dir.path() / "w.bwk";
    const fs::path out = dir.path() / "out";
    auto builder = workspace::BwkBuilder::create();
    builder.add_document(doc(0, "new/deep/a.xml"), {'<', 'a', '/', '>'});
    builder.add_document(doc(1, "new/deep/er/c.xml"), {'<', 'c', '/', '>'});
    builder.add_document(doc(2, "locked/b.xml"), {'<', 'b', '/', '>'});
    ASSERT_TRUE(std::move(builder).write_file(bwk).has_value());
    fs::create_directories(out / "locked");
    write_text(out / "manifest.json", "old");
    write_text(out / "keep.txt", "keep");
    const std::vector<std::string> before = tree(out);

    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(bwk.c_str(), 0644), 0);
    if (root) {
      for (const fs::path& p : {out, out / "manifest.json", out / "keep.txt"}) {
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
      }
    }
    ASSERT_EQ(::chmod((out / "locked").c_str(), 0555), 0);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      if (root && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        ::_exit(3);
      }
      rlimit few{64, 64};
      if (few_descriptors && ::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(4);
      const Outcome outcome = extract_bwk(ExtractArgs{bwk, out, true});
      const std::string error = outcome ? "" : outcome.error();
      (void)!::write(pipe_fds[1], error.data(), error.size());
      ::_exit(outcome ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
      error.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod((out / "locked").c_str(), 0755);

    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(error, path_text(out / "locked/b.xml") + ": Permission denied (os error 13)");
    EXPECT_EQ(tree(out), before);
    EXPECT_EQ(read_text(out / "manifest.json"), "old");
    EXPECT_EQ(read_text(out / "keep.txt"), "keep");
  }
}

// An output folder many folders deep, all of them made for it, is removed again with all its
// parents when the extraction fails, also beyond the few of them held open: those are reached
// again from the nearest one held, each checked to be the folder made.
TEST(ExtractTest, DeepMadeOutputIsRemovedOnFailure) {
  brelo::app::testing::TempDir dir("deep-out");
  const fs::path bwk = dir.path() / "w.bwk";
  auto builder = workspace::BwkBuilder::create();
  builder.add_document(doc(0, "a.xml"), {'<', 'a', '/', '>'});
  builder.add_document(doc(1, "b.xml"), {'<', 'b', '/', '>'});
  ASSERT_TRUE(std::move(builder).write_file(bwk).has_value());
  fs::path out = dir.path() / "made";
  for (int i = 0; i < 100; ++i) out /= "d";
  // A workspace that is not there fails once the folders are made.
  const Outcome outcome = extract_bwk(ExtractArgs{dir.path() / "missing.bwk", out, false});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "made"));

  // Whole: every folder stays.
  const Outcome whole = extract_bwk(ExtractArgs{bwk, out, false});
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(read_text(out / "b.xml"), "<b/>");
}

int g_names_drawn = 0;

// The staging folder is made before the workspace is read, so the workspace may turn out to
// store a file under the folder's name: the folder then moves to another name, before anything
// is staged in it, and the file lands at its place.
TEST(ExtractTest, StagingFolderMakesWayForAStoredName) {
  brelo::app::testing::TempDir dir("claimed");
  const fs::path bwk = dir.path() / "w.bwk";
  const fs::path out = dir.path() / "out";
  auto builder = workspace::BwkBuilder::create();
  builder.add_document(doc(0, ".brelo-extract.000000000000/a.xml"), {'<', 'a', '/', '>'});
  ASSERT_TRUE(std::move(builder).write_file(bwk).has_value());

  g_names_drawn = 0;
  support::set_random_name_source_for_testing([] { return std::string(12, "01"[std::min(g_names_drawn++, 1)]); });
  const Outcome outcome = extract_bwk(ExtractArgs{bwk, out, false});
  support::set_random_name_source_for_testing(nullptr);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(g_names_drawn, 2);
  EXPECT_EQ(tree(out), (std::vector<std::string>{".brelo-extract.000000000000", ".brelo-extract.000000000000/a.xml",
                                                 "manifest.json"}));
  EXPECT_EQ(read_text(out / ".brelo-extract.000000000000" / "a.xml"), "<a/>");
}

// The names of an earlier extraction, claimed in turn; the claims view `names`.
Claims claimed(const std::vector<std::string>& names) {
  Claims claims;
  for (const auto& name : names) {
    bool repeat = false;
    EXPECT_FALSE(claims.claim(name, repeat)) << name;
  }
  return claims;
}

// What check_places finds in `out`, or its errno.
std::expected<PlacesLooked, PlaceFault> check_in(const fs::path& out, const Claims& claims) {
  const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto looked = check_places(fd, claims);
  ::close(fd);
  return looked;
}

// However many names share a folder, and however often one name is repeated, each place is
// looked at once and each folder opened once.
TEST(ExtractTest, EachPlaceIsCheckedOnce) {
  brelo::app::testing::TempDir dir("places");
  const fs::path out = dir.path() / "out";
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("s/t/u/f" + std::to_string(i) + ".xml");
  for (int i = 0; i < 100; ++i) names.push_back("s/v/g" + std::to_string(i % 10) + ".xml");
  for (const auto& name : names) {
    fs::create_directories((out / name).parent_path());
    write_text(out / name, "earlier");
  }
  write_text(out / "manifest.json", "earlier");
  std::vector<std::string> repeated = names;
  repeated.insert(repeated.end(), names.begin(), names.end());
  const Claims claims = claimed(repeated);
  // manifest.json, s, t, u, v, 300 files in u and 10 in v.
  ASSERT_EQ(claims.places(), 1u + 1 + 4 + 300 + 10);

  const auto looked = check_in(out, claims);
  ASSERT_TRUE(looked.has_value()) << looked.error().code;
  EXPECT_EQ(looked->places, claims.places() - 1u);
  EXPECT_EQ(looked->folders_opened, 4u);

  // Nothing below a folder that is not there is looked at.
  fs::remove_all(out / "s");
  const auto fresh = check_in(out, claims);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().code;
  EXPECT_EQ(fresh->places, 2u);
}

// A link, or a folder, a FIFO or a socket where a file goes, is refused at a place many names
// share as at one name's own; of two faults, the one at the place claimed first is given, as a
// walk of the names in turn would meet it.
TEST(ExtractTest, LinksAreRefusedAtSharedPlaces) {
  const std::vector<std::string> names = {"s/t/a.xml", "s/t/b.xml", "c.xml", "s/d.xml"};
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // place, what it points to
    std::vector<std::string> folders;
    std::vector<std::string> fifos;
    int refused;
    std::string_view special;
    std::string place;
  } cases[] = {
      {"shared folder is a link", {{"s/t", "../elsewhere"}}, {}, {}, 0, "symbolic link", "s/t"},
      {"outer shared folder is a link", {{"s", "elsewhere"}}, {}, {}, 0, "symbolic link", "s"},
      {"file is a link", {{"s/t/b.xml", "../../elsewhere/b.xml"}}, {}, {}, 0, "symbolic link", "s/t/b.xml"},
      {"file is a folder", {}, {"s/t/a.xml"}, {}, 0, "folder", "s/t/a.xml"},
      {"link to a folder where a file goes", {{"c.xml", "elsewhere"}}, {}, {}, 0, "symbolic link", "c.xml"},
      // Claimed before s/d.xml, though walked after it.
      {"first claimed of two", {{"s/d.xml", "../elsewhere/d.xml"}}, {"c.xml"}, {}, 0, "folder", "c.xml"},
      {"file is a FIFO", {}, {}, {"s/t/b.xml"}, 0, "FIFO", "s/t/b.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brelo::app::testing::TempDir dir("links");
    const fs::path out = dir.path() / "out";
    fs::create_directories(out / "s" / "t");
    fs::create_directories(out / "elsewhere");
    for (const auto& folder : c.folders) fs::create_directories(out / folder);
    for (const auto& fifo : c.fifos) ASSERT_EQ(::mkfifo((out / fifo).c_str(), 0644), 0);
    for (const auto& [place, target] : c.links) {
      fs::remove_all(out / place);
      fs::create_symlink(target, out / place);
    }
    const Claims claims = claimed(names);
    const auto looked = check_in(out, claims);
    ASSERT_FALSE(looked.has_value());
    EXPECT_EQ(looked.error().code, c.refused);
    EXPECT_EQ(looked.error().special, c.special);
    EXPECT_EQ(place_path(claims, looked.error().place), c.place);
  }
}

// The central directory record of the entry `name` in the ZIP bytes `zip`: its offset.
std::size_t central_record(const std::string& zip, const std::string& name) {
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    const std::size_t length = static_cast<unsigned char>(zip[at + 28]) | static_cast<unsigned char>(zip[at + 29]) << 8;
    if (zip.compare(at + 46, length, name) == 0) return at;
  }
  ADD_FAILURE() << name << " has no central record";
  return 0;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Each source goes from its entry to its file a slice at a time: one of several MiB comes out
// whole, and a fault found at the end of its entry (a checksum that does not match, compressed
// bytes that end before the content does) or part way (the workspace's allowance passed) fails
// the extract as one found at its start does: the output holds what it held, nothing staged
// stays, and a folder made for it is gone.
TEST(ExtractTest, SourcesAreCopiedInSlicesAndTheirFaultsLeaveNothing) {
  constexpr std::size_t kSize = (5u << 20) + 12345;
  std::string big;
  big.reserve(kSize);
  std::uint64_t x = 88172645463325252ull;
  while (big.size() < kSize) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    big += "<P>" + std::to_string(x % 1000003) + " " + std::to_string(x >> 40) + "</P>\n";
  }
  big.resize(kSize);
  const std::string stored = "sources/big.xml";
  const struct {
    const char* name;
    void (*damage)(std::string& zip, std::size_t record);
    std::optional<std::uint64_t> workspace_limit;
    std::string error;  // empty: extracted whole
  } cases[] = {
      {"whole", nullptr, std::nullopt, ""},
      {"checksum", [](std::string& zip, std::size_t record) { zip[record + 16] ^= 0x5A; }, std::nullopt,
       "sources/big.xml: damaged entry (invalid checksum)"},
      {"cut short",
       [](std::string& zip, std::size_t record) {
         const std::uint32_t half = u32_at(zip, record + 20) / 2;
         put_u32(zip, record + 20, half);
         put_u32(zip, u32_at(zip, record + 42) + 18, half);
       },
       std::nullopt, "sources/big.xml: damaged entry (truncated compressed data)"},
      {"past the allowance", nullptr, std::uint64_t{3} << 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brelo::app::testing::TempDir dir("stream");
    const fs::path bwk = dir.path() / "w.bwk";
    auto builder = workspace::BwkBuilder::create();
    builder.add_document(doc(0, "sources/a.xml"), {'<', 'a', '/', '>'});
    builder.add_document(doc(1, stored), std::vector<std::uint8_t>(big.begin(), big.end()));
    ASSERT_TRUE(std::move(builder).write_file(bwk).has_value());
    if (c.damage != nullptr) {
      std::string zip = read_text(bwk);
      c.damage(zip, central_record(zip, stored));
      write_text(bwk, zip);
    }
    // An earlier extraction, and a folder to be made.
    const fs::path out = dir.path() / "out";
    fs::create_directories(out / "sources");
    write_text(out / stored, "earlier");
    write_text(out / "keep.txt", "keep");
    const std::vector<std::string> before = tree(out);
    const fs::path made = dir.path() / "made" / "out";

    set_workspace_limit(c.workspace_limit);
    const Outcome forced = extract_bwk(ExtractArgs{bwk, out, true});
    const Outcome fresh = extract_bwk(ExtractArgs{bwk, made, false});
    set_workspace_limit(std::nullopt);
    if (c.error.empty() && !c.workspace_limit) {
      ASSERT_TRUE(forced.has_value()) << forced.error();
      ASSERT_TRUE(fresh.has_value()) << fresh.error();
      EXPECT_EQ(read_text(out / stored), big);
      EXPECT_EQ(read_text(made / stored), big);
      continue;
    }
    const std::string error =
        c.workspace_limit ? workspace::BwkError(workspace::BwkError::WorkspaceTooLarge{*c.workspace_limit}).message()
                          : c.error;
    ASSERT_FALSE(forced.has_value());
    EXPECT_EQ(forced.error(), error);
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(fresh.error(), error);
    EXPECT_EQ(tree(out), before);
    EXPECT_EQ(read_text(out / stored), "earlier");
    EXPECT_FALSE(fs::exists(dir.path() / "made"));
  }
}

// A name may be deeper than the descriptors a process may hold: only a few folders stay open,
// and one the walk comes back to is opened again.
TEST(ExtractTest, DeepPlacesAreCheckedWithFewDescriptors) {
  brelo::app::testing::TempDir dir("deep");
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  constexpr int kDepth = 300;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "a/";
  {
    int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kDepth; ++i) {
      ASSERT_EQ(::mkdirat(fd, "a", 0777), 0);
      const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    ::close(fd);
  }
  // The deepest first, then names inside its folders near the top and half way down.
  const std::vector<std::string> names = {deep + "x.xml", "a/a/y.xml", deep.substr(0, kDepth) + "z.xml"};
  const Claims claims = claimed(names);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const auto looked = check_in(out, claims);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(looked.has_value()) << looked.error().code;
  EXPECT_EQ(looked->places, claims.places() - 1u);
  // Each folder once, and the way down to the two it came back to once more.
  EXPECT_EQ(looked->folders_opened, kDepth + kDepth / 2 + 2u);
}

}  // namespace
