#include "support/forced_exit.hpp"

#include <gtest/gtest.h>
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
  remove_temporary_file();
  EXPECT_TRUE(fs::exists(released));

  hold_temporary_file(held.c_str());
  remove_temporary_file();
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::exists(released));
}

TEST_F(ForcedExit, APathTooLongToCreateIsNotHeld) {
  const fs::path kept = file("kept.tmp");
  hold_temporary_file(kept.c_str());
  const std::string long_path(PATH_MAX, 'a');
  hold_temporary_file(long_path.c_str());
  remove_temporary_file();
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(ForcedExit, DefersOnlyTheSignalSet) {
  defer_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  set_forced_exit_signal(SIGXCPU);
  defer_forced_exit();
  EXPECT_TRUE(blocked(SIGXCPU));
  allow_forced_exit();
  EXPECT_FALSE(blocked(SIGXCPU));
  set_forced_exit_signal(0);
}
