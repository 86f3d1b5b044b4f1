/*
 * Sets the output gain from the power of hops that are both frontal and well above the noise
 * floor, and separately tracks how loud the talker is against a stored calibration level. reset()
 * comes first, because it loads the start gain and the reference level. apply() then updates the
 * gain and multiplies the samples, while anchor() refreshes the offset that level_anchor()
 * returns. The two trackers keep separate levels.
 */
#include "dod_calibrator/ubf/stream/live_gain.h"

#include "dod_calibrator/ubf/stft.h"

#include <algorithm>
#include <cmath>

namespace tarkel::ubf {

namespace {

// Whether the speech band comes from the talker's side; without a front mask every hop does.
bool frontal(const HopContext& hop, std::span<const std::size_t> speech_band) noexcept {
    return hop.front.empty() || band_mean(hop.front, speech_band) > 0.5;
}

}  // namespace

LiveGain::LiveGain(std::int64_t hop, double sr, std::optional<double> gain_db)
    : hop_(hop), sr_(sr), lvl_a_(_tc_to_alpha(1.0, hop, sr)), agc_db0_(gain_db.value_or(0.0)) {}

void LiveGain::reset(const UBFConfig& cfg, const foundation::Object& meta) {
    const std::optional<double> talker = meta_number(meta, "talker_level_db");
    // With a target of -20 dB, a talker stored at -35 starts at +15 dB; one stored at -50 would
    // need +30 and gets +20.
    agc_db_ = talker && cfg.live_agc ? std::clamp(cfg.agc_target_dbfs - *talker, -20.0, 20.0) : agc_db0_;
    agc_speech_s_ = 0.0;
    agc_lvl_.reset();
    // The first hop ramps from the start gain itself, so it opens without a sweep up or down from
    // unity.
    agc_prev_ = std::pow(10.0, agc_db_ / 20.0);
    lvl_off_ = 0.0;
    lvl_sp_.reset();
    lvl_ref_ = meta_number(meta, "speech_band_db");
}

double LiveGain::level_anchor(std::span<const double> nb, std::span<const double> nb_cal,
                              std::span<const std::size_t> speech_band) const noexcept {
    // Until anchor() has accepted a hop, the rise of the noise floor stands in for the talker's: a
    // floor 100 times the calibration's gives 20 dB, a quieter one gives 0.
    if (lvl_sp_ || !lvl_ref_) return lvl_off_;
    const double ratio = (band_mean(nb, speech_band) + 1e-30) / (band_mean(nb_cal, speech_band) + 1e-30);
    return std::clamp(10.0 * std::log10(ratio), 0.0, 30.0);
}

void LiveGain::anchor(const HopContext& hop, std::span<const double> nb,
                      std::span<const std::size_t> speech_band) noexcept {
    if (!lvl_ref_) return;
    const double p = band_mean(hop.Py, speech_band);
    if (!frontal(hop, speech_band) || !(p > 10.0 * band_mean(nb, speech_band))) return;
    lvl_sp_ = lvl_sp_ ? lvl_a_ * *lvl_sp_ + (1.0 - lvl_a_) * p : p;
    lvl_off_ = std::clamp(10.0 * std::log10(*lvl_sp_ + 1e-30) - *lvl_ref_, -30.0, 30.0);
}

void LiveGain::apply(std::span<double> y, const HopContext& hop, std::span<const double> nb,
                     std::span<const std::size_t> speech_band, const UBFConfig& cfg, double t,
                     const AgcSink* sink) noexcept {
    const double p = band_mean(hop.Py, speech_band), n = band_mean(nb, speech_band);
    double pw = 0.0;
    for (const double v : y) pw += v * v;
    pw /= static_cast<double>(y.size());
    if (sink && *sink)
        (*sink)(AgcRecord{t, 10.0 * std::log10(p / n), hop.front.empty() ? 1.0 : band_mean(hop.front, speech_band),
                          10.0 * std::log10(pw + 1e-20), agc_db_});

    double act_db = cfg.live_agc_active_db;
    // The stricter start threshold holds only until the first level is stored.
    if (!agc_lvl_ && cfg.live_agc_start_db) act_db = std::max(act_db, *cfg.live_agc_start_db);
    if (frontal(hop, speech_band) && p > n * std::pow(10.0, act_db / 10.0)) {
        const double hop_s = static_cast<double>(hop_) / sr_;
        agc_speech_s_ += hop_s;
        if (!agc_lvl_) {
            agc_lvl_ = pw;
        } else {
            // A jump of more than 10 dB uses the attack time. Otherwise the time constant grows
            // with the speech heard: with live_agc_fast_s 0.5 and agc_speed_s 3, it is 1 s after 1
            // s of speech and stays at 3 s from the third second on.
            const double tc = pw > 10.0 * *agc_lvl_ ? cfg.live_agc_attack_s
                                                    : std::min(std::max(agc_speech_s_, cfg.live_agc_fast_s),
                                                               std::max(cfg.agc_speed_s, 0.001));
            double a = std::exp(-static_cast<double>(hop_) / (tc * sr_));
            if (cfg.live_agc_start_peak && agc_speech_s_ <= cfg.live_agc_free_s && pw > *agc_lvl_) a = 0.0;
            agc_lvl_ = a * *agc_lvl_ + (1.0 - a) * pw;
        }
        const double want = std::clamp(cfg.agc_target_dbfs - 10.0 * std::log10(*agc_lvl_ + 1e-20), -cfg.agc_max_gain_db,
                                       cfg.agc_max_gain_db);
        // Cuts apply at once, and so do rises during the free period. Later rises are limited: 3
        // dB/s at 10 ms hops allows 0.03 dB per hop.
        if (want < agc_db_ || agc_speech_s_ <= cfg.live_agc_free_s)
            agc_db_ = want;
        else
            agc_db_ = std::min(want, agc_db_ + cfg.live_agc_rise_db_s * hop_s);
    }
    const double g = std::pow(10.0, agc_db_ / 20.0);
    const auto L = static_cast<double>(y.size());
    // The ramp stops one step short of g, where the next hop begins: from 1 to 2 over four samples
    // the factors are 1, 1.25, 1.5 and 1.75.
    for (std::size_t i = 0; i < y.size(); ++i) y[i] *= agc_prev_ + (g - agc_prev_) * static_cast<double>(i) / L;
    agc_prev_ = g;
}

}  // namespace tarkel::ubf
