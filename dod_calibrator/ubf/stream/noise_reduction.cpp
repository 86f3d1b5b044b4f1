/*
 * Turns calibration data and per-frame powers into a noise reference and one gain per bin. The
 * amounts read from the calibration metadata reach NoiseReduction through its reset and decide
 * which of its two gain stages run. NoiseReference fills hop.Zn from the capsule spectra, and the
 * second stage of NoiseReduction reads it, so the reference must be formed first in a frame. The
 * first stage compares the beam power with the noise floor, the second with the scaled reference
 * power, and their gains multiply in hop.Gtot.
 */
#include "dod_calibrator/ubf/stream/noise_reduction.h"

#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/stream/min_tracker.h"
#include "foundation/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tarkel::ubf {

namespace {

// The gain law of both gains: the log-spectral-amplitude gain for nr_law "lsa", else Wiener's,
// clipped to [0, 1], and an undefined gain passes (1.0).
void gain_law(std::span<const double> xi, std::span<const double> gamma, bool lsa, std::span<double> g) noexcept {
    for (std::size_t b = 0; b < g.size(); ++b) {
        // Wiener's rule gives 0.75 for a prior SNR of 3. The NaN test has to come before the
        // clamp, which would let a NaN through.
        const double v = lsa ? lsa_gain(xi[b], gamma[b]) : xi[b] / (1.0 + xi[b]);
        g[b] = std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0);
    }
}

// The first call copies x, and averaging it with itself changes nothing. Clearing the flag is
// therefore enough to restart an average.
void smooth_into(std::vector<double>& acc, bool& have, std::span<const double> x, double a) noexcept {
    if (!have) {
        std::copy(x.begin(), x.end(), acc.begin());
        have = true;
    }
    for (std::size_t b = 0; b < acc.size(); ++b) acc[b] = a * acc[b] + (1.0 - a) * x[b];
}

// Keeps the width within the vector's length, which _smooth1 leaves to its caller.
std::int64_t clamped_width(std::int64_t bins, std::size_t F) noexcept {
    return std::min<std::int64_t>(bins, static_cast<std::int64_t>(F));
}

}  // namespace

double calibration_number(const foundation::Value& v, std::string_view label) {
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_real()) return v.as_real();
    if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
    if (v.is_text()) {
        std::string_view text = v.as_text();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        // std::from_chars does not accept a leading plus sign, so it is taken off here.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must use up the whole text: " +1.5 " gives 1.5, while "1.5 dB", an empty text
        // or a value out of range throws.
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return value;
        throw UbfError("calibration " + std::string(label) + " is not a number: '" + v.as_text() + "'");
    }
    throw UbfError("calibration " + std::string(label) + " is not a number: " + v.literal());
}

// A missing or null entry gives no value, but one that is present and cannot be read as a number
// throws.
std::optional<double> meta_number(const foundation::Object& meta, std::string_view key) {
    const foundation::Value* v = meta.find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (v->is_number()) return calibration_number(*v, {});  // no label to build: reset allocates nothing
    return calibration_number(*v, "meta '" + std::string(key) + "'");
}

// A stored stat_nr can only raise the configured amount, while a stored dyn_post replaces it: with
// both configured at 0.5 and stored at 0.3, the results are 0.5 and 0.3. With nothing stored, up
// to two capsules get at least 1.0 for the first and exactly 1.0 for the second, and larger arrays
// keep the configuration.
NoiseAmounts noise_amounts(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M) {
    const bool small = M <= 2;
    NoiseAmounts out{cfg.calib_stat_nr, cfg.dyn_post};
    if (cfg.stat_nr_from_cal)
        out.stat_nr = std::max(out.stat_nr, meta_number(meta, "stat_nr").value_or(small ? 1.0 : 0.0));
    if (cfg.dyn_from_cal) {
        if (const std::optional<double> stored = meta_number(meta, "dyn_post"))
            out.dyn_post = *stored;
        else if (small)
            out.dyn_post = 1.0;
    }
    return out;
}

NoiseReference::NoiseReference(std::size_t F, std::size_t M, double abm_a)
    : F_(F), M_(M), abm_a_(abm_a), zy_(F * (M - 1)), yy_(F) {}

void NoiseReference::reset() noexcept {
    std::fill(zy_.begin(), zy_.end(), cd{});
    std::fill(yy_.begin(), yy_.end(), 0.0);
}

// Bc holds M - 1 weights for each capsule of each bin, applied without conjugation. hop.Zn must
// already have room for F × (M - 1) values, and the adaptive part also needs hop.Y and hop.Py of
// the same frame.
void NoiseReference::run(HopContext& hop, std::span<const cd> Bc, std::span<const double> nb,
                         std::span<const double> front, const UBFConfig& cfg) noexcept {
    const std::size_t M = M_, J = M_ - 1;
    // Read as pairs of doubles, the outputs of a bin summed side by side over the capsules in
    // the capsules' order: a copy of each complex weight went through the stack and stalled every
    // load on the store before it.
    const auto* bv = reinterpret_cast<const double*>(Bc.data());
    const auto* xv = reinterpret_cast<const double*>(hop.X.data());
    auto* zv = reinterpret_cast<double*>(hop.Zn.data());
    for (std::size_t b = 0; b < F_; ++b) {
        double* z = zv + 2 * b * J;
        std::fill_n(z, 2 * J, 0.0);
        for (std::size_t m = 0; m < M; ++m) {
            const double xr = xv[2 * (b * M + m)], xi = xv[2 * (b * M + m) + 1];
            const double* w = bv + 2 * (b * M + m) * J;
            for (std::size_t j = 0; j < J; ++j) {
                z[2 * j] += w[2 * j] * xr - w[2 * j + 1] * xi;
                z[2 * j + 1] += w[2 * j] * xi + w[2 * j + 1] * xr;
            }
        }
    }
    if (!cfg.abm) return;
    if (!front.empty()) {
        for (std::size_t b = 0; b < F_; ++b) {
            // Only bins that come from the front and stand about 6 dB above the floor teach the
            // averages, as there the beam holds mostly the talker. This must use the outputs
            // before the subtraction below, or the leak would be underestimated.
            if (!(front[b] > cfg.abm_front && hop.Py[b] > 4.0 * nb[b])) continue;
            const double u = 1.0 - abm_a_;
            for (std::size_t j = 0; j < J; ++j)
                zy_[b * J + j] += u * (hop.Zn[b * J + j] * std::conj(hop.Y[b]) - zy_[b * J + j]);
            yy_[b] += u * (hop.Py[b] - yy_[b]);
        }
    }
    // Takes the part that follows the beam out of each output, also in frames that taught nothing.
    // If an output leaks 0.2·Y, zy_ is 0.2 times yy_ and the leak cancels. Both averages start at
    // zero with the same weight, so their ratio is right from the first update.
    for (std::size_t b = 0; b < F_; ++b)
        for (std::size_t j = 0; j < J; ++j) hop.Zn[b * J + j] -= (zy_[b * J + j] / (yy_[b] + 1e-30)) * hop.Y[b];
}

NoiseReductionSetup noise_reduction_setup(const UBFConfig& cfg, std::int64_t hop, double sr) {
    NoiseReductionSetup s;
    // The two floors limit amplitude gains, hence the 20, while the SNR limit is a power ratio:
    // -20 dB gives 0.1 for a floor but 0.01 for the SNR.
    s._stat_floor = std::pow(10.0, cfg.calib_nr_floor_db / 20.0);
    s._dyn_floor = std::pow(10.0, cfg.dyn_floor_db / 20.0);
    s._dyn_xi_min = std::pow(10.0, cfg.dyn_xi_min_db / 10.0);
    s._a_stat = cfg.post_smooth_t;
    s._a_dyn_n = _tc_to_alpha(0.08, hop, sr);
    s._a_dyn_g = cfg.dyn_smooth_t;
    s._nr_spa = _tc_to_alpha(2.0, hop, sr);
    s._nr_sa = _tc_to_alpha(1.0, hop, sr);
    return s;
}

NoiseReduction::NoiseReduction(std::size_t F, NoiseReductionSetup setup)
    : F_(F),
      setup_(setup),
      acc_stat_(F),
      acc_ndyn_(F),
      acc_dyn_g_(F),
      hang_prev_(F),
      dd_prev_(F),
      g_(F),
      smoothed_(F),
      gam_(F) {}

// Dropping the flags makes each average restart from its next input, so the vectors themselves are
// left alone.
void NoiseReduction::reset(NoiseAmounts amounts, double nr_auto_init) noexcept {
    stat_nr_ = amounts.stat_nr;
    dyn_post_ = amounts.dyn_post;
    nr_s_ = nr_auto_init;
    nr_sp_.reset();
    have_stat_ = have_ndyn_ = have_dyn_g_ = have_hang_ = have_dd_ = false;
    snr_trace_.clear();
}

void NoiseReduction::run(HopContext& hop, std::span<const double> nb, std::optional<std::span<const double>> kappa,
                         std::span<const std::size_t> speech_band, const UBFConfig& cfg) noexcept {
    const std::size_t F = F_;
    const bool lsa = cfg.nr_law == "lsa";
    // Both stages may be off, and the gain must then be 1 in every bin.
    std::fill(hop.Gtot.begin(), hop.Gtot.end(), 1.0);
    hop.nr_s = 1.0;

    if (cfg.nr_auto_snr_db) {
        const double p = band_mean(hop.Py, speech_band), n = band_mean(nb, speech_band);
        // Only frames about 6 dB above the floor count as speech. Until the first of them, nr_s_
        // stays at its initial value.
        if (p > 4.0 * n) nr_sp_ = nr_sp_ ? setup_._nr_spa * *nr_sp_ + (1.0 - setup_._nr_spa) * p : p;
        if (nr_sp_) {
            const double snr = 10.0 * std::log10(*nr_sp_ / std::max(n, 1e-20));
            const auto [lo, hi] = *cfg.nr_auto_snr_db;
            // Little noise needs little reduction: with limits of 5 and 20 dB, an SNR of 10 gives
            // 10/15, about 0.67, while 20 or more gives 0 and 5 or less gives 1.
            const double target = std::clamp((hi - snr) / std::max(hi - lo, 1e-6), 0.0, 1.0);
            nr_s_ = setup_._nr_sa * nr_s_ + (1.0 - setup_._nr_sa) * target;
            snr_trace_.push(snr);
        }
        hop.nr_s = nr_s_;
    }

    if (stat_nr_ > 0.0) {
        for (std::size_t b = 0; b < F; ++b) {
            gam_[b] = hop.Py[b] / nb[b];
            smoothed_[b] = std::max(gam_[b] - 1.0, 0.0);  // the prior SNR, for the moment
        }
        gain_law(smoothed_, gam_, lsa, g_);
        // gain_law has finished with the SNRs in smoothed_, so the buffer can take the smoothed
        // gain. It must stay separate from g_, since _smooth1 cannot work in place.
        _smooth1(g_, clamped_width(cfg.post_smooth_f_bins, F), smoothed_);
        smooth_into(acc_stat_, have_stat_, smoothed_, setup_._a_stat);
        // The exponent scales the gain in decibels and acts after the floor: a floored gain of 0.1
        // with an exponent of 0.5 becomes about 0.32.
        const double exponent = stat_nr_ * hop.nr_s;
        for (std::size_t b = 0; b < F; ++b)
            hop.Gtot[b] = std::pow(std::max(acc_stat_[b], setup_._stat_floor), exponent);
    }

    if (dyn_post_ > 0.0 && !hop.Zn.empty() && kappa) {
        const std::size_t J = hop.Zn.size() / F;
        for (std::size_t b = 0; b < F; ++b) {
            double sum = 0.0;
            for (std::size_t j = 0; j < J; ++j) sum += std::norm(hop.Zn[b * J + j]);
            // The scale turns the mean power of the reference outputs into the noise expected in
            // the beam.
            g_[b] = (*kappa)[b] * (sum / static_cast<double>(J));  // Ndyn
        }
        smooth_into(acc_ndyn_, have_ndyn_, g_, setup_._a_dyn_n);
        for (std::size_t b = 0; b < F; ++b) gam_[b] = hop.Py[b] / std::max(acc_ndyn_[b], 1e-20);
        const double dd = cfg.dd_alpha;
        for (std::size_t b = 0; b < F; ++b) {
            const double ml = std::max(gam_[b] - 1.0, 0.0);
            if (dd > 0.0) {
                const double prev = have_dd_ ? dd_prev_[b] : ml;
                // Decision-directed prior SNR: with dd 0.9, a previous estimate of 2 and a current
                // one of 5, the result is 2.3. The first frame has no past and uses its own
                // estimate.
                smoothed_[b] = std::max(dd * prev + (1.0 - dd) * ml, setup_._dyn_xi_min);
            } else {
                smoothed_[b] = std::max(gam_[b] - 1.0, setup_._dyn_xi_min);
            }
        }
        gain_law(smoothed_, gam_, lsa, g_);
        if (dd > 0.0) {
            // Stores this frame's cleaned power over its noise for the next frame, using the gain
            // before any smoothing.
            for (std::size_t b = 0; b < F; ++b) dd_prev_[b] = g_[b] * g_[b] * gam_[b];
            have_dd_ = true;
        }
        _smooth1(g_, clamped_width(cfg.dyn_smooth_f, F), smoothed_);
        if (cfg.dyn_hang_frames > 0) {
            // A gain may rise at once but falls by at most 1/n of itself per frame: with 8 frames,
            // 0.8 can drop only to 0.7. The held value is what gets stored, so the decay carries
            // on from it.
            const double keep = 1.0 - 1.0 / static_cast<double>(cfg.dyn_hang_frames);
            if (have_hang_)
                for (std::size_t b = 0; b < F; ++b) smoothed_[b] = std::max(smoothed_[b], hang_prev_[b] * keep);
            std::copy(smoothed_.begin(), smoothed_.end(), hang_prev_.begin());
            have_hang_ = true;
        }
        smooth_into(acc_dyn_g_, have_dyn_g_, smoothed_, cfg.dd_gain_smooth.value_or(setup_._a_dyn_g));
        for (std::size_t b = 0; b < F; ++b) {
            double gd = std::pow(std::max(acc_dyn_g_[b], setup_._dyn_floor), dyn_post_);
            // A bypass of 1 cancels this stage, and 0.5 lifts a gain of 0.2 to 0.6. The first
            // stage's gain is not affected.
            if (hop.h_bypass > 0.0) gd = (1.0 - hop.h_bypass) * gd + hop.h_bypass;
            hop.Gtot[b] *= gd;
        }
    }
}

}  // namespace tarkel::ubf
