// Our JSON component over arbitrary bytes, through both of its front ends: the document tree
// (whose compact text must read back to the same text) and the typed reading of a workspace
// manifest (whose pretty text must read back to the same manifest, unless it holds a value
// that JSON cannot carry).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json_document.hpp"
#include "workspace/manifest.hpp"

using namespace brelo;
namespace json = support::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto doc = json::parse_document(bytes)) {
    const std::string compact = json::compact_text(doc->root());
    auto again = json::parse_document(compact);
    if (!again || json::compact_text(again->root()) != compact) __builtin_trap();
  } else {
    (void)doc.error().text();
  }

  auto manifest = workspace::Manifest::from_json(bytes);
  if (!manifest) {
    (void)manifest.error().text();
    return 0;
  }
  const std::string pretty = manifest->to_json_pretty();
  if (!workspace::manifest_has_non_finite(*manifest)) {
    auto back = workspace::Manifest::from_json(pretty);
    if (!back || !(*back == *manifest)) __builtin_trap();
  }
  return 0;
}
