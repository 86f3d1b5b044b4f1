#pragma once
#include "foundation/job_control.h"  // JobControl taken by reference
#include "polar/drive.h"             // Drive held by ComputeOptions
#include "polar/polar_records.h"     // PolarRequest and Measurement in, PolarResult out
#include "signal/nd_array.h"         // NdArray taken and returned

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

// The polar pattern run: one track configuration and the turntable measurement of its kit in, the
// arrays the polar-pattern figures draw out. For every measured angle the run synthesises what the
// kit's capsules would have picked up from a stimulus (a 1 s sweep or a speech clip) played from
// that angle, runs it through the kit mode as the track runs it, after choosing an input gain at
// which the output does not clip, and compares the outputs across angles: spectra relative to the
// loudest angle, polar curves at fixed frequencies, the front response, the output noise and the
// A-weighted signal-to-noise ratio.
//
// The run is long (one kit run per angle, each over seconds of audio) and runs wholly on the
// calling thread, a worker's. Before every kit run it reports to its control, with what runs next
// as the stage, and looks for a stop:
//
//     PolarResult result = compute(request, measurement, {}, control);  // or PolarCancelled
namespace tarkel::polar {

/// How a run is driven. The drive is called synchronously on the run's thread; what it throws ends
/// the run unchanged.
struct ComputeOptions {
    /// Runs the kit mode (see drive.h); empty: the default drive of the request's interface, built
    /// once the request has passed its checks.
    Drive drive{};
    /// The speech clip under the "speech" stimulus; none: SPEECH_NAME in polar_dir().
    std::optional<std::filesystem::path> speech_path{};
};

/// The polar pattern of `req`'s kit mode over `meas`. Before every kit run up to the output
/// noise's, a stop of `control` ends the run with PolarCancelled; else the control is told (what
/// runs next, kit runs done, the run's total), on the run's thread; `done` never reaches `total`.
/// What the progress sink throws ends the run unchanged. Throws, in the order of the checks:
/// signal::InvalidArgument "unknown stimulus 'Sweep'"; PolarError with the entry's skipped reason
/// (or "this mode has no measurement"), "4 measurement channels for 6 inputs", "this mode has no
/// inputs", "the measurement has no channel 'Z' (it has ['W', 'X', 'Y'])", "the output clips at
/// every calibration gain down to -30 dB", "no speech frames in the clip", "no spectrum inside the
/// frequency range"; PolarCancelled; and what the drive, the speech clip's reader or a callback
/// throws. Warnings that do not stop the run come back in the result.
[[nodiscard]] PolarResult compute(const PolarRequest& req, const Measurement& meas, const ComputeOptions& options = {},
                                  const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// The kit input of one angle: float32 [N, width] with width one more than the largest
/// non-negative column of `cols`, row i of `capsule_signals` ([C, N], one row per entry of `channels`)
/// rounded to float32 in column cols[k] for every input k whose entry of `input_order` names it.
/// An input fed silence (none), a negative column (LOOPBACK_ZEROS, an input the recording does not
/// feed) and a column no input uses stay zero; a later input in the same column replaces an
/// earlier one. Throws PolarError "the measurement has no channel 'Z' (it has ['W', 'X'])".
[[nodiscard]] signal::NdArray<float> place_inputs(const signal::NdArray<double>& capsule_signals,
                                                  std::span<const std::string> channels,
                                                  std::span<const std::optional<std::string>> input_order,
                                                  std::span<const int> cols);

/// `db` ([..., F] over the ascending bin centres `f_bins`) read at each of `freqs` by linear
/// interpolation in Hz: [..., len(freqs)], NaN in every row for a frequency below the first or
/// above the last centre (the centres themselves lie inside).
[[nodiscard]] signal::NdArray<double> _interp_freqs(std::span<const double> f_bins, const signal::NdArray<double>& db,
                                                    std::span<const std::int64_t> freqs);

/// The index of the measured angle nearest 0 degrees around the circle, the first on a tie.
/// Throws InvalidArgument "no angles".
[[nodiscard]] std::size_t front_index(std::span<const double> angles);

/// For each calibration angle, the index of the first measured angle equal to it.
[[nodiscard]] std::vector<std::size_t> probe_indices(std::span<const double> angles, std::span<const double> probe);

}  // namespace tarkel::polar
