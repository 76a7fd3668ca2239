#include "support/forced_exit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

using namespace brelo::support;
namespace fs = std::filesystem;

namespace {

class ForcedExit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brelo-forced-exit-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    release_temporary_file();
    fs::remove_all(dir_);
  }
  fs::path file(const char* name) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "x";
    return path;
  }
  fs::path dir_;
};

FileIdentity identity(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return identity_of(st);
}

bool blocked(int signal) {
  sigset_t set;
  pthread_sigmask(SIG_BLOCK, nullptr, &set);
  return sigismember(&set, signal) == 1;
}

}  // namespace

TEST_F(ForcedExit, RemovesOnlyTheFileItHolds) {
  const fs::path held = file("held.tmp");
  const fs::path released = file("released.tmp");
  hold_temporary_file(released.c_str());
  release_temporary_file();
  remove_unfinished();
  EXPECT_TRUE(fs::exists(released));

  hold_temporary_file(held.c_str());
  remove_unfinished();
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(released));
}

TEST_F(ForcedExit, APathTooLongToCreateIsNotHeld) {
  const fs::path kept = file("kept.tmp");
  hold_temporary_file(kept.c_str());
  const std::string long_path(PATH_MAX, 'a');
  hold_temporary_file(long_path.c_str());
  remove_unfinished();
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(ForcedExit, DefersOnlyTheSignalSet) {
  defer_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  allow_forced_exit();
  set_forced_exit_signal(SIGXCPU);
  defer_forced_exit();
  EXPECT_TRUE(blocked(SIGXCPU));
  allow_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  set_forced_exit_signal(0);
}

// A clean-up that runs inside a stretch that waits (extract's undoing after a failed move) does
// not let the ending in before the stretch is over.
TEST_F(ForcedExit, DeferralsNest) {
  set_forced_exit_signal(SIGXCPU);
  defer_forced_exit();
  defer_forced_exit();
  allow_forced_exit();
  EXPECT_TRUE(blocked(SIGXCPU));
  allow_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  // A stretch never allowed again waits until the command ends.
  defer_forced_exit();
  defer_forced_exit();
  end_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  set_forced_exit_signal(0);
}

// The staging folder goes with the files staged in it, by number, and nothing beside it; then
// the folders made for the output, innermost first, each only when empty and still the folder
// made.
TEST_F(ForcedExit, RemovesTheStagingFolderAndTheFoldersMade) {
  const fs::path out = dir_ / "a" / "b" / "out";
  fs::create_directories(out / ".stage");
  std::ofstream(out / ".stage" / "0") << "x";
  std::ofstream(out / ".stage" / "1") << "x";
  std::ofstream(dir_ / "a" / "kept") << "x";
  const int parent = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
  const int stage = ::open((out / ".stage").c_str(), O_RDONLY | O_DIRECTORY);
  hold_staging_folder(parent, ".stage", stage, "out/.stage");
  count_staged_files(2);
  const std::string path = out.native();
  const std::size_t made[] = {(dir_ / "a").native().size(), (dir_ / "a" / "b").native().size(), path.size()};
  const FileIdentity ids[] = {identity(dir_ / "a"), identity(dir_ / "a" / "b"), identity(out)};
  hold_made_folders(path.c_str(), made, ids);
  remove_unfinished();
  ::close(stage);
  ::close(parent);
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b"));
  EXPECT_TRUE(fs::exists(dir_ / "a" / "kept"));

  // A folder another process put at a made folder's name is not the one made: it stays, and so
  // does the folder that holds it.
  fs::create_directories(out);
  const FileIdentity again_ids[] = {identity(dir_ / "a"), identity(dir_ / "a" / "b"), identity(out)};
  fs::rename(out, dir_ / "a" / "b" / "moved");
  fs::create_directory(out);
  hold_made_folders(path.c_str(), made, again_ids);
  remove_unfinished();
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "moved"));
  fs::remove(dir_ / "a" / "b" / "moved");

  // Released, nothing is removed.
  fs::create_directories(out / ".stage");
  const int again = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
  hold_staging_folder(again, ".stage", again, "out/.stage");
  hold_made_folders(path.c_str(), made, again_ids);
  release_staging_folder();
  release_made_folders();
  remove_unfinished();
  ::close(again);
  EXPECT_TRUE(fs::exists(out / ".stage"));
}

// Ctrl-C, SIGTERM and SIGHUP remove what is held, then end the process by the same signal, as
// a shell loop around it must see to stop.
TEST_F(ForcedExit, AStopSignalRemovesWhatIsHeldAndEndsTheProcessByIt) {
  const fs::path held = file("held.tmp");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::ofstream(held) << "x";
    EXPECT_EXIT(
        {
          catch_stop_signals();
          hold_temporary_file(held.c_str());
          std::raise(signal);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_FALSE(fs::exists(held));
  }
}

// One that comes while a result is put in place waits for the command to end: the work after it
// is done, then the process ends by the signal.
TEST_F(ForcedExit, AStopSignalThatWaitedEndsTheProcessAtTheEnd) {
  const fs::path done = dir_ / "done";
  EXPECT_EXIT(
      {
        catch_stop_signals();
        defer_forced_exit();
        std::raise(SIGTERM);
        std::ofstream(done) << "x";
        end_forced_exit();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(fs::exists(done));
}

// The stretch ends once the result is in place, before the command writes its report: the CPU
// limit's signal waits on until the command ends, as its line would call the result a failure.
TEST_F(ForcedExit, OnceTheResultIsInPlaceOnlyTheLimitsSignalWaits) {
  set_forced_exit_signal(SIGXCPU);
  {
    const ForcedExitWaits waits;
    result_in_place();
  }
  EXPECT_TRUE(blocked(SIGXCPU));
  end_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  // The next command starts afresh.
  defer_forced_exit();
  allow_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  set_forced_exit_signal(0);
}

// A stop signal that came while the result was put in place ends the process as soon as it is
// in place, before anything after it: a report that waits for its reader cannot hold it off.
TEST_F(ForcedExit, AStopSignalThatWaitedEndsTheProcessOnceTheResultIsInPlace) {
  const fs::path placed = dir_ / "placed";
  const fs::path reported = dir_ / "reported";
  EXPECT_EXIT(
      {
        catch_stop_signals();
        {
          const ForcedExitWaits waits;
          std::raise(SIGTERM);
          std::ofstream(placed) << "x";
          result_in_place();
        }
        std::ofstream(reported) << "x";
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(fs::exists(placed));
  EXPECT_FALSE(fs::exists(reported));
}

// A signal ignored when the process started (nohup) stays ignored.
TEST_F(ForcedExit, AnIgnoredStopSignalStaysIgnored) {
  const fs::path held = file("held.tmp");
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        catch_stop_signals();
        hold_temporary_file(held.c_str());
        std::raise(SIGHUP);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(fs::exists(held));
}

// What a stop signal leaves is named before it ends the process: the line a failing command
// kept for it, cut to its room when longer, and a staging folder the signal's own clean-up
// cannot remove, with the system's words.
TEST_F(ForcedExit, AStopSignalNamesWhatItLeaves) {
  EXPECT_EXIT(
      {
        catch_stop_signals();
        const std::string line = "error: out was extracted whole; out/.stage could not be removed\n";
        hold_last_words(line.data(), line.size());
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^error: out was extracted whole; out/.stage could not be removed\n$");
  EXPECT_EXIT(
      {
        catch_stop_signals();
        const std::string line = "error: " + std::string(5000, 'a') + "\n";
        hold_last_words(line.data(), line.size());
        std::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "^error: a{4085}\xE2\x80\xA6\n$");
  EXPECT_EXIT(
      {
        catch_stop_signals();
        hold_last_words("said\n", 5);
        release_last_words();
        std::raise(SIGHUP);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGHUP), "^$");

  // Something the staging folder holds that is none of its staged files keeps it there.
  const fs::path out = dir_ / "out";
  fs::create_directories(out / ".stage");
  std::ofstream(out / ".stage" / "other") << "x";
  EXPECT_EXIT(
      {
        catch_stop_signals();
        const int parent = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
        const int stage = ::open((out / ".stage").c_str(), O_RDONLY | O_DIRECTORY);
        hold_staging_folder(parent, ".stage", stage, "out/.stage");
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM),
      "^error: stopped by SIGTERM; out/.stage could not be removed: Directory not empty \\(os error 39\\)\n$");
  EXPECT_TRUE(fs::exists(out / ".stage" / "other"));
}
