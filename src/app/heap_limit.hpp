#pragma once
// The heap limit of a command, taken from the input as it was handed over (see
// support/heap_meter.hpp): a command may hold 128 bytes of memory for each byte of its input,
// and at least 2 GiB. No real file comes near either figure.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/cli.hpp"

namespace brelo::app {

inline constexpr std::uint64_t kMinHeapBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kHeapBytesPerInputByte = 128;
// A workspace stands for its sources, which it holds compressed: it counts as
// workspace::kWorkspaceBytesPerDiskByte times its size on disk.

// The limit for an input of `input_bytes`.
std::uint64_t heap_limit_for(std::uint64_t input_bytes);

// What the command's input counts as, from the sizes of its files on disk (a file that cannot
// be looked at counts as empty: the command reports it itself): the file given to `inspect` and
// `validate`, the workspace given to `extract` and `transform` (64 × its size), the files given
// to `convert` summed. `pack` counts as its folder's manifest alone until the manifest names its
// sources (see meter_pack_input).
std::uint64_t command_input_bytes(const Command& command);

// Starts the command's limit: `fixed` when given (the hidden --heap-limit option), else the one
// for the command's input.
void start_heap_limit(const Command& command, std::optional<std::uint64_t> fixed);

// The size of the file at `path` on disk; 0 when it cannot be looked at.
std::uint64_t file_bytes_or_zero(const std::filesystem::path& path);

// Raises the limit to the one for `input_bytes` (the manifest and the sources it names, summed),
// unless it was fixed on the command line.
void meter_pack_input(std::uint64_t input_bytes);

// Ends the command's limit.
void end_heap_limit();

}  // namespace brelo::app
