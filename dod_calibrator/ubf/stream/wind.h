#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "foundation/json_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's wind detection and omni fallback. Wind is incoherent across capsules
// and piles energy into the lowest bins; each frame scores the product of the wind band's
// incoherence and its level above a calm-air reference, and once the smoothed score passes the
// onset the beam output below the cutoff is crossfaded toward one capsule: the calibration's omni
// capsule, or the capsule least above its own calm level. An optional heavy-wind switch follows
// how far the 20-150 Hz band towers over 500-2000 Hz, with hysteresis, and fades the whole
// spectrum further while it holds. Every array is sized at construction.
namespace tarkel::ubf {

struct WindSetup {
    bool _wind_on = false;
    std::vector<std::size_t> _wind_lo;  ///< bins strictly between 20 and 300 Hz
    std::vector<double> _wind_band;     ///< 1.0 below wind_cutoff_hz, else 0.0
    std::optional<std::int64_t> _omni_ch;
    std::optional<double> _wind_lf_ref, _wind_gain;
    std::optional<std::vector<double>> _wind_gain_ch;
    double _wind_a = 0.0;
    std::vector<std::size_t> _lf_band, _mid_band;  ///< strictly 20-150 Hz and 500-2000 Hz
    bool _heavy_on = false;
    double _a_env_up = 0.0, _a_env_dn = 0.0, _a_heavy = 0.0, _a_calm = 0.0;
};

/// Throws UbfError for a calibration whose "omni_ch" is outside the `M` channels ("calibration meta
/// 'omni_ch' 5 is outside channels 0..3"), whose "wind_gain_ch" holds another count than `M`, or
/// whose wind notes are no numbers.
[[nodiscard]] WindSetup wind_setup(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M,
                                   std::int64_t nfft, std::int64_t hop, double sr);

class WindFallback {
public:
    WindFallback(WindSetup setup, std::size_t M);
    /// Calm references back to the calibration's ("wind_lf_ref", "wind_lf_ref_ch", copied), no
    /// score, no envelope, heavy wind off. Throws UbfError for a "wind_lf_ref_ch" that is no list of
    /// `M` numbers. Allocates nothing.
    void reset(const UBFConfig& cfg, const foundation::Object& meta);
    /// One frame: X (F × M), the beam output Y and its power Py, both replaced when the fallback
    /// engages. `anchor` is the level anchor, read only with level_free while the calm references
    /// are still the calibration's.
    template <class Anchor>
    void run(std::span<const cd> X, std::span<cd> Y, std::span<double> Py, const UBFConfig& cfg, Anchor&& anchor) {
        if (!setup_._wind_on || !calm_lf_) return;
        const bool shift = cfg.level_free && calm_fresh_;
        run_frame(X, Y, Py, cfg, shift ? anchor() : 0.0);
    }

    [[nodiscard]] const WindSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] double wind_acc() const noexcept { return acc_; }
    /// The heavy-wind weight the bypass pulls the suppression gains toward 1 with (0 while the
    /// switch is not built).
    [[nodiscard]] double h_bypass() const noexcept { return setup_._heavy_on ? heavy_ : 0.0; }
    [[nodiscard]] double heavy() const noexcept { return heavy_; }
    [[nodiscard]] bool heavy_state() const noexcept { return heavy_state_; }
    [[nodiscard]] std::optional<double> lfmid_env() const noexcept { return lfmid_env_; }
    [[nodiscard]] std::optional<double> calm_lf() const noexcept { return calm_lf_; }
    [[nodiscard]] std::optional<std::span<const double>> calm_lf_ch() const noexcept {
        return has_calm_ch_ ? std::optional<std::span<const double>>(calm_lf_ch_) : std::nullopt;
    }
    [[nodiscard]] bool calm_fresh() const noexcept { return calm_fresh_; }
    [[nodiscard]] std::optional<std::int64_t> wind_pick() const noexcept { return pick_; }
    /// While wind is scored above the onset the live nulls and steering learn nothing.
    [[nodiscard]] bool holds_learning(const UBFConfig& cfg) const noexcept {
        return setup_._wind_on && acc_ > cfg.wind_onset;
    }

private:
    void run_frame(std::span<const cd> X, std::span<cd> Y, std::span<double> Py, const UBFConfig& cfg,
                   double anchor) noexcept;
    void track_heavy(std::span<const cd> X, const UBFConfig& cfg) noexcept;

    WindSetup setup_;
    std::size_t M_;
    double acc_ = 0.0;
    std::vector<double> exc_acc_, exc_, lf_ch_, diff_, calm_lf_ch_;
    bool has_exc_acc_ = false, has_calm_ch_ = false, calm_fresh_ = false;
    std::optional<std::int64_t> pick_;
    std::optional<double> calm_lf_, lfmid_env_;
    bool heavy_state_ = false;
    double heavy_ = 0.0;
};

}  // namespace tarkel::ubf
