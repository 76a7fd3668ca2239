#include "support/mapped_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using brelo::support::MappedFile;

namespace {

namespace fs = std::filesystem;

class Mapped : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brelo-mapped-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Every byte of the text looked at, as a reader looks at them: their sum and how many are zero.
  static std::pair<std::size_t, std::size_t> look(std::string_view text) {
    std::size_t sum = 0, zeros = 0;
    for (char c : text) {
      sum += static_cast<unsigned char>(c);
      zeros += c == '\0';
    }
    return {sum, zeros};
  }

  fs::path dir_;
};


}  // namespace

TEST_F(Mapped, AFileShortenedUnderTheReaderReadsAsZerosAndIsChanged) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Past the 8 MiB the reader lets go at a time, so that both kinds of page are lost: those it
  // had looked at and let go, and those it never looked at. The file is shortened to the middle
  // of a page, as `truncate -s` leaves it.
  const std::size_t size = (std::size_t{9} << 20) + 5 * page;
  const fs::path p = write("cut.txt", std::string(size, 'x'));
  auto mapped = MappedFile::open(p).value();
  ASSERT_TRUE(mapped);
  EXPECT_FALSE(mapped->changed());
  const std::size_t looked = std::size_t{17} << 19;
  EXPECT_EQ(look(mapped->text().substr(0, looked)).second, 0u);
  mapped->release_before(looked);
  const std::size_t kept = 3 * page + 100;
  fs::resize_file(p, kept);
  const auto [sum, zeros] = look(mapped->text());
  EXPECT_EQ(mapped->text().size(), size);
  EXPECT_EQ(zeros, size - kept);
  EXPECT_EQ(sum, kept * 'x');
  EXPECT_TRUE(mapped->changed());
}

TEST_F(Mapped, ALengthThatChangedWithoutALostPageIsAChangeToo) {
  const fs::path p = write("grows.txt", "abc");
  auto mapped = MappedFile::open(p).value();
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->text(), "abc");
  std::ofstream(p, std::ios::app) << "def";
  EXPECT_TRUE(mapped->changed());
}

TEST_F(Mapped, NothingToMapIsReadInstead) {
  EXPECT_FALSE(MappedFile::open(write("empty.txt", "")).value());
  EXPECT_FALSE(MappedFile::open(dir_).value());
  EXPECT_EQ(MappedFile::open(dir_ / "gone.txt").error(), ENOENT);
}

TEST_F(Mapped, ManyFilesMappedAtOnceAreEachWatchedOrReadInstead) {
  std::vector<MappedFile> held;
  std::size_t read_instead = 0;
  for (int i = 0; i < 20; ++i) {
    auto mapped = MappedFile::open(write("f" + std::to_string(i), "text")).value();
    if (mapped) held.push_back(std::move(*mapped));
    else ++read_instead;
  }
  EXPECT_GT(held.size(), 0u);
  EXPECT_EQ(held.size() + read_instead, 20u);
  for (const auto& m : held) EXPECT_EQ(m.text(), "text");
  // Given back, the room serves the next files.
  held.clear();
  auto again = MappedFile::open(write("again", "more")).value();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->changed());
}

// A fault on a mapping no MappedFile watches, and SIGBUS sent by another process, keep their
// default action: the process ends by the signal.
TEST_F(Mapped, OtherBusErrorsStillEndTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports the fault itself";
#endif
  const fs::path p = write("watched.txt", "keeps the handler installed");
  auto watched = MappedFile::open(p).value();
  ASSERT_TRUE(watched);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const fs::path other = write("other.txt", std::string(4 * page, 'y'));
  EXPECT_EXIT(
      {
        const int fd = ::open(other.c_str(), O_RDONLY);
        const auto* data = static_cast<const volatile char*>(::mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
        ::ftruncate(::open(other.c_str(), O_WRONLY), 0);
        std::_Exit(data[3 * page] == 'y' ? 0 : 1);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(::raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
}
