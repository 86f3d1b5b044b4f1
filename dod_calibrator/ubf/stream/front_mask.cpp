/*
 * Turns a calibration's front signature into checked channel indices and smoothing coefficients
 * once, then uses them hop by hop to weigh each frequency bin by how frontal its sound appears.
 * The setup function does all the parsing and throwing, so the per-hop code can index without
 * checks and stay noexcept. Within a hop the raw cue is computed first, because the smoothed mask,
 * the automatic depth and the broadband gate all derive from it. Smoothing state carries over from
 * hop to hop until a reset, and results leave through the hop's total gain and the mask kept in
 * the object.
 */
#include "dod_calibrator/ubf/stream/front_mask.h"

#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarkel::ubf {

namespace {

const foundation::Value& signature_entry(const foundation::Object& front, std::string_view key) {
    const foundation::Value* v = front.find(key);
    if (v == nullptr) throw UbfError("calibration front signature has no '" + std::string(key) + "'");
    return *v;
}

// A list entry of the signature: a missing entry or a single value where a list belongs throw.
const foundation::Value::Array& signature_list(const foundation::Value& v, std::string_view key) {
    if (!v.is_array()) throw UbfError("calibration front '" + std::string(key) + "' is not a list");
    return v.as_array();
}

double list_number(const foundation::Value::Array& list, std::size_t i, std::string_view key) {
    if (i >= list.size())
        throw UbfError("calibration front '" + std::string(key) + "' has no entry " + std::to_string(i) + " (it has " +
                       std::to_string(list.size()) + ")");
    return calibration_number(list[i], "front '" + std::string(key) + "' entry " + std::to_string(i));
}

// The range test is written in the negative so that NaN, which fails every comparison, is refused
// too. It has to come before the cast, since converting an out-of-range double to an integer is
// undefined.
std::size_t column(double v, std::size_t M, const std::string& what) {
    if (!(v >= 0.0 && v < static_cast<double>(M)) || v != std::trunc(v))
        throw UbfError("calibration " + what + " " + foundation::format_g(v, 12) + " is outside channels 0.." +
                       std::to_string(M - 1));
    return static_cast<std::size_t>(v);
}

// Both bounds are strict, so a bin at exactly 1000 Hz or 4000 Hz stays out of the mid band.
std::vector<std::size_t> bins_where(std::span<const double> f, double lo, double hi) {
    std::vector<std::size_t> out;
    for (std::size_t b = 0; b < f.size(); ++b)
        if (f[b] > lo && f[b] < hi) out.push_back(b);
    return out;
}

// Centred at -0.1, so a cue of -0.1 gives 0.5, a neutral cue of 0 gives about 0.78 and a cue of -1
// gives nearly 0.
double logistic_front(double fr) noexcept { return 1.0 / (1.0 + std::exp(-(fr + 0.1) / 0.08)); }

}  // namespace

std::optional<FrontMaskSetup> front_mask_setup(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M,
                                               std::int64_t nfft, std::int64_t hop, double sr) {
    // Tested before the notes are read, so a malformed signature cannot throw while the feature is
    // off.
    if (!cfg.stream_front_mask || !cfg.front_mask_floor_db) return std::nullopt;
    const foundation::Value* signature = meta.find("front");
    if (signature == nullptr || signature->is_null()) return std::nullopt;
    if (!signature->is_object()) throw UbfError("calibration front signature is not a keyed record");
    const foundation::Object& front = signature->as_object();
    if (front.empty()) return std::nullopt;

    const double omni = calibration_number(signature_entry(front, "omni"), "front 'omni'");
    const auto& grads = signature_list(signature_entry(front, "grads"), "grads");
    const auto& sign = signature_list(signature_entry(front, "sign"), "sign");
    // Without a gradient capsule there is no cue to take the minimum over: no front mask.
    if (grads.empty()) return std::nullopt;

    std::vector<double> lobe;
    if (const foundation::Value* l = front.find("lobe"); l != nullptr && !l->is_null()) {
        const auto& list = signature_list(*l, "lobe");
        for (std::size_t i = 0; i < list.size(); ++i) lobe.push_back(list_number(list, i, "lobe"));
    }
    // An absent, null or empty list counts as a full lobe for every gradient capsule.
    if (lobe.empty()) lobe.assign(grads.size(), 1.0);
    // Holds positions in the signature's lists, not input channels. The size of a lobe decides, so
    // a negative one can qualify.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < lobe.size(); ++i)
        if (std::abs(lobe[i]) >= cfg.front_mask_min_lobe) kept.push_back(i);
    if (kept.empty())
        for (std::size_t i = 0; i < grads.size(); ++i) kept.push_back(i);

    FrontMaskSetup s;
    s.omni = column(omni, M, "front 'omni'");
    // One position picks both the channel and its sign, which keeps the two vectors parallel as
    // the hop loop requires. A position past the end of either list throws in list_number.
    for (const std::size_t i : kept) {
        s.grads.push_back(column(list_number(grads, i, "grads"), M, "front 'grads' entry"));
        s.sign.push_back(list_number(sign, i, "sign"));
    }
    s._fm_floor = std::pow(10.0, *cfg.front_mask_floor_db / 20.0);
    s._fm_a = _tc_to_alpha(cfg.front_mask_smooth_s, hop, sr);
    // Without a separate rise time both coefficients are equal, and the loud-bin case in the
    // smoothing makes no difference.
    s._fm_au = cfg.front_mask_up_s ? _tc_to_alpha(*cfg.front_mask_up_s, hop, sr) : s._fm_a;
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    // This list may be empty at low sample rates and the hop code then skips the substitution,
    // whereas the mid band must have a bin.
    s._fm_hi = bins_where(f, 6000.0, std::numeric_limits<double>::infinity());
    s._fm_mid = bins_where(f, 1000.0, 4000.0);
    if (s._fm_mid.empty())
        throw UbfError("calibration framing leaves the front mask no bin between 1000 and 4000 Hz (nfft " +
                       std::to_string(nfft) + " at " + foundation::format_g(sr, 12) + " Hz)");
    s._fm_auto_up = _tc_to_alpha(cfg.front_mask_auto_attack_s, hop, sr);
    s._fm_auto_dn = _tc_to_alpha(cfg.front_mask_auto_release_s, hop, sr);
    s._fg_up = _tc_to_alpha(cfg.front_gate_attack_s, hop, sr);
    s._fg_dn = _tc_to_alpha(cfg.front_gate_release_s, hop, sr);
    s._fm_bg_a = _tc_to_alpha(0.5, hop, sr);
    return s;
}

FrontMask::FrontMask(FrontMaskSetup setup, std::size_t F) : setup_(std::move(setup)), raw_(F), acc_(F), mm_(F, 1.0) {}

// The raw and smoothed arrays keep their old values: the cleared flag hides them from the
// accessors and makes the next hop overwrite both.
void FrontMask::reset() noexcept {
    have_raw_ = false;
    fm_auto_ = fg_ = 0.0;
    fm_bg_.reset();
    std::fill(mm_.begin(), mm_.end(), 1.0);
}

// Reads the current hop's raw cue, so it must run after that is filled. Weighting is by power:
// four bins of power 1 with a cue near 1 and one of power 4 with a cue near 0 give a share of
// about 4 / 8 = 0.5.
std::optional<double> FrontMask::back_share(const HopContext& hop, std::span<const double> nb,
                                            std::span<const std::size_t> speech_band,
                                            const UBFConfig& cfg) const noexcept {
    const double loud = std::pow(10.0, cfg.front_mask_auto_snr_db / 10.0);
    std::size_t count = 0;
    double back = 0.0, total = 0.0;
    for (const std::size_t b : speech_band) {
        if (!(hop.Py[b] > nb[b] * loud)) continue;
        ++count;
        back += (1.0 - raw_[b]) * hop.Py[b];
        total += hop.Py[b];
    }
    if (count < 5) return std::nullopt;
    return back / (total + 1e-20);
}

void FrontMask::run(HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
                    const UBFConfig& cfg) noexcept {
    const FrontMaskSetup& s = setup_;
    const std::size_t F = raw_.size(), M = hop.X.size() / F;

    // The least frontal capsule's cue per bin, through the logistic.
    for (std::size_t b = 0; b < F; ++b) {
        const cd w = hop.X[b * M + s.omni];
        double fr = 0.0;
        for (std::size_t i = 0; i < s.grads.size(); ++i) {
            const cd g = hop.X[b * M + s.grads[i]];
            // The signed cosine of the phase between the two capsules, within -1..1. The small
            // term keeps a silent bin from dividing zero by zero; its cue becomes 0.
            const double c = s.sign[i] * (w * std::conj(g)).real() / (std::abs(w) * std::abs(g) + 1e-20);
            // The first capsule sets the value outright; starting the minimum from the initial 0
            // would cap every cue at 0.
            fr = i == 0 ? c : std::min(fr, c);
        }
        raw_[b] = logistic_front(fr);
    }

    // The first hop seeds the smoother directly, so the mask does not have to climb from zero.
    if (!have_raw_) {
        std::copy(raw_.begin(), raw_.end(), acc_.begin());
        have_raw_ = true;
    } else {
        const double up = std::pow(10.0, cfg.front_mask_up_snr_db / 10.0);
        for (std::size_t b = 0; b < F; ++b) {
            const double a = raw_[b] > acc_[b] && hop.Py[b] > nb[b] * up ? s._fm_au : s._fm_a;
            acc_[b] = a * acc_[b] + (1.0 - a) * raw_[b];
        }
    }

    // The cue fails where the capsules are far apart against the wavelength: the high bins take
    // the mid band's mean.
    std::copy(acc_.begin(), acc_.end(), mm_.begin());
    // Only the working copy is changed, so the substituted values never feed back into the
    // smoother.
    if (!s._fm_hi.empty()) {
        const double mid = band_mean(mm_, s._fm_mid);
        for (const std::size_t b : s._fm_hi) mm_[b] = mid;
    }

    double floor = s._fm_floor;
    if (cfg.front_mask_auto) {
        if (const std::optional<double> r = back_share(hop, nb, speech_band, cfg)) {
            const double a = *r > fm_auto_ ? s._fm_auto_up : s._fm_auto_dn;
            fm_auto_ = a * fm_auto_ + (1.0 - a) * *r;
        }
        // Depth 0 makes the floor 1 and the mask flat; with a full depth of -20 dB, depth 0.5
        // gives -10 dB, a floor of about 0.32. With too few loud bins the last share is held.
        const double depth = std::clamp(
            (fm_auto_ - cfg.front_mask_auto_lo) / std::max(cfg.front_mask_auto_hi - cfg.front_mask_auto_lo, 1e-6), 0.0,
            1.0);
        floor = std::pow(10.0, depth * *cfg.front_mask_floor_db / 20.0);
    }

    if (cfg.front_gate_db) {
        // Starting from the current state means a hop without enough loud bins leaves the gate
        // where it was.
        double target = fg_;
        if (const std::optional<double> r = back_share(hop, nb, speech_band, cfg))
            target =
                std::clamp((*r - cfg.front_gate_lo) / std::max(cfg.front_gate_hi - cfg.front_gate_lo, 1e-6), 0.0, 1.0);
        const double a = target > fg_ ? s._fg_up : s._fg_dn;
        fg_ = a * fg_ + (1.0 - a) * target;
        const double gate = std::pow(10.0, fg_ * *cfg.front_gate_db / 20.0);
        // The gate is applied here whether or not the mask is output, and the bypass blend below
        // does not soften it.
        for (double& g : hop.Gtot) g *= gate;
    }

    // Maps 0..1 onto floor..1: with a floor of 0.25, a mask of 0.5 becomes 0.625.
    for (double& m : mm_) m = floor + (1.0 - floor) * m;

    // Bins at the noise floor carry no cue: they take the smoothed mean of the quiet bins.
    if (cfg.front_mask_snr_db) {
        const double quiet = std::pow(10.0, *cfg.front_mask_snr_db / 10.0);
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t b = 0; b < F; ++b)
            if (hop.Py[b] < nb[b] * quiet) {
                sum += mm_[b];
                ++count;
            }
        if (count > 0) {
            const double v = sum / static_cast<double>(count);
            // The first quiet hop seeds the average, and hops without quiet bins leave it
            // unchanged. The mean is taken over floored values, so the result needs no floor of
            // its own.
            fm_bg_ = fm_bg_ ? s._fm_bg_a * *fm_bg_ + (1.0 - s._fm_bg_a) * v : v;
            for (std::size_t b = 0; b < F; ++b)
                if (hop.Py[b] < nb[b] * quiet) mm_[b] = *fm_bg_;
        }
    }

    // Blends towards unity gain: a bypass of 0.5 lifts 0.4 to 0.7, and a bypass of 1 disables the
    // mask.
    if (hop.h_bypass > 0.0)
        for (double& m : mm_) m = (1.0 - hop.h_bypass) * m + hop.h_bypass;
    if (cfg.front_mask_output)
        for (std::size_t b = 0; b < F; ++b) hop.Gtot[b] *= mm_[b];
}

}  // namespace tarkel::ubf
