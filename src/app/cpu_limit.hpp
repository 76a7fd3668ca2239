#pragma once
// The CPU-time limit of a command, the second line behind the work meters. A meter counts the
// steps that each loop remembers to take; this limit needs no loop to remember anything. Past
// the CPU time its input allows (the process's own, user and system, not the wall clock, so a
// busy machine does not trip it), a timer on the process's CPU clock raises SIGXCPU, whose
// handler removes what the command was making (support/forced_exit.hpp), writes one line and
// ends the process with status 1. No real file comes near it: the figures are more
// than 20 times the CPU time a byte of any of the real files and benchmark models takes.
#include <cstdint>
#include <optional>
#include <string>

#include "app/cli.hpp"

namespace brelo::app {

inline constexpr std::uint64_t kMinCpuSeconds = 60;
// For each MiB of the files a command reads, as the heap limit counts them (command_input).
// The most a real file or benchmark model took is 0.082 s a MiB (the 500 MB IFC model).
inline constexpr std::uint64_t kCpuSecondsPerInputMiB = 2;
// For each MiB of a workspace on disk (`inspect`, `validate`, `extract`, `transform`): it
// stands for its sources, compressed, and takes what they take. The most a converted real file
// or benchmark model took is 2.3 s a MiB on disk (the IFCX model at the default level, which
// expands 39 times).
inline constexpr std::uint64_t kCpuSecondsPerWorkspaceDiskMiB = 64;

// What `convert` and `pack` are allowed besides, for each MiB they compress at zstd level
// `level` (1 to 22; others are held to that range): the higher levels search far longer.
std::uint64_t compression_cpu_seconds_per_mib(std::int32_t level);

// `seconds_per_mib` for each MiB of `bytes`, rounded up, and at least kMinCpuSeconds.
std::uint64_t cpu_limit_for(std::uint64_t bytes, std::uint64_t seconds_per_mib);

// The limit of `command`, from the sizes of its files on disk; `pack` counts its manifest
// alone until meter_pack_cpu.
std::uint64_t command_cpu_limit(const Command& command);

// The line the limit ends `command` with: "error: input takes more than N s of CPU", and for
// `validate` of a workspace its path instead of "error", as its other faults have it.
std::string cpu_limit_line(const Command& command, std::uint64_t seconds);

// Starts the command's limit: `fixed` seconds when given (the hidden --cpu-limit option), else
// the one for its input, counted from the CPU time the process has used so far. Under a limit
// the process already has (RLIMIT_CPU) it stops a second before that one, which the system
// would enforce without a word. The line is built here, before the clock runs.
void start_cpu_limit(const Command& command, std::optional<std::uint64_t> fixed);

// `pack`: raises the limit to the one for `input_bytes` (the manifest and the sources it names)
// compressed at `compression_level`, unless it was fixed on the command line.
void meter_pack_cpu(std::uint64_t input_bytes, std::optional<std::int32_t> compression_level);

// Ends the command's limit and puts back the signal's previous handling; a signal deferred
// since the command put its result in place is dropped.
void end_cpu_limit();

}  // namespace brelo::app
