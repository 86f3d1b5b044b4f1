/*
 * Follows the noise from frame to frame and adapts the floor, the null-beam scale and the gate
 * thresholds, starting from calibrated values. Each call of run feeds the beam power to one
 * minimum tracker, decides from the scaled minimum whether the frame is a pause, and then updates
 * the floor. Where reference outputs exist, a second tracker takes their power, and the scale and
 * thresholds come from comparing the two, held near the calibration. reset must come before the
 * first run, since it fills the seeds and the starting averages.
 */
#include "dod_calibrator/ubf/stream/live_tracking.h"

#include "dod_calibrator/ubf/stft.h"

#include <algorithm>
#include <cmath>

namespace tarkel::ubf {

LiveTrackingSetup live_tracking_setup(const UBFConfig& cfg, std::int64_t hop, double sr) {
    LiveTrackingSetup s;
    s._live = cfg.live_noise || cfg.live_kappa || cfg.live_gate || cfg.live_agc;
    // The cast drops the fraction: 1.5 s at 16000 Hz with a hop of 256 gives 93.75, so 93 frames.
    s._live_win =
        std::max<std::int64_t>(4, static_cast<std::int64_t>(cfg.live_noise_win_s * sr / static_cast<double>(hop)));
    s._live_alpha = _tc_to_alpha(cfg.live_noise_tc_s, hop, sr);
    s._a_pause = _tc_to_alpha(cfg.live_pause_tc_s, hop, sr);
    s.hop = hop;
    s.sr = sr;
    return s;
}

// F_ takes its size before nb_cal is moved from, and the live copies are made from the members, so
// the order of the fields in the class matters.
LiveTracking::LiveTracking(LiveTrackingSetup setup, std::vector<double> nb_cal,
                           std::optional<std::vector<double>> kappa_cal, std::optional<std::vector<double>> thr_cal,
                           std::vector<std::pair<std::size_t, std::size_t>> gate_masks, bool reference)
    : F_(nb_cal.size()),
      setup_(setup),
      nb_cal_(std::move(nb_cal)),
      nb_(nb_cal_),
      kappa_cal_(std::move(kappa_cal)),
      kappa_(kappa_cal_ ? *kappa_cal_ : std::vector<double>{}),
      thr_cal_(std::move(thr_cal)),
      thr_(thr_cal_ ? *thr_cal_ : std::vector<double>{}),
      gate_masks_(std::move(gate_masks)),
      reference_(reference),
      seed_b_(F_),
      seed_n_(F_),
      nb_pm_(F_),
      kp_b_(F_),
      kp_n_(F_),
      det_(F_),
      nn_min_(F_),
      pn_now_(F_) {
    // With no tracker, run returns at once and the calibrated values stay in force.
    if (setup_._live) {
        trk_b_.emplace(F_, static_cast<double>(setup_._live_win), setup_._live_alpha);
        if (reference_) trk_n_.emplace(F_, static_cast<double>(setup_._live_win), setup_._live_alpha);
    }
}

void LiveTracking::reset(const UBFConfig& cfg) noexcept {
    std::copy(nb_cal_.begin(), nb_cal_.end(), nb_.begin());
    if (kappa_cal_) std::copy(kappa_cal_->begin(), kappa_cal_->end(), kappa_.begin());
    if (thr_cal_) std::copy(thr_cal_->begin(), thr_cal_->end(), thr_.begin());
    pf_run_ = 0;
    const double bias = std::max(cfg.live_noise_bias, 1e-6);
    const bool live_seed = cfg.live_noise && cfg.live_floor_seed == "live";
    n_pause_ = 0;
    seeded_ = false;
    for (std::size_t b = 0; b < F_; ++b) {
        // run multiplies the tracked minimum by the bias, so the seed is divided by it first: a
        // floor of 2e-6 with a bias of 2 is seeded as 1e-6 and comes back as 2e-6.
        seed_b_[b] = nb_cal_[b] / bias;
        if (kappa_cal_) seed_n_[b] = seed_b_[b] / std::max((*kappa_cal_)[b], 1e-20);
    }
    if (trk_b_) {
        seeded_ = !live_seed;
        trk_b_->reset(live_seed ? std::nullopt : std::optional<std::span<const double>>(seed_b_));
    }
    // Without a calibrated scale seed_n_ holds no usable values, so this tracker then starts
    // unseeded.
    if (trk_n_)
        trk_n_->reset(live_seed || !kappa_cal_ ? std::nullopt : std::optional<std::span<const double>>(seed_n_));
    kp_fresh_ = cfg.level_free;
    for (std::size_t b = 0; b < F_; ++b) {
        // The ratio of these two averages starts at the calibrated scale, so the scale has a
        // sensible value before the first pause.
        kp_b_[b] = nb_cal_[b];
        kp_n_[b] = kappa_cal_ ? nb_cal_[b] / std::max((*kappa_cal_)[b], 1e-20) : nb_cal_[b];
    }
}

void LiveTracking::run(const HopContext& hop, std::span<const std::size_t> speech_band, const UBFConfig& cfg) noexcept {
    if (!trk_b_) return;
    const std::size_t F = F_;
    const std::span<const double> nb_min = trk_b_->update(hop.Py);
    for (std::size_t b = 0; b < F; ++b) det_[b] = nb_min[b] * cfg.live_noise_bias;

    // With a margin of 3 dB, a frame is a pause while its band power is below about twice the
    // scaled minimum.
    bool pause_now =
        band_mean(hop.Py, speech_band) < band_mean(det_, speech_band) * std::pow(10.0, cfg.live_pause_db / 10.0);
    // Speech-band power that has come mostly from behind for long enough is no talker: a pause.
    if (cfg.pause_front_max && !hop.front.empty()) {
        double front = 0.0, total = 0.0;
        for (const std::size_t b : speech_band) {
            front += hop.front[b] * hop.Py[b];
            total += hop.Py[b];
        }
        // A single hop at or above the limit restarts the count. The tiny term makes a band of
        // zeros give 0 rather than 0/0.
        pf_run_ = front / (total + 1e-30) < *cfg.pause_front_max ? pf_run_ + 1 : 0;
        // At 16000 Hz and a hop of 256, a hold of 0.5 s takes 32 hops, as 31 cover only 7936 of
        // the 8000 samples.
        if (static_cast<double>(pf_run_ * setup_.hop) >= cfg.pause_front_hold_s * setup_.sr) pause_now = true;
    }

    const bool by_pause = cfg.live_noise_mode == "pause";
    const double ap = setup_._a_pause;
    if (cfg.live_noise) {
        if (!by_pause) {
            for (std::size_t b = 0; b < F; ++b) nb_[b] = std::max(det_[b], 1e-20);
        } else if (cfg.live_floor_seed == "live" && n_pause_ < cfg.live_floor_pauses) {
            if (pause_now) {
                // The first pause frame overwrites nb_pm_, which reset leaves as it was.
                for (std::size_t b = 0; b < F; ++b)
                    nb_pm_[b] = n_pause_ == 0 ? hop.Py[b] : ap * nb_pm_[b] + (1.0 - ap) * hop.Py[b];
                ++n_pause_;
            }
            // The floor fades from the tracked minimum to the pause average as pause frames
            // arrive: with 4 asked for, the second gives u = 0.5. Once u reaches 1 this branch is
            // no longer entered, and the plain pause average below carries on from that floor.
            const double u = static_cast<double>(n_pause_) / static_cast<double>(cfg.live_floor_pauses);
            for (std::size_t b = 0; b < F; ++b) {
                const double start = cfg.level_free ? det_[b] : std::min(det_[b], nb_cal_[b]);
                const double target = n_pause_ > 0 ? nb_pm_[b] : start;
                nb_[b] = std::max((1.0 - u) * start + u * target, 1e-20);
            }
        } else if (pause_now) {
            for (std::size_t b = 0; b < F; ++b) nb_[b] = std::max(ap * nb_[b] + (1.0 - ap) * hop.Py[b], 1e-20);
        }
    }

    // Without reference outputs the scale and the thresholds keep their last values.
    if (hop.Zn.empty() || !trk_n_) return;
    const std::size_t J = hop.Zn.size() / F;
    for (std::size_t b = 0; b < F; ++b) {
        double sum = 0.0;
        for (std::size_t j = 0; j < J; ++j) sum += std::norm(hop.Zn[b * J + j]);
        pn_now_[b] = sum / static_cast<double>(J);
    }
    const std::span<const double> nn = trk_n_->update(pn_now_);
    for (std::size_t b = 0; b < F; ++b) nn_min_[b] = std::max(nn[b], 1e-20);

    if (cfg.live_kappa && kappa_cal_) {
        const double bound = std::pow(10.0, cfg.live_kappa_bound_db / 10.0);
        if (by_pause && pause_now) {
            // Under level_free the first pause replaces the calibrated start, so the calibration's
            // absolute level does not linger in the averages.
            if (kp_fresh_) {
                std::copy(hop.Py.begin(), hop.Py.end(), kp_b_.begin());
                std::copy(pn_now_.begin(), pn_now_.end(), kp_n_.begin());
                kp_fresh_ = false;
            }
            for (std::size_t b = 0; b < F; ++b) {
                kp_b_[b] = ap * kp_b_[b] + (1.0 - ap) * hop.Py[b];
                kp_n_[b] = ap * kp_n_[b] + (1.0 - ap) * pn_now_[b];
            }
        }
        for (std::size_t b = 0; b < F; ++b) {
            const double k = by_pause ? kp_b_[b] / std::max(kp_n_[b], 1e-20) : nb_min[b] / nn_min_[b];
            // A bound of 3 dB is a factor of about 2, so a calibrated 0.5 can move between about
            // 0.25 and 1. The bound must not be negative, as std::clamp needs its lower limit
            // first.
            kappa_[b] = std::clamp(k, (*kappa_cal_)[b] / bound, (*kappa_cal_)[b] * bound);
        }
    }

    // The gate's band ratio on the tracked minima, the unbiased beam floor over the reference's.
    if (cfg.live_gate && thr_cal_ && thr_cal_->size() == gate_masks_.size()) {
        for (std::size_t k = 0; k < gate_masks_.size(); ++k) {
            const auto [first, end] = gate_masks_[k];
            double beam = 0.0, ref = 0.0;
            for (std::size_t b = first; b < end; ++b) {
                beam += nb_min[b];
                ref += nn_min_[b];
            }
            const auto n = static_cast<double>(end - first);
            // A mean beam minimum of 4e-6 over a reference of 1e-6 gives about 6 dB, before the
            // limits around the calibrated threshold apply.
            const double thr = 10.0 * std::log10((beam / n + 1e-20) / (ref / n));
            thr_[k] = std::clamp(thr, (*thr_cal_)[k] - cfg.live_gate_bound_db, (*thr_cal_)[k] + cfg.live_gate_bound_db);
        }
    }
}

}  // namespace tarkel::ubf
