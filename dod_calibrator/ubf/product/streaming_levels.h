#pragma once
#include "dod_calibrator/ubf/product/presets.h"

#include <string_view>

// The configuration a calibrated device streams under: the "stream_live" preset at one of four
// noise-reduction levels, with any fields the caller names on top. Each field takes its value
// from the first that names it: `over`, the level, "stream_live", the field's default; a value
// replaces the one before it whole (a pair is not merged).
//
//     const UBFConfig cfg = product_config("Strong", PresetRecord{});
//
// Thread: any thread; the tables are built once and only read.
namespace tarkel::ubf {

/// Level name to the fields it sets: "Off", "Light", "Normal", "Strong", in that order.
[[nodiscard]] const foundation::OrderedMap<std::string, PresetRecord>& NOISE_LEVELS();

/// The smallest lobe score a capsule's front signature accepts.
inline constexpr double MIN_LOBE = 0.1;

/// A new configuration for the streaming enhancer. Throws UbfError "unknown noise-reduction level
/// 'x'" (the name matched exactly, case included), and replaced()'s refusals for an entry of
/// `over` that is no field or has a value of the wrong kind.
[[nodiscard]] UBFConfig product_config(std::string_view level = "Normal", const PresetRecord& over = {});

}  // namespace tarkel::ubf
