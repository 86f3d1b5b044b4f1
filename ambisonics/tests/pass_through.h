#pragma once
#include "ambisonics/calibration_table.h"
#include "ambisonics/view_renderer.h"

#include <filesystem>
#include <memory>
#include <vector>

// A calibration that passes the capsules straight through: W → W, L → F and R → L (with Z → U in
// the 3-D form), 480 samples late and above the dipoles' 200 Hz fade, so a test can build plane
// waves directly as capsule columns (s, s·cos el·cos az, s·cos el·sin az, s·sin el).
namespace tarkel::ambisonics::testing {

/// The 3 × 3 table (W row (1, 0, 0), Y row (0, ½, 0), X row (0, 0, −½)), or with `four` the
/// 4 × 4 one adding Z → U with ½; equal at every bin, nfft 960.
[[nodiscard]] CalibrationRecord pass_through_table(bool four = false);

/// Delay in samples of the pass-through calibration.
inline constexpr std::size_t PASS_THROUGH_DELAY = 480;

/// Folders holding no shipped table at all.
[[nodiscard]] const foundation::ShippedFolders& empty_folders();

/// A renderer on the pass-through tables; without `four` it has no 3-D bank.
[[nodiscard]] std::unique_ptr<ViewRenderer> pass_through_renderer(bool four = false,
                                                                  std::string_view mode = RENDER_BEAM,
                                                                  int sample_rate = SAMPLE_RATE);

/// frames × 4 capsules of the plane wave `signal` from azimuth `az` and elevation `el`.
[[nodiscard]] signal::AudioBuffer plane_wave(const std::vector<double>& signal, double az, double el = 0.0);

}  // namespace tarkel::ambisonics::testing
