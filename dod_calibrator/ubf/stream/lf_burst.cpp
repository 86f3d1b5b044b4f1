/*
 * Fades the lowest bins of a beam output toward one reference channel when at least two low bands
 * carry excess power. lf_burst_setup turns the settings into a bin count, a weight per bin and a
 * list of bands, from which the constructor sizes every buffer. For each frame, run must come
 * before apply: it leaves the weights, the equalised reference and the pending flag that apply
 * reads. The smoothed band powers and the fade amount carry over between frames until reset.
 */
#include "dod_calibrator/ubf/stream/lf_burst.h"

#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {

namespace {

constexpr std::size_t TRACE_FRAMES = 4096;

}  // namespace

// The negated comparison also rejects a NaN corner.
void check_lf_burst(const UBFConfig& cfg) {
    // One band leaves no second-largest excess; equal bounds leave no span to fade over.
    if (!(cfg.lf_burst_hz.second > 100.0))
        throw UbfError("lf_burst_hz upper corner " + foundation::format_fixed(cfg.lf_burst_hz.second, 1) +
                       " Hz must be above 100 Hz");
    if (cfg.lf_burst_db.first == cfg.lf_burst_db.second)
        throw UbfError("lf_burst_db bounds must differ (" + foundation::format_fixed(cfg.lf_burst_db.first, 1) + ", " +
                       foundation::format_fixed(cfg.lf_burst_db.second, 1) + ")");
}

std::optional<LfBurstSetup> lf_burst_setup(const UBFConfig& cfg, std::size_t M, std::int64_t nfft, std::int64_t hop,
                                           double sr) {
    if (!cfg.lf_burst || M < 2) return std::nullopt;
    check_lf_burst(cfg);
    const auto [f0, f1] = cfg.lf_burst_hz;
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    const auto below = [&](double edge) {
        return static_cast<std::size_t>(std::count_if(f.begin(), f.end(), [&](double v) { return v < edge; }));
    };
    LfBurstSetup s;
    // The extra bin lies at or above the upper corner, so its weight is 0 and the fade ends
    // smoothly.
    s.k = below(f1) + 1;
    const double span = std::max(f1 - f0, 1e-6);
    // With corners 100 and 300 Hz, a bin at 200 Hz gets (300 - 200) / 200 = 0.5.
    for (std::size_t b = 0; b < std::min(s.k, f.size()); ++b)
        s.w.push_back(f[b] < 20.0 ? 1.0 : std::clamp((f1 - f[b]) / span, 0.0, 1.0));
    std::vector<std::size_t> edges;
    // With 31.25 Hz bins and a 300 Hz corner, the edges are 0, 4, 7 and k = 11, giving bands [0,
    // 4), [4, 7) and [7, 11).
    for (const double edge : {0.0, 100.0, 200.0, 350.0})
        if (edge < f1) edges.push_back(below(edge));
    edges.push_back(s.k);
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) s.bands.emplace_back(edges[i], edges[i + 1]);
    s._lb_rel = _tc_to_alpha(cfg.lf_burst_release_s, hop, sr);
    return s;
}

LfBurst::LfBurst(LfBurstSetup setup, std::size_t F, std::size_t M, std::size_t ref)
    : setup_(std::move(setup)),
      M_(M),
      ref_(ref),
      n_(std::min(setup_.k, F)),
      pb_(setup_.bands.size()),
      po_(setup_.bands.size()),
      pb_now_(setup_.bands.size()),
      po_now_(setup_.bands.size()),
      wf_(n_),
      Xo_(n_),
      trace_(TRACE_FRAMES),
      ex_(TRACE_FRAMES * setup_.bands.size()) {}

void LfBurst::reset() noexcept {
    // Old band powers may stay, since run seeds them afresh while have_powers_ is false.
    have_powers_ = pending_ = false;
    a_ = 0.0;
    trace_.clear();
    ex_.clear();
}

std::vector<double> LfBurst::lb_ex(std::size_t i) const {
    const std::size_t nb = setup_.bands.size();
    std::vector<double> out(nb);
    // Works because run pushes exactly one excess per band each frame, in band order.
    for (std::size_t j = 0; j < nb; ++j) out[j] = ex_[i * nb + j];
    return out;
}

void LfBurst::run(std::span<const cd> X, std::span<const cd> Y, std::span<double> Py,
                  std::optional<std::span<const cd>> d, const UBFConfig& cfg) noexcept {
    const std::size_t M = M_, n = n_, nb = setup_.bands.size();
    for (std::size_t b = 0; b < n; ++b) {
        // A near-zero steering entry is replaced by 1, so the division cannot blow up.
        const cd dr = d ? (*d)[b * M + ref_] : cd(1.0, 0.0);
        Xo_[b] = X[b * M + ref_] / (std::abs(dr) > 1e-12 ? dr : cd(1.0, 0.0));
    }
    for (std::size_t j = 0; j < nb; ++j) {
        double pb = 0.0, po = 0.0;
        for (std::size_t b = setup_.bands[j].first; b < std::min(setup_.bands[j].second, n); ++b) {
            pb += std::norm(Y[b]);
            po += std::norm(Xo_[b]);
        }
        pb_now_[j] = pb;
        po_now_[j] = po;
    }
    // Seeding with the current powers makes the first average equal them, with no ramp up from
    // zero.
    if (!have_powers_) {
        pb_ = pb_now_;
        po_ = po_now_;
        have_powers_ = true;
    }
    // The excess of each band; the second largest sets this frame's target.
    double first = -HUGE_VAL, second = -HUGE_VAL;
    for (std::size_t j = 0; j < nb; ++j) {
        pb_[j] = 0.5 * pb_[j] + 0.5 * pb_now_[j];
        po_[j] = 0.5 * po_[j] + 0.5 * po_now_[j];
        // The small terms keep the logarithm finite; two silent powers give 0 dB.
        const double ex = 10.0 * std::log10((pb_[j] + 1e-30) / (po_[j] + 1e-30));
        ex_.push(ex);
        // Excesses 9, 2, 5 leave second at 5; a tie for the largest also lands in second.
        if (ex > first) {
            second = first;
            first = ex;
        } else if (ex > second) {
            second = ex;
        }
    }
    const auto [lo, hi] = cfg.lf_burst_db;
    const double target = std::clamp((second - lo) / (hi - lo), 0.0, 1.0);
    // With a release weight of 0.9, a fade of 1 and a target of 0 give 0.9.
    a_ = target > a_ ? target : setup_._lb_rel * a_ + (1.0 - setup_._lb_rel) * target;

    double largest = 0.0;
    for (std::size_t b = 0; b < n; ++b) {
        wf_[b] = a_ * setup_.w[b];
        largest = std::max(largest, wf_[b]);
    }
    pending_ = largest > 0.001;
    // Only the power is blended here; Y itself stays unblended until apply.
    if (pending_ && cfg.lf_burst_analysis)
        for (std::size_t b = 0; b < n; ++b) Py[b] = std::norm((1.0 - wf_[b]) * Y[b] + wf_[b] * Xo_[b]);
    trace_.push(largest);
}

// Blends Y in place, so a second call for the same frame would fade it twice.
void LfBurst::apply(std::span<cd> Y, std::span<double> Gtot, const UBFConfig& cfg) const noexcept {
    if (!pending_) return;
    const std::optional<double> floor =
        cfg.lf_burst_floor_db ? std::optional<double>(std::pow(10.0, *cfg.lf_burst_floor_db / 20.0)) : std::nullopt;
    for (std::size_t b = 0; b < n_; ++b) {
        Y[b] = (1.0 - wf_[b]) * Y[b] + wf_[b] * Xo_[b];
        // A -20 dB floor is 0.1, so weight 0.5 caps the gain at 0.55; lower gains stay.
        if (floor) Gtot[b] = std::min(Gtot[b], (1.0 - wf_[b]) + wf_[b] * *floor);
    }
}

}  // namespace tarkel::ubf
