#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The fuzz targets: one harness per reader of bytes that come from outside the program (kit
// modules, archives, calibrations, tables, documents, the channel names of recordings, take videos
// and their timing sidecars). A harness hands the bytes to the reader and lets through only what
// the reader promises to throw for bad input (its one-line errors); anything else escapes, so an
// exception of another kind, a broken invariant, and under the sanitizers any bad memory access or
// undefined behaviour, is a finding.
//
// libFuzzer runs a harness in a clang build made with -DTARKEL_FUZZ=ON (scripts/fuzz TARGET
// SECONDS); every build replays each target's seeds through the same harness as ordinary tests:
//
//     const FuzzTarget* target = find_fuzz_target("csv");
//     for (const auto& seed : fuzz_seeds("csv")) target->run(seed);
//
// Thread: one harness call at a time per process (the harnesses share scratch files). Qt-free.
namespace tarkel::fuzz {

struct FuzzTarget {
    std::string_view name;
    void (*run)(std::span<const std::uint8_t> data);
};

/// Every target, in name order.
[[nodiscard]] std::span<const FuzzTarget> fuzz_targets();
/// The target called `name`, or nullptr.
[[nodiscard]] const FuzzTarget* find_fuzz_target(std::string_view name);
/// The small inputs a target starts from: valid ones and near misses of its format, and the
/// inputs of faults found before. Empty for an unknown name.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> fuzz_seeds(std::string_view name);

}  // namespace tarkel::fuzz
