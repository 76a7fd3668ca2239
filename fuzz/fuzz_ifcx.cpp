// The IFCX reader over arbitrary UTF-8 text (its callers refuse anything else before it runs):
// the JSON tree, composition of the entries, inheritance, the budgets and the scene builder,
// then the triangle count and bounds of the document it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ifc_document.hpp"
#include "ifc/ifcx/reader.hpp"
#include "support/utf8.hpp"

using namespace brelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (support::check_utf8(text)) return 0;
  auto doc = ifc::parse_ifcx(text);
  if (!doc) {
    (void)doc.error().message();
    return 0;
  }
  (void)core::triangle_count(*doc);
  for (const auto& root : doc->roots) (void)core::bounds(root, doc->prototypes);
  return 0;
}
