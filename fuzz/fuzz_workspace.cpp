// A workspace over arbitrary bytes, as `inspect` and `validate` take it: open (directory,
// identity, manifest, version), the structural check, then every document's source fetched
// and parsed by its kind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "workspace/parser_inspect.hpp"
#include "workspace/reader.hpp"
#include "zip/byte_source.hpp"

using namespace brelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = workspace::BwkArchive::open(zip::ByteSource::from_view(std::span(data, size)));
  if (!archive) {
    (void)archive.error().message();
    return 0;
  }
  // The limit of 4 GiB is tested on its own; here a small input must not spend the run
  // inflating a bomb that the real limit would let through.
  archive->source_size_limit = 64ull << 20;
  for (const auto& issue : archive->validate_structure()) (void)issue.message();
  for (std::size_t i = 0; i < archive->manifest.documents.size(); ++i) {
    const std::uint32_t id = archive->manifest.documents[i].id;
    auto parsed = workspace::parse_source(*archive, id);
    if (!parsed) (void)parsed.error().message();
  }
  return 0;
}
