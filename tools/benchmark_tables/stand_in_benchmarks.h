#pragma once
#include "kits/benchmarks.h"     // STAND_IN_NOTE
#include "kits/kit_interface.h"  // KitInterfacePtr taken by reference

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The stand-in benchmark tables the build ships in place of a maker's: no measurement of the
// bundled kit module on real hardware exists, so each bundled mode's cost is estimated from what
// the program can measure itself, and every row and platform says so in a column the reader
// passes over (results) or shows as a detail (platforms).
//
// - Load: the mode's WebAssembly instructions of block processing per audio second, as the
//   batch program's cost profile counts them (the same drive loop over STAND_IN_SECONDS of seeded
//   noise), times the platform's cycles per instruction below: MCPS = Minsns/s x CPI.
// - Memory: the module file's own figures, the same for every mode: its code section (text), its
//   data section (data) and the rest of its initial linear memory (bss: zero-filled data, stack
//   and the heap's start). What a mode grows the heap by while it runs is not counted.
// - Frame size: the block size the mode's create reports; latency: not estimated (blank).
//
// A maker's benchmark_results.csv and benchmark_platforms.csv at the same paths replace them.
namespace tarkel::benchmark_tables {

/// One nominal platform: its id, its Core and MCU cells, its clock, and the cycles one
/// WebAssembly instruction of the kits' portable C code is taken to cost on that core when
/// compiled natively (a rough figure for scalar code without hand-written vector paths: an
/// in-order microcontroller core pays more per instruction than an application core, a DSP core
/// with dual-issue MACs less).
struct StandInPlatform {
    std::string_view id, core, mcu;
    double clock_mhz;
    double cycles_per_instruction;
};

inline constexpr std::array<StandInPlatform, 4> STAND_IN_PLATFORMS = {{
    {"cortex_m7_600", "Arm Cortex M7", "-", 600.0, 1.6},
    {"cortex_m33_160", "Arm Cortex M33", "-", 160.0, 2.2},
    {"cortex_a53_1200", "Arm Cortex A53", "-", 1200.0, 1.2},
    {"hifi5_600", "Xtensa HiFi 5", "-", 600.0, 0.9},
}};

/// The seconds of input each mode is measured over.
inline constexpr double STAND_IN_SECONDS = 4.0;

/// The label the tables carry in their Source (results) and Note (platforms) columns, by which
/// the program tells them from a maker's.
inline constexpr std::string_view STAND_IN_NOTE = kits::STAND_IN_NOTE;

/// What one mode cost at one rate: Minsns per audio second and its block size in frames.
struct ModeCost {
    double minsns_per_audio_second = 0.0;
    std::int64_t block_size = 0;
};

/// Seeded white noise at 0.1 full scale, frames x `channels`, STAND_IN_SECONDS long at `rate`:
/// the same samples on every call.
[[nodiscard]] std::vector<float> stand_in_input(std::size_t channels, int rate);

/// Drives `iface` over stand_in_input at `rate` (every input column fed in order) and counts its
/// block processing. Fuel metering must be on before the module was compiled. Throws when the
/// stream reports no instruction count.
[[nodiscard]] ModeCost measure_mode(const kits::KitInterfacePtr& iface, int rate);

/// The stand-in load of `cost` on `platform`, in MCPS.
[[nodiscard]] double stand_in_mcps(const ModeCost& cost, const StandInPlatform& platform);

/// The memory figures of a WebAssembly module file, in bytes.
struct ModuleMemory {
    std::uint64_t code_bytes = 0, data_bytes = 0, initial_memory_bytes = 0;
};

/// Reads the module's section sizes and its initial linear memory. Throws std::runtime_error
/// naming the file for a file that is not a WebAssembly module.
[[nodiscard]] ModuleMemory module_memory(const std::filesystem::path& wasm);

/// One measured mode: its ABI group and mode names, its rate and cost.
struct MeasuredMode {
    std::string tarkel, mode;
    int rate = 0;
    ModeCost cost;
};

/// benchmark_results.csv: one row per measured mode and platform, with the Source column.
[[nodiscard]] std::string results_csv(const std::vector<MeasuredMode>& modes, const ModuleMemory& memory);
/// benchmark_platforms.csv: the platforms above, with the Note column.
[[nodiscard]] std::string platforms_csv();

}  // namespace tarkel::benchmark_tables
