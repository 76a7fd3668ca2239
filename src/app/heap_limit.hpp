#pragma once
// The heap limit of a command, taken from the input as it was handed over (see
// support/heap_meter.hpp): a command may hold 128 bytes of memory for each byte of the files it
// reads, 1024 for each byte on disk of the workspace it reads, and at least 2 GiB. No real input
// comes near any of these figures.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/cli.hpp"

namespace brelo::app {

inline constexpr std::uint64_t kMinHeapBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kHeapBytesPerInputByte = 128;
// A workspace holds its sources compressed, so a byte of it on disk stands for more than a byte
// of a file: workspaces of the real files past 10 KB need at most 83 bytes a byte on disk, the
// 300 MB benchmark model packed 40 times 103; none of up to 2 MiB gets more than the floor.
inline constexpr std::uint64_t kHeapBytesPerWorkspaceByte = 1024;

// What a command reads, from the sizes of its files on disk (a file that cannot be looked at
// counts as empty: the command reports it itself): the files it reads as they are, and the
// workspace it reads, which a limit counts with a factor of its own. Every limit sized from the
// input takes it from this, each floor granted once.
struct CommandInput {
  std::uint64_t file_bytes = 0;
  std::uint64_t workspace_bytes = 0;

  bool operator==(const CommandInput&) const = default;
};

// The limit for `input`.
std::uint64_t heap_limit_for(CommandInput input);

// The command's input: the file given to `inspect` and `validate` (a workspace when it is a
// `.bwk`), the workspace given to `extract` and `transform`, the files given to `convert`
// summed. `pack` reads its folder's manifest alone until the manifest names its sources (see
// meter_pack_input).
CommandInput command_input(const Command& command);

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
