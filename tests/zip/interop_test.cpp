// Cross-checks with other ZIP implementations found on the machine: archives we write must be
// listed the same way by Info-ZIP's zipinfo and Python's zipfile (and their zstd data must decode
// with the zstd tool), and archives Info-ZIP's zip writes must read back. Each test is skipped
// when its tool is absent.
#include <gtest/gtest.h>

#include <string>

#include "zip/reader.hpp"
#include "zip_fixtures.hpp"

namespace brelo::zip {
namespace {

using testing::Content;
using testing::TempDir;
using testing::run;

const std::string kManifest = "{\n  \"bwk_version\": 2,\n  \"documents\": []\n}";

std::string sample_source() {
  std::string s = "<?xml version=\"1.0\"?>\n<LandXML>\n";
  for (int i = 0; i < 2000; ++i) s += "  <CgPoint name=\"" + std::to_string(i) + "\">1 2 3</CgPoint>\n";
  return s + "</LandXML>\n";
}

std::vector<Content> sample_entries() {
  return {
      {"mimetype", Compression::Stored, "application/x.brelo-bwk"},
      {"manifest.json", Compression::Zstd, kManifest, 6},
      {"sources/0000-caf\xC3\xA9.xml", Compression::Zstd, sample_source(), 6},
      {"sources/0001-empty.geojson", Compression::Zstd, "", 6},
  };
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(ZipInterop, ZipinfoListsOurArchive) {
  if (!testing::have_tool("zipinfo")) GTEST_SKIP() << "zipinfo not installed";
  TempDir dir;
  testing::write_archive(dir / "w.bwk", sample_entries());
  auto listed = run("zipinfo " + quoted(dir / "w.bwk") + " 2>&1");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const std::string source_size = std::to_string(sample_source().size());
  const std::string expected_rows =
      "-rw-r--r--  6.3 unx       23 b- stor 80-Jan-01 00:00 mimetype\n"
      "-rw-r--r--  6.3 unx       " + std::to_string(kManifest.size()) +
      " b- u093 80-Jan-01 00:00 manifest.json\n"
      "-rw-r--r--  6.3 unx    " + std::string(5 - source_size.size(), ' ') + source_size +
      " b- u093 80-Jan-01 00:00 sources/0000-caf\xC3\xA9.xml\n"
      "-rw-r--r--  6.3 unx        0 b- u093 80-Jan-01 00:00 sources/0001-empty.geojson\n";
  EXPECT_NE(listed.output.find(expected_rows), std::string::npos) << listed.output;

  // The stored mimetype extracts with unzip as it is.
  auto mime = run("unzip -p " + quoted(dir / "w.bwk") + " mimetype");
  EXPECT_EQ(mime.output, "application/x.brelo-bwk");
}

TEST(ZipInterop, PythonZipfileListsOurArchive) {
  if (!testing::have_tool("python3")) GTEST_SKIP() << "python3 not installed";
  TempDir dir;
  testing::write_archive(dir / "w.bwk", sample_entries());
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename.encode().hex(), i.compress_type, i.date_time, oct(i.external_attr >> 16),"
      " i.create_system, i.flag_bits, i.file_size, i.CRC == __import__('zlib').crc32(b'') or i.file_size > 0)\n"
      "print(z.read('mimetype').decode())\n";
  testing::write_file(dir / "list.py", testing::bytes_of(script));
  auto listed = run("python3 " + quoted(dir / "list.py") + " " + quoted(dir / "w.bwk") + " 2>&1");
  ASSERT_EQ(listed.status, 0) << listed.output;
  auto hex = [](std::string_view s) {
    std::string out;
    for (unsigned char c : s) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  const std::string expected =
      hex("mimetype") + " 0 (1980, 1, 1, 0, 0, 0) 0o100644 3 0 23 True\n" +
      hex("manifest.json") + " 93 (1980, 1, 1, 0, 0, 0) 0o100644 3 0 " + std::to_string(kManifest.size()) + " True\n" +
      hex("sources/0000-caf\xC3\xA9.xml") + " 93 (1980, 1, 1, 0, 0, 0) 0o100644 3 2048 " +
      std::to_string(sample_source().size()) + " True\n" +
      hex("sources/0001-empty.geojson") + " 93 (1980, 1, 1, 0, 0, 0) 0o100644 3 0 0 True\n" +
      "application/x.brelo-bwk\n";
  EXPECT_EQ(listed.output, expected);
}

// Streamed, an entry larger than the writer's buffer is followed by a data descriptor: other
// readers take it, checksums and all (stored entries, which they can all decode).
TEST(ZipInterop, OtherReadersTakeAStreamedArchive) {
  std::string plain;
  for (std::uint32_t x = 5; plain.size() < (1536u << 10);) {
    x = x * 1103515245 + 12345;
    plain += static_cast<char>(x >> 24);
  }
  const std::vector<Content> entries = {
      {"mimetype", Compression::Stored, "application/x.brelo-bwk"},
      {"plain", Compression::Stored, plain},
      {"tail", Compression::Stored, "end"},
  };
  std::uint64_t size = 0;
  const testing::Bytes streamed = testing::stream_archive(entries, size);
  ASSERT_FALSE(streamed.empty());
  TempDir dir;
  testing::write_file(dir / "s.zip", streamed);
  testing::write_file(dir / "plain", testing::bytes_of(plain));
  if (testing::have_tool("python3")) {
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print([(i.filename, i.flag_bits & 8) for i in z.infolist()])\n"
        "print(z.read('plain') == open(sys.argv[2], 'rb').read(), z.read('tail'))\n";
    testing::write_file(dir / "read.py", testing::bytes_of(script));
    auto read = run("python3 " + quoted(dir / "read.py") + " " + quoted(dir / "s.zip") + " " + quoted(dir / "plain") +
                    " 2>&1");
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, "[('mimetype', 0), ('plain', 8), ('tail', 0)]\nTrue b'end'\n");
  }
  if (testing::have_tool("unzip")) {
    auto tested = run("unzip -tq " + quoted(dir / "s.zip") + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.output;
  }
}

TEST(ZipInterop, ZstdToolDecodesOurEntryData) {
  if (!testing::have_tool("zstd")) GTEST_SKIP() << "zstd not installed";
  TempDir dir;
  testing::write_archive(dir / "w.bwk", sample_entries());
  auto archive = ZipArchive::open(*ByteSource::open_file(dir / "w.bwk"));
  ASSERT_TRUE(archive);
  auto raw = archive->open_raw_at(2);
  ASSERT_TRUE(raw);
  auto whole = testing::read_file(dir / "w.bwk");
  testing::write_file(dir / "data.zst", testing::Bytes(whole.begin() + raw->data_offset,
                                                        whole.begin() + raw->data_offset + raw->compressed_size));
  auto decoded = run("zstd -dc " + quoted(dir / "data.zst"));
  ASSERT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, sample_source());
}

TEST(ZipInterop, ReadsArchivesWrittenByInfoZip) {
  if (!testing::have_tool("zip")) GTEST_SKIP() << "zip not installed";
  TempDir dir;
  std::filesystem::create_directory(dir / "in");
  std::filesystem::create_directory(dir / "in" / "sub");
  const std::string text = sample_source();
  std::string noise;
  for (std::uint32_t x = 1, i = 0; i < 70000; ++i) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 24);
  }
  testing::write_file(dir / "in" / "a.xml", testing::bytes_of(text));
  testing::write_file(dir / "in" / "sub" / "noise.bin", testing::bytes_of(noise));
  testing::write_file(dir / "in" / "empty", {});
  struct Case {
    const char* label;
    std::string command;
    bool descriptors;
  };
  const std::string in = "cd " + quoted(dir / "in") + " && ";
  const Case cases[] = {
      {"stored", in + "zip -q -0 ../out.zip a.xml sub/noise.bin empty", false},
      {"deflate", in + "zip -q -9 ../out.zip a.xml sub/noise.bin empty", false},
      // Written to a pipe, zip cannot seek back and follows each entry with a data descriptor.
      {"deflate, data descriptors", in + "zip -q - a.xml sub/noise.bin empty | cat > ../out.zip", true},
      {"stored, data descriptors", in + "zip -q -0 - a.xml sub/noise.bin empty | cat > ../out.zip", true},
      {"zip64 records", in + "zip -q -fz ../out.zip a.xml sub/noise.bin empty", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "out.zip");
    ASSERT_EQ(std::system(c.command.c_str()), 0) << c.label;
    auto archive = ZipArchive::open(*ByteSource::open_file(dir / "out.zip"));
    ASSERT_TRUE(archive) << c.label << ": " << archive.error().message();
    ASSERT_EQ(archive->size(), 3u) << c.label;
    EXPECT_EQ(archive->entry(0).name, "a.xml");
    EXPECT_EQ(archive->entry(1).name, "sub/noise.bin");
    EXPECT_EQ(archive->entry(2).name, "empty");
    EXPECT_EQ((archive->entry(0).flags & 0x0008) != 0, c.descriptors) << c.label;
    const std::string expected[] = {text, noise, ""};
    for (std::size_t i = 0; i < 3; ++i) {
      auto reader = archive->open_entry_at(i);
      ASSERT_TRUE(reader) << c.label;
      auto bytes = read_to_vec(*reader, std::uint64_t{1} << 30);
      ASSERT_TRUE(bytes) << c.label << ": " << bytes.error().message();
      EXPECT_EQ(testing::text_of(*bytes), expected[i]) << c.label << " " << archive->entry(i).name;
    }
  }
}

}  // namespace
}  // namespace brelo::zip
