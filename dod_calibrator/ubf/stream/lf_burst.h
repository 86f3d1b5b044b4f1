#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The streaming enhancer's low-frequency burst suppressor. In a few bands of the lowest bins it
// compares the smoothed power of the beam output with that of the reference capsule equalised by
// its steering entry; the second-largest band excess (so a burst in one band alone never fades)
// becomes a fade amount with instant attack and a smoothed release, and the output assembly pulls
// the lowest bins toward the reference and caps their gain by that amount. Sized at construction.
namespace tarkel::ubf {

/// The suppressor's fixed record: the bins concerned, their fade profile and the analysis bands.
struct LfBurstSetup {
    std::size_t k = 0;                                       ///< the first bin at or above the upper corner, plus one
    std::vector<double> w;                                   ///< fade profile of bins 0..k-1 (at most F values)
    std::vector<std::pair<std::size_t, std::size_t>> bands;  ///< [start, stop) bin ranges covering 0..k-1
    double _lb_rel = 0.0;                                    ///< release weight of the fade amount
};

/// None unless lf_burst is on and the stream has two capsules or more. Throws UbfError for the
/// settings that leave no second band or no fade span (check_lf_burst).
[[nodiscard]] std::optional<LfBurstSetup> lf_burst_setup(const UBFConfig& cfg, std::size_t M, std::int64_t nfft,
                                                         std::int64_t hop, double sr);
/// "lf_burst_hz upper corner 80.0 Hz must be above 100 Hz", "lf_burst_db bounds must differ (6.0, 6.0)".
void check_lf_burst(const UBFConfig& cfg);

/// What one frame hands to the output assembly: the lowest bins' fade weights and the reference.
struct LfBurstOut {
    std::span<const double> wf;
    std::span<const cd> Xo;
};

class LfBurst {
public:
    LfBurst(LfBurstSetup setup, std::size_t F, std::size_t M, std::size_t ref);
    /// No band powers, no fade, no output pending, empty diagnostics. Allocates nothing.
    void reset() noexcept;
    /// One frame: X (F × M) and the beam output Y are read; Py is replaced by the power of the
    /// blended spectrum with lf_burst_analysis while a fade is pending. `d` is the steering matrix
    /// when the stream has one.
    void run(std::span<const cd> X, std::span<const cd> Y, std::span<double> Py, std::optional<std::span<const cd>> d,
             const UBFConfig& cfg) noexcept;
    /// The blend and gain cap of the output assembly, for this frame's pending fade.
    void apply(std::span<cd> Y, std::span<double> Gtot, const UBFConfig& cfg) const noexcept;

    [[nodiscard]] const LfBurstSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] std::optional<LfBurstOut> out() const noexcept {
        return pending_ ? std::optional<LfBurstOut>(LfBurstOut{wf_, Xo_}) : std::nullopt;
    }
    [[nodiscard]] double fade() const noexcept { return a_; }
    /// The largest fade weight of each recent frame (the newest 4096).
    [[nodiscard]] const TraceRing& lb_trace() const noexcept { return trace_; }
    /// The band excesses in dB of recent frame `i` (0 the oldest kept), one value per band.
    [[nodiscard]] std::vector<double> lb_ex(std::size_t i) const;
    [[nodiscard]] std::size_t lb_ex_size() const noexcept { return ex_.size() / setup_.bands.size(); }

private:
    LfBurstSetup setup_;
    std::size_t M_, ref_, n_;  // n_: the bins concerned that exist, at most F
    std::vector<double> pb_, po_, pb_now_, po_now_, wf_;
    std::vector<cd> Xo_;
    bool have_powers_ = false, pending_ = false;
    double a_ = 0.0;
    TraceRing trace_, ex_;
};

}  // namespace tarkel::ubf
