#include "app/extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "workspace/writer.hpp"

using namespace brelo;
using namespace brelo::app;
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
// another user when the test runs as root (who may write anywhere).
TEST(ExtractTest, FailureWhileMovingIntoPlacePutsBackWhatWasThere) {
  brelo::app::testing::TempDir dir("extract");
  const fs::path bwk = dir.path() / "w.bwk";
  const fs::path out = dir.path() / "out";
  auto builder = workspace::BwkBuilder::create();
  builder.add_document(doc(0, "new/deep/a.xml"), {'<', 'a', '/', '>'});
  builder.add_document(doc(1, "locked/b.xml"), {'<', 'b', '/', '>'});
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
    const Outcome outcome = extract_bwk(ExtractArgs{bwk, out, true});
    const std::string error = outcome ? "" : outcome.error();
    (void)!::write(pipe_fds[1], error.data(), error.size());
    ::_exit(outcome ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string error;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((out / "locked").c_str(), 0755);

  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_EQ(tree(out), before);
  EXPECT_EQ(read_text(out / "manifest.json"), "old");
  EXPECT_EQ(read_text(out / "keep.txt"), "keep");
}

}  // namespace
