/*
 * Measures wind and loudness in a take and turns them into crossfade weights and gains. On the
 * spectral side, the evidence from wind_evidence is the `wind` input of calmest_channel and
 * apply_wind_fallback, and the chosen capsule is the latter's omni_ch. On the signal side,
 * _speech_activity measures frames, whole_take_gain_db makes one bounded gain from them, agc_gain
 * expands it to one or many factors, and agc multiplies the samples. No state is kept between
 * calls; loops shared among workers write only to elements belonging to their own frame or bin.
 */
#include "dod_calibrator/ubf/stages.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarkel::ubf {
namespace {

// A frame this many dB above the take's quiet low-band level counts fully as loud.
constexpr double WIND_EXCESS_DB = 12.0;
// With more windy frames than this, the calmest capsule is judged over the windy frames only.
constexpr std::size_t WINDY_FRAMES_TO_JUDGE = 8;
// Active frames lie within this many dB of the take's 95th-percentile frame level.
constexpr double ACTIVITY_RANGE_DB = 15.9;
// Fewer active frames leave the AGC at unity.
constexpr std::size_t MIN_ACTIVE_FRAMES = 4;
// Frames one worker measures at a time.
constexpr std::size_t BLOCK_FRAMES = 64;

// At 48 kHz and 1024 points the bins are 46.875 Hz apart, so bin 6 lies at 281.25 Hz and bin 7 at
// 328.125 Hz.
double bin_hz(std::size_t k, double sr, std::int64_t nfft) {
    return static_cast<double>(k) * sr / static_cast<double>(nfft);
}

// The 1e-20 makes zero power read as -200 dB instead of minus infinity, so the difference of two
// silent levels is 0 and not NaN.
double level_db(double power) { return 10.0 * std::log10(power + 1e-20); }

// A NaN x passes through unchanged, because std::max and std::min return their first argument when
// the comparison is false.
double clip(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Squares std::abs instead of using std::norm, whose last bits can differ; omni_score forms its
// powers the same way.
double squared_magnitude(cd c) {
    const double magnitude = std::abs(c);
    return magnitude * magnitude;
}

// The wind low band: bins strictly between 20 and 300 Hz.
std::vector<std::size_t> low_band(std::size_t F, double sr, std::int64_t nfft) {
    std::vector<std::size_t> bins;
    for (std::size_t k = 0; k < F; ++k) {
        const double f = bin_hz(k, sr, nfft);
        // Both ends are strict: with bins 100 Hz apart, bins 1 and 2 enter, while bin 0 and bin 3
        // at exactly 300 Hz stay out.
        if (20.0 < f && f < 300.0) bins.push_back(k);
    }
    return bins;
}

// The low-band power of channel m in frame t, averaged over the band's bins.
double band_power(SpectrumView X, const std::vector<std::size_t>& band, std::size_t t, std::size_t m) {
    // The powers are collected first so that mean can add them pairwise. An empty band would give
    // NaN, so both callers return before reaching this.
    std::vector<double> power;
    power.reserve(band.size());
    for (const std::size_t k : band) power.push_back(squared_magnitude(X(k, t, m)));
    return mean(power);
}

// The whole-take gain the AGC aims for, or none when too few frames are active.
std::optional<double> whole_take_gain_db(const SpeechActivity& activity, double target_dbfs, double max_gain_db) {
    // Checked before the frames are counted, so a non-finite setting throws even on a take with
    // too few active frames.
    if (!std::isfinite(target_dbfs) || !std::isfinite(max_gain_db))
        throw UbfError("agc target and limit must be finite numbers");
    std::vector<double> active_power;
    // Levels go back to power before averaging, so loud frames dominate: -20 and -30 dB average to
    // 0.0055, about -22.6 dB, not -25. The loop relies on act having one entry per level.
    for (std::size_t i = 0; i < activity.p.size(); ++i)
        if (activity.act[i]) active_power.push_back(std::pow(10.0, activity.p[i] / 10.0));
    if (active_power.size() < MIN_ACTIVE_FRAMES) return std::nullopt;
    // With a target of -26 and a limit of 45, an active level of -40 dB gives +14 dB, while -80 dB
    // would ask for 54 and is held at 45.
    return clip(target_dbfs - level_db(mean(active_power)), -max_gain_db, max_gain_db);
}

}  // namespace

NdArray<double> wind_evidence(SpectrumView X, double sr, std::int64_t nfft, std::int64_t hop, double smooth_s) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (T == 0) throw UbfError("wind evidence needs a spectrum with at least one frame");
    const std::vector<std::size_t> band = low_band(F, sr, nfft);
    // Without a second channel nothing is incoherent; without a low band no wind can be seen.
    if (M < 2 || band.empty()) return NdArray<double>(Shape{T});

    std::vector<double> incoherence(T), level(T);
    // Each block writes only elements t of its own range, and the scratch vectors live inside the
    // lambda so that no two blocks share them.
    for_each_block(T, BLOCK_FRAMES, [&](std::size_t begin, std::size_t end) {
        std::vector<double> coh(band.size()), tot(band.size()), channel_power(M), powers(M);
        for (std::size_t t = begin; t < end; ++t) {
            for (std::size_t j = 0; j < band.size(); ++j) {
                cd channel_sum = 0.0;
                for (std::size_t m = 0; m < M; ++m) {
                    channel_sum += X(band[j], t, m);
                    powers[m] = squared_magnitude(X(band[j], t, m));
                }
                // Compares the power of the channel average with the average channel power. Two
                // channels holding 1 and 1 give 1 against 1, fully coherent; 1 and -1 give 0
                // against 1, fully incoherent.
                coh[j] = squared_magnitude(channel_sum / static_cast<double>(M));
                tot[j] = mean(powers);
            }
            // A ratio of band means, so strong bins count for more than weak ones. A silent frame
            // comes out as 1 - 0 / 1e-20 = 1; its level of -200 dB cannot exceed the quiet level,
            // so the loudness factor below brings it to 0.
            incoherence[t] = clip(1.0 - mean(coh) / (mean(tot) + 1e-20), 0.0, 1.0);
            for (std::size_t m = 0; m < M; ++m) channel_power[m] = band_power(X, band, t, m);
            level[t] = level_db(mean(channel_power));
        }
    });
    // Wind must be both incoherent and loud.
    const double quiet = percentile(level, 25.0);
    std::vector<double> raw(T);
    // A frame with incoherence 0.8 that is 6 dB above the quiet level scores 0.8 * 0.5 = 0.4.
    for (std::size_t t = 0; t < T; ++t) raw[t] = incoherence[t] * clip((level[t] - quiet) / WIND_EXCESS_DB, 0.0, 1.0);
    // For a hop of 480 samples, 0.3 s and 48 kHz this is exp(-480 / 14400), about 0.967, so each
    // frame moves the evidence about 3 percent of the way.
    const double a = std::exp(-static_cast<double>(hop) / (smooth_s * sr));
    NdArray<double> out(Shape{T});
    // Starting from the first raw value makes the first step return that value, so wind blowing at
    // the start is not hidden behind a ramp from zero.
    double acc = raw.front();
    for (std::size_t t = 0; t < T; ++t) {
        acc = a * acc + (1.0 - a) * raw[t];
        out(t) = clip(acc, 0.0, 1.0);
    }
    return out;
}

std::size_t calmest_channel(SpectrumView X, double sr, std::int64_t nfft, const NdArray<double>& wind, double onset) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    const std::vector<std::size_t> band = low_band(F, sr, nfft);
    // Must come before the percentile below, which throws on an empty list.
    if (T == 0 || band.empty()) return 0;

    std::vector<std::size_t> judged;
    for (std::size_t t = 0; t < std::min(T, wind.size()); ++t)
        if (wind.data()[t] > onset) judged.push_back(t);  // frames past the end of `wind` are calm
    // Eight windy frames still mean the whole take is judged; the ninth switches to windy frames
    // only. Either way `judged` holds frame indices, so the loop below needs no second case.
    if (judged.size() <= WINDY_FRAMES_TO_JUDGE) {
        judged.resize(T);
        for (std::size_t t = 0; t < T; ++t) judged[t] = t;
    }
    std::vector<std::vector<double>> levels(M, std::vector<double>(T));
    for_each_block(T, BLOCK_FRAMES, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (std::size_t m = 0; m < M; ++m) levels[m][t] = level_db(band_power(X, band, t, m));
    });
    std::vector<double> excess(M), above(judged.size());
    for (std::size_t m = 0; m < M; ++m) {
        const std::vector<double>& level = levels[m];
        // The calm level is taken over the whole take even when only windy frames are judged;
        // taken over those alone, the wind would raise its own reference. A capsule going from -50
        // to -30 dB has an excess of 20, one going from -40 to -28 has 12, and the second wins
        // although it is louder.
        const double calm = percentile(level, 25.0);
        for (std::size_t j = 0; j < judged.size(); ++j) above[j] = level[judged[j]] - calm;
        excess[m] = mean(above);
    }
    // Equal excesses go to the lowest channel index, and a NaN excess is picked at once.
    return argmin(excess);
}

NdArray<cd> apply_wind_fallback(NdArray<cd> Y, SpectrumView X, std::size_t omni_ch, const NdArray<double>& wind,
                                double onset, double full, double sr, std::int64_t nfft,
                                std::optional<double> cutoff_hz) {
    require_beam(Y);
    require_spectrum(X);
    const std::size_t F = Y.dim(0);
    if (X.dim(0) != F)
        throw UbfError("beam spectrum has " + std::to_string(F) + " bins, the capsule spectrum " +
                       std::to_string(X.dim(0)));
    if (omni_ch >= X.dim(2)) throw UbfError(outside_text("wind fallback capsule", omni_ch, "channels", X.dim(2)));
    const std::size_t T = std::min({Y.dim(1), X.dim(1), wind.size()});

    // The powers are made as the mean sums them over the first T frames, never held: on a long take
    // each would be as large as the beam.
    const auto mean_power = [F, T](const auto& value_at, const Swept& read) {
        // The flat index runs through all frames of a bin before the next bin: with T = 100, i =
        // 250 is bin 2, frame 50. With T = 0 there are no values, so the division by T is never
        // evaluated.
        return mean_of(
            F * T, [&](std::size_t i) { return squared_magnitude(value_at(i / T, i % T)); },
            letting_go({read.first_frames(T)}));
    };
    // Must be computed before Y is moved from below. A beam mean power of 0.04 against 0.01 in the
    // capsule gives 0.2 / 0.1 = 2, an amplitude factor.
    const double match =
        std::sqrt(mean_power([&](std::size_t k, std::size_t t) { return Y(k, t); }, Y) + 1e-20) /
        std::sqrt(mean_power([&](std::size_t k, std::size_t t) { return X(k, t, omni_ch); }, X) + 1e-20);

    const bool band_limited = cutoff_hz && *cutoff_hz > 0.0;
    // The floor turns full <= onset into a nearly hard switch at onset instead of a division by
    // zero or a falling ramp. With onset 0.35 and full 0.75, evidence of 0.55 gives a weight of
    // 0.5.
    const double span = std::max(full - onset, 1e-6);
    std::vector<double> a(T);
    for (std::size_t t = 0; t < T; ++t) a[t] = clip((wind.data()[t] - onset) / span, 0.0, 1.0);
    // A beam of T frames takes the result in place: each cell reads only its own beam value.
    const bool in_place = Y.dim(1) == T;
    NdArray<cd> out = in_place ? std::move(Y) : NdArray<cd>(Shape{F, T});
    // After the move the beam lives in `out`, so the loop must read through this reference and not
    // through Y.
    const NdArray<cd>& beam = in_place ? out : Y;
    sweep_bins(F, {Swept(X).first_frames(T), out}, [&](std::size_t k) {
        // A bin exactly at the cutoff keeps the beam. For 500 Hz at 48 kHz and 1024 points, bin 10
        // (468.75 Hz) is blended and bin 11 (515.625 Hz) is not.
        const bool above_cutoff = band_limited && !(bin_hz(k, sr, nfft) < *cutoff_hz);
        for (std::size_t t = 0; t < T; ++t) {
            const double weight = above_cutoff ? 0.0 : a[t];
            out(k, t) = (1.0 - weight) * beam(k, t) + weight * (X(k, t, omni_ch) * match);
        }
    });
    return out;
}

SpeechActivity _speech_activity(const NdArray<double>& y, double sr) {
    if (y.rank() != 1) throw UbfError("agc needs a mono signal, got " + y.shape().text());
    SpeechActivity activity;
    // 48 kHz gives 960 samples. A negative rate clamps to 0, and a NaN rate makes trunc_index
    // throw.
    activity.frame = static_cast<std::size_t>(trunc_index(0.02 * sr, 0, std::numeric_limits<std::int64_t>::max()));
    // Returns before the division by the frame length just below.
    if (activity.frame == 0) return activity;
    const std::size_t frames = y.size() / activity.frame;
    std::vector<double> squares(activity.frame);
    for (std::size_t i = 0; i < frames; ++i) {
        double peak = 0.0;
        for (std::size_t j = 0; j < activity.frame; ++j) {
            const double v = y(i * activity.frame + j);
            squares[j] = v * v;
            peak = maximum(peak, std::abs(v));
        }
        activity.p.push_back(level_db(mean(squares)));
        activity.peaks.push_back(peak);
    }
    // The tail's peak is added even when it is empty, so peaks has one entry more than p: 2000
    // samples at 48 kHz give two levels and three peaks, the last over 80 samples.
    double tail = 0.0;
    for (std::size_t j = frames * activity.frame; j < y.size(); ++j) tail = maximum(tail, std::abs(y(j)));
    activity.peaks.push_back(tail);
    // A signal shorter than one frame leaves with its tail peak only, since percentile throws on
    // an empty list.
    if (frames == 0) return activity;
    const double threshold = percentile(activity.p, 95.0) - ACTIVITY_RANGE_DB;
    // The comparison is strict: with a 95th percentile of -20 dB, a frame at exactly -35.9 dB is a
    // pause.
    for (const double p : activity.p) activity.act.push_back(p > threshold);
    return activity;
}

double agc_static_gain_db(const NdArray<double>& y, double sr, double target_dbfs, double max_gain_db) {
    return whole_take_gain_db(_speech_activity(y, sr), target_dbfs, max_gain_db).value_or(0.0);
}

std::optional<AgcGain> agc_gain(const SpeechActivity& activity, double sr, double target_dbfs, bool static_gain,
                                double speed_s, double max_gain_db) {
    const std::optional<double> gain_db = whole_take_gain_db(activity, target_dbfs, max_gain_db);
    if (!gain_db) return std::nullopt;
    AgcGain gain;
    gain.whole_take_db = *gain_db;
    // The static case leaves frame at SIZE_MAX, so AgcGain::at divides every sample index down to
    // 0 and finds the single gain.
    if (static_gain) {
        gain.gains.push_back(std::pow(10.0, *gain_db / 20.0));
        return gain;
    }
    // One recursion step per 20 ms frame, slower than speech's modulation band; pauses hold.
    const double a = std::exp(-static_cast<double>(activity.frame) / (speed_s * sr));
    double acc = *gain_db;
    // Reaching this point means enough frames were active, so frame is above 0 and gains will not
    // be empty; AgcGain::at divides by the one and subtracts 1 from the size of the other.
    gain.frame = activity.frame;
    for (std::size_t i = 0; i < activity.p.size(); ++i) {
        // In a pause the wanted gain is the current one, so the step below leaves acc in place.
        // The pause still pushes a gain, which keeps gains aligned with the frames.
        const double want = activity.act[i] ? clip(target_dbfs - activity.p[i], -max_gain_db, max_gain_db) : acc;
        acc = a * acc + (1.0 - a) * want;
        gain.gains.push_back(std::pow(10.0, acc / 20.0));
    }
    return gain;
}

NdArray<double> agc(NdArray<double> y, double sr, double target_dbfs, bool static_gain, double speed_s,
                    double max_gain_db) {
    // The activity is measured on the unscaled samples, before the loop below overwrites them.
    const std::optional<AgcGain> gain =
        agc_gain(_speech_activity(y, sr), sr, target_dbfs, static_gain, speed_s, max_gain_db);
    if (!gain) return y;
    for (std::size_t j = 0; j < y.size(); ++j) y(j) = y(j) * gain->at(j);
    return y;
}

std::optional<double> limiter_scale(double peak, double ceiling_dbfs) {
    peak += 1e-20;
    const double limit = std::pow(10.0, ceiling_dbfs / 20.0);
    // Written as a negation so that a NaN peak also yields no scale. With a ceiling of -20 dB the
    // limit is 0.1, and a peak of 0.5 gives a scale of 0.2.
    if (!(peak > limit)) return std::nullopt;
    return limit / peak;
}

NdArray<double> peak_limit(NdArray<double> y, double ceiling_dbfs) {
    double peak = 0.0;
    // maximum keeps a NaN once it has seen one, so a signal containing NaN comes back unscaled.
    for (const double v : y.values()) peak = maximum(peak, std::abs(v));
    const std::optional<double> scale = limiter_scale(peak, ceiling_dbfs);
    if (!scale) return y;
    for (double& v : y.values()) v = v * *scale;
    return y;
}

NdArray<double> omni_score(SpectrumView X, double sr, std::int64_t nfft) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    std::vector<std::size_t> bins;
    std::vector<bool> low;
    for (std::size_t k = 0; k < F; ++k) {
        const double f = static_cast<double>(k) * sr / static_cast<double>(nfft);
        // The bands do not overlap, so one flag per kept bin tells them apart. At 48 kHz and 1024
        // points they are bins 3 to 8 and 26 to 85.
        const bool in_lo = 120.0 < f && f < 400.0, in_mid = 1200.0 < f && f < 4000.0;
        if (!in_lo && !in_mid) continue;
        bins.push_back(k);
        low.push_back(in_lo);
    }
    // Each bin's power summed over the frames, per channel in frame order; the bands then take
    // the bins in ascending order.
    std::vector<double> frame_sums(bins.size() * M, 0.0);
    // Here b is a position in `bins`, not a spectrum bin. Each position owns M neighbouring sums,
    // so bins swept at the same time never write to the same element.
    sweep_bins(bins, {X}, [&](std::size_t b) {
        double* power = &frame_sums[b * M];
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t m = 0; m < M; ++m) {
                const double magnitude = std::abs(X(bins[b], t, m));
                power[m] += magnitude * magnitude;
            }
    });
    std::vector<double> lo(M, 0.0), mid(M, 0.0);
    std::size_t n_lo = 0, n_mid = 0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        (low[b] ? n_lo : n_mid) += 1;
        for (std::size_t m = 0; m < M; ++m) (low[b] ? lo : mid)[m] += frame_sums[b * M + m] / static_cast<double>(T);
    }
    std::vector<double> tilt(M);
    // Minus infinity lets the first tilt replace it. A NaN tilt, as from an empty band, sticks in
    // top and makes every score NaN.
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t m = 0; m < M; ++m) {
        // An empty band has a NaN mean, as an empty mean has.
        const double a = lo[m] / static_cast<double>(n_lo), b = mid[m] / static_cast<double>(n_mid);
        tilt[m] = 10.0 * std::log10(a + 1e-20) - 10.0 * std::log10(b + 1e-20);
        top = maximum(top, tilt[m]);
    }
    // Tilts of 3 and -5 dB become 0 and -8.
    for (double& v : tilt) v = v - top;
    return NdArray<double>::vector(std::move(tilt));
}

}  // namespace tarkel::ubf
