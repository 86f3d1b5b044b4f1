/*
 * Turns per-capsule spectra into a wind score and, when it blows, fades the beamformer output over
 * to a single capsule. wind_setup derives the fixed bands, smoothing factors and switches once;
 * reset loads the calm levels and clears the running state; run_frame then scores each frame, lets
 * track_heavy update the heavy-wind weight, and rewrites Y and Py only if the score or that weight
 * calls for it. Everything that carries over between frames is smoothed state, so frames must
 * arrive in order after a reset.
 */
#include "dod_calibrator/ubf/stream/wind.h"

#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {

namespace {

// A list note of the calibration ("wind_gain_ch", "wind_lf_ref_ch") as doubles into `out`
// (sized M); false when the note is missing, null or an empty list.
bool meta_list(const foundation::Object& meta, std::string_view key, std::size_t M, std::span<double> out) {
    const foundation::Value* v = meta.find(key);
    if (v == nullptr || v->is_null()) return false;
    if (!v->is_array()) throw UbfError("calibration meta '" + std::string(key) + "' is not a list: " + v->literal());
    const foundation::Value::Array& items = v->as_array();
    if (items.empty()) return false;
    // A missing or empty note means the feature is not used, but one of the wrong length throws,
    // since its entries could not be matched to capsules.
    if (items.size() != M)
        throw UbfError("calibration meta '" + std::string(key) + "' has " + std::to_string(items.size()) +
                       " values, the stream has " + std::to_string(M) + " channels");
    for (std::size_t m = 0; m < M; ++m) {
        if (!items[m].is_number())
            throw UbfError("calibration meta '" + std::string(key) + "' entry " + std::to_string(m) +
                           " is not a number: " + items[m].literal());
        out[m] = items[m].is_int() ? static_cast<double>(items[m].as_int()) : items[m].as_real();
    }
    return true;
}

// The 1e-20 floor keeps silence finite: zero power gives -200 dB rather than minus infinity.
double level_db(double mean_power) { return 10.0 * std::log10(mean_power + 1e-20); }

}  // namespace

WindSetup wind_setup(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M, std::int64_t nfft,
                     std::int64_t hop, double sr) {
    WindSetup s;
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    s._wind_lo = open_band(F, sr, nfft, 20.0, 300.0);
    // With a cutoff of 0 this mask stays all zero; run_frame then ignores it and fades every bin
    // by the same amount.
    s._wind_band.assign(F, 0.0);
    for (std::size_t b = 0; b < F; ++b)
        if (cfg.wind_cutoff_hz > 0.0 && f[b] < cfg.wind_cutoff_hz) s._wind_band[b] = 1.0;
    if (const std::optional<double> omni = meta_number(meta, "omni_ch")) {
        const auto ch = static_cast<std::int64_t>(*omni);
        if (ch < 0 || static_cast<std::size_t>(ch) >= M)
            throw UbfError("calibration meta 'omni_ch' " + std::to_string(ch) + " is outside channels 0.." +
                           std::to_string(M - 1));
        s._omni_ch = ch;
    }
    s._wind_lf_ref = meta_number(meta, "wind_lf_ref");
    s._wind_gain = meta_number(meta, "wind_gain");
    std::vector<double> gains(M);
    if (meta_list(meta, "wind_gain_ch", M, gains)) s._wind_gain_ch = std::move(gains);
    s._wind_a = _tc_to_alpha(0.3, hop, sr);
    // run_frame dereferences the calm level and, without per-capsule levels, the omni channel
    // unchecked, so it relies on both notes being present. One capsule has nothing to be
    // incoherent with, hence M >= 2.
    s._wind_on = cfg.wind_fallback && M >= 2 && s._omni_ch && s._wind_lf_ref;

    s._lf_band = open_band(F, sr, nfft, 20.0, 150.0);
    s._mid_band = open_band(F, sr, nfft, 500.0, 2000.0);
    s._heavy_on = cfg.wind_heavy_stream && cfg.wind_switch_lfmid_db.has_value() && s._wind_on;
    s._a_env_up = _tc_to_alpha(0.1, hop, sr);
    s._a_env_dn = _tc_to_alpha(3.0, hop, sr);
    s._a_heavy = _tc_to_alpha(0.3, hop, sr);
    s._a_calm = _tc_to_alpha(10.0, hop, sr);
    return s;
}

// The work buffers get their size here, so the noexcept frame code never has to allocate.
WindFallback::WindFallback(WindSetup setup, std::size_t M)
    : setup_(std::move(setup)), M_(M), exc_acc_(M), exc_(M), lf_ch_(M), diff_(M), calm_lf_ch_(M) {}

// Restores the calibration's calm levels, dropping what live learning changed. Under level_free
// they count as fresh, that is, not yet on the stream's own level scale, until a calm frame
// replaces them.
void WindFallback::reset(const UBFConfig& cfg, const foundation::Object& meta) {
    calm_lf_ = meta_number(meta, "wind_lf_ref");
    has_calm_ch_ = meta_list(meta, "wind_lf_ref_ch", M_, calm_lf_ch_);
    calm_fresh_ = cfg.level_free;
    acc_ = 0.0;
    has_exc_acc_ = false;
    pick_.reset();
    lfmid_env_.reset();
    heavy_state_ = false;
    heavy_ = 0.0;
}

void WindFallback::run_frame(std::span<const cd> X, std::span<cd> Y, std::span<double> Py, const UBFConfig& cfg,
                             double anchor) noexcept {
    const WindSetup& s = setup_;
    const std::size_t M = M_, F = Y.size();

    // The wind band's incoherence and levels.
    double coh = 0.0, tot = 0.0;
    std::fill(lf_ch_.begin(), lf_ch_.end(), 0.0);
    for (const std::size_t b : s._wind_lo) {
        cd sum{};
        double power = 0.0;
        for (std::size_t m = 0; m < M; ++m) {
            const cd x = X[b * M + m];
            sum += x;
            power += std::norm(x);
            lf_ch_[m] += std::norm(x);
        }
        // Power of the capsule mean against the mean capsule power: equal signals give a ratio of
        // 1 (incoherence 0), while 1 and -1 cancel to 0 (incoherence 1).
        coh += std::norm(sum / static_cast<double>(M));
        tot += power / static_cast<double>(M);
    }
    const auto bins = static_cast<double>(std::max<std::size_t>(s._wind_lo.size(), 1));
    // Digital silence gives 1 - 0 / 1e-20 = 1, so it counts as incoherent and is not learnt as a
    // calm level below.
    const double incoh = std::clamp(1.0 - (coh / bins) / (tot / bins + 1e-20), 0.0, 1.0);
    for (double& v : lf_ch_) v = level_db(v / bins);
    const double lf = level_db(tot / bins);

    // The calm reference, re-learnt from calm coherent frames when asked to.
    if (cfg.wind_live_ref && incoh < 0.3) {
        const double ac = s._a_calm;
        // Taking the frame's level over first makes the smoothing that follows a no-op for this
        // frame.
        if (calm_fresh_) {
            calm_lf_ = lf;
            calm_fresh_ = false;
            if (has_calm_ch_) std::copy(lf_ch_.begin(), lf_ch_.end(), calm_lf_ch_.begin());
        }
        *calm_lf_ = ac * *calm_lf_ + (1.0 - ac) * lf;
        if (has_calm_ch_)
            for (std::size_t m = 0; m < M; ++m) calm_lf_ch_[m] = ac * calm_lf_ch_[m] + (1.0 - ac) * lf_ch_[m];
    }
    const bool shifted = cfg.level_free && calm_fresh_;
    const double calm = *calm_lf_ + (shifted ? anchor : 0.0);
    // The excess reaches full scale 12 dB above calm: a calm level of 30 dB and a frame at 40 dB
    // give 10 / 12, about 0.83.
    const double excess = std::clamp((lf - calm) / 12.0, 0.0, 1.0);
    acc_ = s._wind_a * acc_ + (1.0 - s._wind_a) * incoh * excess;

    // Must come after the score update, which it reads, and before the early return, so that its
    // envelope also follows calm frames.
    if (s._heavy_on) track_heavy(X, cfg);

    // On return Y and Py keep the beam, and the last pick and the smoothed excesses stay frozen.
    if (!(acc_ > cfg.wind_onset || heavy_ > 0.001)) return;

    // The capsule to fall back on and its gain.
    std::size_t pick = 0;
    double gain = 1.0;
    if (has_calm_ch_) {
        for (std::size_t m = 0; m < M; ++m) exc_[m] = lf_ch_[m] - calm_lf_ch_[m] - (shifted ? anchor : 0.0);
        // Seeding from the first frame that gets here avoids a glide up from zero that would blur
        // the choice of capsule.
        if (!has_exc_acc_) {
            std::copy(exc_.begin(), exc_.end(), exc_acc_.begin());
            has_exc_acc_ = true;
        }
        for (std::size_t m = 0; m < M; ++m) exc_acc_[m] = s._wind_a * exc_acc_[m] + (1.0 - s._wind_a) * exc_[m];
        pick = static_cast<std::size_t>(std::min_element(exc_acc_.begin(), exc_acc_.end()) - exc_acc_.begin());
        if (s._wind_gain_ch) gain = (*s._wind_gain_ch)[pick];
    } else {
        pick = static_cast<std::size_t>(*s._omni_ch);
        if (s._wind_gain && *s._wind_gain != 0.0) gain = *s._wind_gain;
    }
    pick_ = static_cast<std::int64_t>(pick);

    // The crossfade: by the score below the cutoff, then by the heavy-wind weight everywhere.
    const double a = std::clamp((acc_ - cfg.wind_onset) / std::max(cfg.wind_full - cfg.wind_onset, 1e-6), 0.0, 1.0);
    const bool cut = cfg.wind_cutoff_hz > 0.0;
    const bool heavy = heavy_ > 0.001;
    for (std::size_t b = 0; b < F; ++b) {
        const cd v = X[b * M + pick] * gain;
        const double ab = cut ? a * s._wind_band[b] : a;
        Y[b] = (1.0 - ab) * Y[b] + ab * v;
        // Applied on top of the first fade, so the beam keeps (1 - ab) * (1 - heavy_) of its
        // share, and bins above the cutoff fade too.
        if (heavy) Y[b] = (1.0 - heavy_) * Y[b] + heavy_ * v;
        Py[b] = std::norm(Y[b]);
    }
}

void WindFallback::track_heavy(std::span<const cd> X, const UBFConfig& cfg) noexcept {
    const WindSetup& s = setup_;
    const std::size_t M = M_;
    if (!cfg.wind_switch_lfmid_db) return;  // the threshold taken away after construction: the switch holds
    const auto band_db = [&](const std::vector<std::size_t>& band, std::size_t m) {
        double sum = 0.0;
        for (const std::size_t b : band) sum += std::norm(X[b * M + m]);
        return level_db(band.empty() ? 0.0 : sum / static_cast<double>(band.size()));
    };
    for (std::size_t m = 0; m < M; ++m) diff_[m] = band_db(s._lf_band, m) - band_db(s._mid_band, m);
    std::sort(diff_.begin(), diff_.end());
    // The median across capsules keeps a single odd one from deciding when there are three or
    // more; an even count averages the middle two.
    const double r = M % 2 == 1 ? diff_[M / 2] : 0.5 * (diff_[M / 2 - 1] + diff_[M / 2]);
    if (!lfmid_env_) lfmid_env_ = r;
    // Rises with the 0.1 s constant and falls with the 3 s one, so short lulls between gusts
    // hardly lower it.
    const double a = r > *lfmid_env_ ? s._a_env_up : s._a_env_dn;
    lfmid_env_ = a * *lfmid_env_ + (1.0 - a) * r;
    const double thr = *cfg.wind_switch_lfmid_db;
    // Leaving takes lower limits than entering, which prevents chatter: with 53 dB and onset 0.42
    // it turns on above both, and off at 50 dB or a score of 0.336.
    if (heavy_state_)
        heavy_state_ = *lfmid_env_ > thr - 3.0 && acc_ > 0.8 * cfg.wind_onset;
    else
        heavy_state_ = *lfmid_env_ > thr && acc_ > cfg.wind_onset;
    // The on/off state is smoothed into a weight, so switching does not make the output jump.
    heavy_ = s._a_heavy * heavy_ + (1.0 - s._a_heavy) * (heavy_state_ ? 1.0 : 0.0);
}

}  // namespace tarkel::ubf
