#include "app/heap_limit.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "app/paths.hpp"
#include "core/budget.hpp"
#include "support/heap_meter.hpp"
#include "workspace/reader.hpp"

namespace brelo::app {

namespace {

bool g_fixed = false;

std::uint64_t workspace_bytes(const std::filesystem::path& path) {
  return core::times(file_bytes_or_zero(path), workspace::kWorkspaceBytesPerDiskByte);
}

std::uint64_t file_or_workspace_bytes(const std::filesystem::path& path) {
  return has_extension(path, "bwk") ? workspace_bytes(path) : file_bytes_or_zero(path);
}

}  // namespace

std::uint64_t file_bytes_or_zero(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t heap_limit_for(std::uint64_t input_bytes) {
  return std::max(kMinHeapBytes, core::times(input_bytes, kHeapBytesPerInputByte));
}

std::uint64_t command_input_bytes(const Command& command) {
  return std::visit(
      [](const auto& args) -> std::uint64_t {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, InspectArgs> || std::is_same_v<T, ValidateArgs>) {
          return file_or_workspace_bytes(args.file);
        } else if constexpr (std::is_same_v<T, ExtractArgs> || std::is_same_v<T, TransformArgs>) {
          return workspace_bytes(args.file);
        } else if constexpr (std::is_same_v<T, ConvertArgs>) {
          std::uint64_t sum = 0;
          for (const auto& input : args.inputs) {
            const std::uint64_t bytes = file_bytes_or_zero(input);
            sum = bytes > UINT64_MAX - sum ? UINT64_MAX : sum + bytes;
          }
          return sum;
        } else {
          static_assert(std::is_same_v<T, PackArgs>);
          return file_bytes_or_zero(args.from / "manifest.json");
        }
      },
      command);
}

void start_heap_limit(const Command& command, std::optional<std::uint64_t> fixed) {
  g_fixed = fixed.has_value();
  support::set_heap_limit(fixed ? *fixed : heap_limit_for(command_input_bytes(command)));
}

void meter_pack_input(std::uint64_t input_bytes) {
  if (!g_fixed && support::heap_limit() != UINT64_MAX) support::set_heap_limit(heap_limit_for(input_bytes));
}

void end_heap_limit() {
  g_fixed = false;
  support::clear_heap_limit();
}

}  // namespace brelo::app
