// The ZIP reader over arbitrary bytes: the central directory, every entry by position and by
// name, raw and decompressing opens, and whole reads under a small limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "zip/byte_source.hpp"
#include "zip/reader.hpp"

using namespace brelo;

namespace {
// Small enough that a bomb costs little, large enough to pass most real content.
constexpr std::uint64_t kReadLimit = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = zip::ZipArchive::open(zip::ByteSource::from_view(std::span(data, size)));
  if (!archive) {
    (void)archive.error().message();
    return 0;
  }
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const zip::EntryInfo& info = archive->entry(i);
    (void)info.unix_mode();
    if (archive->find(info.name) != i) __builtin_trap();
    (void)archive->open_raw_at(i);
    auto entry = archive->open_entry_at(i);
    if (!entry) continue;
    auto bytes = zip::read_to_vec(*entry, kReadLimit);
    if (bytes && bytes->size() > kReadLimit) __builtin_trap();
    // A second reader of the same entry, read in small steps to its end.
    auto again = archive->open_entry(info.name);
    if (!again) __builtin_trap();
    std::uint8_t chunk[97];
    std::uint64_t total = 0;
    while (total <= kReadLimit) {
      auto n = again->read(std::span(chunk, sizeof chunk));
      if (!n || *n == 0) break;
      total += *n;
    }
  }
  return 0;
}
