#pragma once
#include "dod_calibrator/ubf/config.h"   // UBFConfig
#include "dod_calibrator/ubf/process.h"  // process
#include "dod_calibrator/ubf/stft.h"     // stft, istft

#include <string_view>

// The enhancer's public surface in one include: its configuration record, its short-time
// transform pair and the whole-file run. The kit channel presets are apart, in cli/kits.h.
namespace tarkel::ubf {

inline constexpr std::string_view DESCRIPTION = "UBF: uncalibrated blind beamformer for 3QUEST G-MOS maximisation.";

}  // namespace tarkel::ubf
