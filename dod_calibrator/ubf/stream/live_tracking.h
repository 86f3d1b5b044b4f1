#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/min_tracker.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The streaming enhancer's beam-domain noise floor, null-beam scale and gate thresholds: the
// calibration's values, restored at every reset, and their live tracking from two minimum trackers
// (beam power and noise-reference power) with a pause decision, which a stretch of speech-band
// power from behind the array also makes. Every array is sized when the stream is built.
namespace tarkel::ubf {

/// The set-up of the tracking (construction only).
struct LiveTrackingSetup {
    bool _live = false;          ///< any of live_noise, live_kappa, live_gate, live_agc
    std::int64_t _live_win = 4;  ///< tracker window in frames, at least 4
    double _live_alpha = 0.0;    ///< periodogram smoothing of both trackers
    double _a_pause = 0.0;       ///< weight of every pause-time average
    std::int64_t hop = 0;
    double sr = 0.0;
};
[[nodiscard]] LiveTrackingSetup live_tracking_setup(const UBFConfig& cfg, std::int64_t hop, double sr);

class LiveTracking {
public:
    /// `nb_cal` the calibration floor (at least 1e-20), `kappa_cal` its null-beam scale, `thr_cal`
    /// its gate thresholds in dB over the gate bands `gate_masks` (bin ranges [first, end));
    /// `reference` whether the stream forms a noise reference (a blocking matrix).
    LiveTracking(LiveTrackingSetup setup, std::vector<double> nb_cal, std::optional<std::vector<double>> kappa_cal,
                 std::optional<std::vector<double>> thr_cal,
                 std::vector<std::pair<std::size_t, std::size_t>> gate_masks, bool reference);

    /// The calibration's floor and scale back, trackers re-seeded as `cfg` asks. Allocates nothing.
    void reset(const UBFConfig& cfg) noexcept;
    /// One frame: the trackers, the pause decision, and the floor, scale and thresholds as `cfg`
    /// switches them.
    void run(const HopContext& hop, std::span<const std::size_t> speech_band, const UBFConfig& cfg) noexcept;

    [[nodiscard]] const LiveTrackingSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] std::span<const double> nb() const noexcept { return nb_; }
    [[nodiscard]] std::span<const double> nb_cal() const noexcept { return nb_cal_; }
    [[nodiscard]] std::optional<std::span<const double>> kappa() const noexcept {
        return kappa_cal_ ? std::optional<std::span<const double>>(kappa_) : std::nullopt;
    }
    /// The gate thresholds in dB, one per gate band; none without the calibration's.
    [[nodiscard]] std::optional<std::span<const double>> gate_thr() const noexcept {
        return thr_cal_ ? std::optional<std::span<const double>>(thr_) : std::nullopt;
    }
    [[nodiscard]] bool tracking() const noexcept { return trk_b_.has_value(); }
    /// Consecutive hops whose speech-band power came mostly from behind (with pause_front_max).
    [[nodiscard]] std::int64_t front_run() const noexcept { return pf_run_; }
    [[nodiscard]] std::int64_t pauses() const noexcept { return n_pause_; }
    /// The background tracker's seed after the last reset; empty without a seed or a tracker.
    [[nodiscard]] std::span<const double> beam_seed() const noexcept {
        return seeded_ ? seed_b_ : std::span<const double>{};
    }

private:
    std::size_t F_;
    LiveTrackingSetup setup_;
    std::vector<double> nb_cal_, nb_;
    std::optional<std::vector<double>> kappa_cal_;
    std::vector<double> kappa_;
    std::optional<std::vector<double>> thr_cal_;
    std::vector<double> thr_;
    std::vector<std::pair<std::size_t, std::size_t>> gate_masks_;
    bool reference_;
    std::optional<MinTracker> trk_b_, trk_n_;
    std::vector<double> seed_b_, seed_n_;
    bool seeded_ = false;
    std::int64_t n_pause_ = 0, pf_run_ = 0;
    std::vector<double> nb_pm_, kp_b_, kp_n_, det_, nn_min_, pn_now_;
    bool kp_fresh_ = false;
};

}  // namespace tarkel::ubf
