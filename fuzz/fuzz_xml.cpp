// The XML pull reader over arbitrary bytes: every event, every attribute of every tag with its
// value decoded, and every text and CDATA run decoded, until end of input or the first error.
// The same bytes are read at once from memory and from a file through a tiny buffer, which
// must give the same events and the same error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml/reader.hpp"
#include "xml/text.hpp"

using namespace brelo;

namespace {

void walk(const xml::Event& ev, std::string& text) {
  switch (ev.kind) {
    case xml::EventKind::Start:
    case xml::EventKind::Empty: {
      (void)ev.local_name();
      auto attrs = ev.attributes();
      for (;;) {
        auto a = attrs.next();
        if (!a || !*a) break;
        (void)(*a)->local_name();
        (void)xml::decode_value(**a);
      }
      break;
    }
    case xml::EventKind::Text:
      text.clear();
      (void)xml::append_text(text, ev);
      break;
    case xml::EventKind::CData:
      text.clear();
      (void)xml::append_cdata(text, ev);
      break;
    default:
      break;
  }
}

bool same(const xml::Event& a, const xml::Event& b) {
  return a.kind == b.kind && a.encoding == b.encoding && a.raw == b.raw &&
         a.name_len == b.name_len && a.offset == b.offset;
}

// A file holding the bytes, named through /proc so that the reader opens it like any path.
int memory_file(std::string_view bytes) {
  int fd = ::memfd_create("fuzz_xml", 0);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto reader = xml::Reader::from_memory(bytes);

  const int fd = memory_file(bytes);
  if (fd < 0) __builtin_trap();
  auto file = xml::Reader::open_file("/proc/self/fd/" + std::to_string(fd), 16);
  ::close(fd);
  if (!file) __builtin_trap();

  std::string text;
  for (;;) {
    auto ev = xml::next_event(reader);
    auto fev = xml::next_event(*file);
    if (ev.has_value() != fev.has_value()) __builtin_trap();
    if (!ev) {
      if (ev.error() != fev.error()) __builtin_trap();
      // A spent reader repeats its error instead of reading on.
      auto again = xml::next_event(reader);
      if (again || again.error() != ev.error()) __builtin_trap();
      break;
    }
    if (!same(*ev, *fev)) __builtin_trap();
    if (reader.position() != file->position()) __builtin_trap();
    walk(*ev, text);
    if (ev->kind == xml::EventKind::Eof) break;
  }
  return 0;
}
