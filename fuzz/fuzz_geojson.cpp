// The GeoJSON reader over arbitrary UTF-8 text (its callers refuse anything else before it
// runs), then the bounds of the document it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document.hpp"
#include "geojson/geojson.hpp"
#include "support/utf8.hpp"

using namespace brelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (support::check_utf8(text)) return 0;
  auto doc = geojson::parse_geojson_str(text);
  if (!doc) {
    (void)doc.error().message();
    return 0;
  }
  (void)core::bounds(*doc);
  return 0;
}
