/*
 * Lifts the per-bin gains in speech hops and then scales them all by one gate gain per hop. The
 * setup turns times in milliseconds into per-hop constants and the band edges into bin ranges; run
 * applies them with state carried from hop to hop: the smoothed band ratios, the hold, the attack
 * ring and the gain in dB. Hops must therefore come in order, and after the noise reduction, whose
 * gains and strength run reads from the hop context.
 */
#include "dod_calibrator/ubf/stream/speech_gate.h"

#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {

namespace {

// Cuts off fractions but never returns less than one hop: at 48000 Hz and a hop of 480, 25 ms is
// 2.5 hops and gives 2, while 3 ms is 0.3 and gives 1. The ring's size and its modulo rely on that
// minimum.
std::int64_t whole_hops(double ms, std::int64_t hop, double sr) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(ms / 1000.0 * sr / static_cast<double>(hop)));
}

// Rounds before cutting, since cutting alone would turn 352.78 into 352.7 instead of 352.8.
std::string one_decimal(double v) {
    std::string text = std::to_string(std::round(v * 10.0) / 10.0);
    return text.substr(0, text.find('.') + 2);
}

}  // namespace

SpeechGateSetup speech_gate_setup(const UBFConfig& cfg, std::int64_t nfft, std::int64_t hop, double sr,
                                  bool thresholds) {
    SpeechGateSetup s;
    const std::int64_t bands = std::max<std::int64_t>(1, cfg.gate_bands);
    // The two outer edges are set directly so that rounding in pow cannot shift them. With two
    // bands the middle edge is the geometric mean of 300 and 4000, about 1095.4 Hz.
    for (std::int64_t k = 0; k <= bands; ++k)
        s.edges.push_back(k == 0 ? 300.0
                          : k == bands
                              ? 4000.0
                              : 300.0 * std::pow(4000.0 / 300.0, static_cast<double>(k) / static_cast<double>(bands)));
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    for (std::int64_t k = 0; k < bands; ++k) {
        const double lo = s.edges[static_cast<std::size_t>(k)], hi = s.edges[static_cast<std::size_t>(k) + 1];
        // f.size() stands for "no bin found yet". The upper edge is excluded, so a bin lying
        // exactly on an edge belongs to the band above it and is never counted twice.
        std::size_t first = f.size(), end = f.size();
        for (std::size_t b = 0; b < f.size(); ++b)
            if (f[b] >= lo && f[b] < hi) {
                if (first == f.size()) first = b;
                end = b + 1;
            }
        if (first == f.size()) {
            if (thresholds)
                throw UbfError("gate band " + std::to_string(k) + " (" + one_decimal(lo) + "–" + one_decimal(hi) +
                               " Hz) holds no bin at nfft " + std::to_string(nfft) + " / " +
                               foundation::format_g(sr, 12) + " Hz");
            // An empty range is harmless without thresholds, because run returns before it divides
            // by a band's width.
            first = end = 0;
        }
        s._gate_masks.emplace_back(first, end);
    }
    s._a_up = _tc_to_alpha(cfg.gate_attack_tc_ms / 1000.0, hop, sr);
    s._a_dn = _tc_to_alpha(cfg.gate_release_tc_ms / 1000.0, hop, sr);
    s._gate_hang = whole_hops(cfg.gate_hang_ms, hop, sr);
    s._gate_att = whole_hops(cfg.gate_attack_ms, hop, sr);
    s._gate_floor = std::pow(10.0, cfg.gate_floor_db / 20.0);
    s._gg_up = _tc_to_alpha(cfg.gate_open_ms / 1000.0, hop, sr);
    s._gg_dn = cfg.gate_close_ms ? _tc_to_alpha(*cfg.gate_close_ms / 1000.0, hop, sr) : 0.0;
    s._sp_up = _tc_to_alpha(0.01, hop, sr);
    s._sp_dn = _tc_to_alpha(0.15, hop, sr);
    return s;
}

// setup_ is declared first and so is initialised first; the arrays take their sizes from it and
// not from the parameter, which has been moved from.
SpeechGate::SpeechGate(SpeechGateSetup setup)
    : setup_(std::move(setup)),
      acc_(setup_._gate_masks.size()),
      r_(setup_._gate_masks.size()),
      ring_(static_cast<std::size_t>(setup_._gate_att)) {}

void SpeechGate::reset(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M) {
    speech_floor_db_ = cfg.post_speech_floor_db;
    if (cfg.speech_floor_from_cal) {
        // A stored note wins over the configuration even when it is null, which switches the floor
        // off. With the note missing, one or two channels also switch it off, and more channels
        // keep the configured value.
        if (meta.contains("speech_floor_db"))
            speech_floor_db_ = meta_number(meta, "speech_floor_db");
        else if (M <= 2)
            speech_floor_db_.reset();
    }
    // Makes the next gated hop start the smoothing from its own ratios instead of gliding up or
    // down from old ones.
    have_acc_ = false;
    hold_ = 0;
    peak_ = gg_db_ = sp_p_ = 0.0;
    std::fill(ring_.begin(), ring_.end(), 0.0);
    ring_first_ = 0;
}

void SpeechGate::run(HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
                     std::optional<std::span<const double>> gate_thr, const UBFConfig& cfg) noexcept {
    const SpeechGateSetup& s = setup_;
    if (speech_floor_db_) {
        // Speech means beam power above four times the noise in the speech band, about 6 dB. With
        // smoothing, the flag becomes a weight between 0 and 1 that rises with a 10 ms time
        // constant and falls with 150 ms.
        const double is_sp = band_mean(hop.Py, speech_band) > 4.0 * band_mean(nb, speech_band) ? 1.0 : 0.0;
        double p = is_sp;
        if (cfg.post_speech_smooth) {
            const double a = is_sp > sp_p_ ? s._sp_up : s._sp_dn;
            sp_p_ = a * sp_p_ + (1.0 - a) * is_sp;
            p = sp_p_;
        }
        if (p > 0.0) {
            const double floor = std::pow(10.0, *speech_floor_db_ / 20.0);
            // Blends between the gain and its floored value: at p = 0.5 a gain of 0.1 with a floor
            // of 0.3 becomes 0.2. Gains above the floor are unchanged.
            for (double& g : hop.Gtot) g = (1.0 - p) * g + p * std::max(g, floor);
        }
    }
    // An empty threshold list has no first threshold for the broadband vote: no gate then.
    if (!cfg.gate || hop.Zn.empty() || !gate_thr || gate_thr->empty()) return;

    const std::size_t K = s._gate_masks.size(), F = hop.Py.size(), J = hop.Zn.size() / F;
    for (std::size_t k = 0; k < K; ++k) {
        const auto [first, end] = s._gate_masks[k];
        double pb = 0.0, pn = 0.0;
        for (std::size_t b = first; b < end; ++b) {
            pb += hop.Py[b];
            for (std::size_t j = 0; j < J; ++j) pn += std::norm(hop.Zn[b * J + j]);
        }
        pb /= static_cast<double>(end - first);
        pn /= static_cast<double>((end - first) * J);
        // The small constants keep the logarithms finite in digital silence, where both terms are
        // equal and the ratio comes out as 0 dB.
        r_[k] = 10.0 * std::log10(pb + 1e-20) - 10.0 * std::log10(pn + 1e-20);
    }
    if (!have_acc_) {
        std::copy(r_.begin(), r_.end(), acc_.begin());
        have_acc_ = true;
    }
    for (std::size_t k = 0; k < K; ++k) {
        const double a = r_[k] > acc_[k] ? s._a_up : s._a_dn;
        acc_[k] = a * acc_[k] + (1.0 - a) * r_[k];
    }

    const std::span<const double> thr = *gate_thr;
    double g1 = 0.0;
    // The soft gate needs one threshold per band; a list of another length falls through to the
    // votes. A mean margin of 0 gives 0.5, and a margin equal to gate_soft_db gives about 0.73.
    if (cfg.gate_soft_db && thr.size() == K) {
        double margin = 0.0;
        for (std::size_t k = 0; k < K; ++k) margin += acc_[k] - thr[k];
        margin = margin / static_cast<double>(K) - cfg.gate_margin_db;
        double g_now = 1.0 / (1.0 + std::exp(-margin / *cfg.gate_soft_db));
        if (cfg.gate_onset_snr_db) {
            const double snr =
                10.0 * std::log10((band_mean(hop.Py, speech_band) + 1e-30) / (band_mean(nb, speech_band) + 1e-30));
            // The front mask weighs the onset path: a mean of 0.4 or less shuts it, 0.55 halves
            // it, 0.7 or more passes it whole. Without a mask it counts in full. Through the max
            // below it can only raise the gate value.
            const double fr =
                hop.front.empty() ? 1.0 : std::clamp((band_mean(hop.front, speech_band) - 0.4) / 0.3, 0.0, 1.0);
            g_now = std::max(g_now, fr / (1.0 + std::exp(-(snr - *cfg.gate_onset_snr_db) / 3.0)));
        }
        // A new peak is taken at once and restarts the hold. With a hang of 3 it survives three
        // lower hops, and the fourth drops straight to its own value.
        if (g_now >= peak_) {
            peak_ = g_now;
            hold_ = s._gate_hang;
        } else if (hold_ > 0) {
            --hold_;
        } else {
            peak_ = g_now;
        }
        g1 = peak_;
    } else {
        std::int64_t votes = 0;
        if (thr.size() == K) {
            for (std::size_t k = 0; k < K; ++k) votes += acc_[k] > thr[k] + cfg.gate_margin_db;
        } else {
            double mean = 0.0;
            for (const double v : acc_) mean += v;
            // A list that does not match the bands is judged by its first value against the mean
            // ratio. That yields one vote at most, so it opens the gate only if gate_votes is 1 or
            // less.
            votes = mean / static_cast<double>(K) > thr[0] + cfg.gate_margin_db ? 1 : 0;
        }
        if (votes >= cfg.gate_votes) hold_ = s._gate_hang;
        // The hold is read before it is counted down, so the voting hop is part of it: a hang of 3
        // opens this hop and the next two.
        g1 = hold_ > 0 ? 1.0 : 0.0;
        if (hold_ > 0) --hold_;
    }

    // A moving average over the last _gate_att hops turns a step into a ramp: with four slots,
    // 0.25, 0.5, 0.75, 1. The sum is built anew each hop, so no rounding error piles up.
    if (s._gate_att > 1) {
        ring_[ring_first_] = g1;
        ring_first_ = (ring_first_ + 1) % ring_.size();
        double sum = 0.0;
        for (std::size_t i = 0; i < ring_.size(); ++i) sum += ring_[(ring_first_ + i) % ring_.size()];
        g1 = sum / static_cast<double>(ring_.size());
    }
    // The noise-reduction strength scales the gate's depth: a floor of 0.1 becomes about 0.32 at
    // strength 0.5, and at strength 0 it is 1 and the gate does nothing.
    const double gf = std::pow(s._gate_floor, hop.nr_s);
    double gg = gf + (1.0 - gf) * std::clamp(g1, 0.0, 1.0);
    if (cfg.gate_close_ms) {
        // The lower bound keeps the logarithm finite for a gain of zero and ends the glide's range
        // at -120 dB.
        const double t_db = 20.0 * std::log10(std::max(gg, 1e-6));
        const double a = t_db > gg_db_ ? s._gg_up : s._gg_dn;
        gg_db_ = a * gg_db_ + (1.0 - a) * t_db;
        gg = std::pow(10.0, gg_db_ / 20.0);
    }
    // The bypass pulls the gate towards fully open, and at 1 the gate has no effect.
    if (hop.h_bypass > 0.0) gg = (1.0 - hop.h_bypass) * gg + hop.h_bypass;
    for (double& g : hop.Gtot) g *= gg;
}

}  // namespace tarkel::ubf
