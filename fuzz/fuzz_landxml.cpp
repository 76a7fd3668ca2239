// The LandXML document loop over a source held in memory, as a workspace's embedded LandXML is
// read: every element reader the loop dispatches to, then the conversion to metres and the
// document's bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document.hpp"
#include "landxml/parser.hpp"

using namespace brelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = landxml::parse_land_xml_bytes(bytes);
  if (!doc) {
    (void)doc.error().message();
    return 0;
  }
  (void)core::bounds(*doc);
  return 0;
}
