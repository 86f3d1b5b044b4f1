#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's noise reference and noise-reduction gains, one frame at a time: the
// blocking-matrix reference with its adaptive leak cancellation, and the stationary (against the
// calibration's beam noise spectrum) and dynamic (against the scaled reference) gains. Each stage
// is a free function over its own state and the frame's working values; every array is sized when
// the stream is built, so a frame allocates nothing.
namespace tarkel::ubf {

/// The newest `capacity` values of a per-frame diagnostic, oldest first.
class TraceRing {
public:
    explicit TraceRing(std::size_t capacity = 4096) : values_(capacity) {}
    void push(double v) noexcept {
        values_[(first_ + count_) % values_.size()] = v;
        if (count_ < values_.size())
            ++count_;
        else
            first_ = (first_ + 1) % values_.size();
    }
    void clear() noexcept { first_ = count_ = 0; }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] double operator[](std::size_t i) const noexcept { return values_[(first_ + i) % values_.size()]; }
    [[nodiscard]] double newest() const noexcept { return (*this)[count_ - 1]; }

private:
    std::vector<double> values_;
    std::size_t first_ = 0, count_ = 0;
};

/// The mean of v over the bins of `band` (not empty).
[[nodiscard]] inline double band_mean(std::span<const double> v, std::span<const std::size_t> band) noexcept {
    double sum = 0.0;
    for (const std::size_t b : band) sum += v[b];
    return sum / static_cast<double>(band.size());
}

/// The working values of one frame that pass from stage to stage. Spectra are F bins long; X holds
/// F × M values and Zn F × (M - 1), bin after bin.
struct HopContext {
    std::span<const cd> X;
    std::span<const cd> Y;
    std::span<const double> Py;
    std::span<cd> Zn;  ///< empty while the frame has no noise reference
    double h_bypass = 0.0;
    double nr_s = 1.0;
    std::span<double> Gtot;
    /// The front mask's raw indicator, F values: the previous hop's for the stages before the
    /// front mask, this hop's after it; empty without a front mask and until it first ran.
    std::span<const double> front = {};
};

/// The amounts a reset takes from the configuration and the calibration's notes: the stationary
/// amount is the larger of both, the dynamic one is replaced by the calibration's, and with the
/// key missing one or two channels default to 1.0 for both. A stored value that is no number (text
/// holding a number converts) throws UbfError "calibration meta 'stat_nr' is not a number: 'high'".
struct NoiseAmounts {
    double stat_nr = 0.0;
    double dyn_post = 0.0;
};
[[nodiscard]] NoiseAmounts noise_amounts(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M);

/// A number stored in the calibration's notes, or none for a missing key or null; text holding a
/// number converts. Throws as noise_amounts for anything else.
[[nodiscard]] std::optional<double> meta_number(const foundation::Object& meta, std::string_view key);
/// A stored value as a number: numbers and booleans as they are, text holding a number converted;
/// anything else throws UbfError "calibration <label> is not a number: 'high'".
[[nodiscard]] double calibration_number(const foundation::Value& v, std::string_view label);

/// The blocking-matrix noise reference: Zn = Bᴴx per bin, then with `abm` the talker's leakage
/// learnt in frontal, loud bins (`front`, the previous frame's front mask, none until one exists)
/// taken out of it.
class NoiseReference {
public:
    NoiseReference(std::size_t F, std::size_t M, double abm_a);
    void reset() noexcept;
    void run(HopContext& hop, std::span<const cd> Bc, std::span<const double> nb, std::span<const double> front,
             const UBFConfig& cfg) noexcept;

    [[nodiscard]] double abm_a() const noexcept { return abm_a_; }

private:
    std::size_t F_, M_;
    double abm_a_;
    std::vector<cd> zy_;      // F × (M - 1)
    std::vector<double> yy_;  // F
};

/// The set-up of the gains (construction only).
struct NoiseReductionSetup {
    double _stat_floor = 0.0, _dyn_floor = 0.0, _dyn_xi_min = 0.0;
    double _a_stat = 0.0, _a_dyn_n = 0.0, _a_dyn_g = 0.0;
    double _nr_spa = 0.0, _nr_sa = 0.0;
};
[[nodiscard]] NoiseReductionSetup noise_reduction_setup(const UBFConfig& cfg, std::int64_t hop, double sr);

/// The stationary and dynamic gains with the automatic strength, multiplied into hop.Gtot (which
/// the stage first sets to ones); hop.nr_s leaves as the strength used.
class NoiseReduction {
public:
    NoiseReduction(std::size_t F, NoiseReductionSetup setup);
    /// Back to no accumulators, with these amounts and start strength.
    void reset(NoiseAmounts amounts, double nr_auto_init) noexcept;
    void run(HopContext& hop, std::span<const double> nb, std::optional<std::span<const double>> kappa,
             std::span<const std::size_t> speech_band, const UBFConfig& cfg) noexcept;

    [[nodiscard]] const NoiseReductionSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] double stat_nr() const noexcept { return stat_nr_; }
    [[nodiscard]] double dyn_post() const noexcept { return dyn_post_; }
    [[nodiscard]] double nr_s() const noexcept { return nr_s_; }
    /// The SNR in dB of each frame that moved the automatic strength.
    [[nodiscard]] const TraceRing& snr_trace() const noexcept { return snr_trace_; }

private:
    std::size_t F_;
    NoiseReductionSetup setup_;
    double stat_nr_ = 0.0, dyn_post_ = 0.0, nr_s_ = 1.0;
    std::optional<double> nr_sp_;
    bool have_stat_ = false, have_ndyn_ = false, have_dyn_g_ = false, have_hang_ = false, have_dd_ = false;
    std::vector<double> acc_stat_, acc_ndyn_, acc_dyn_g_, hang_prev_, dd_prev_;
    std::vector<double> g_, smoothed_, gam_;
    TraceRing snr_trace_;
};

}  // namespace tarkel::ubf
