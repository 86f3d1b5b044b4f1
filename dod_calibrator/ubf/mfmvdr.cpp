/*
 * Filters each frequency bin of a beam across neighbouring frames, keeping what correlates with
 * the current frame as speech does and suppressing the rest. mf_mvdr checks its arguments and may
 * hand its input back, then gathers speech and noise statistics per bin, solves the bins in one
 * batch, and only then filters. FrameStack serves the frame window to both statistics and
 * filtering, and _stack writes the same view out as an array. The output needs its own array
 * because filtering a frame reads its unfiltered neighbours.
 */
#include "dod_calibrator/ubf/mfmvdr.h"

#include "dod_calibrator/ubf/linalg.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"

#include <cmath>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

// Fewer frames in either span make no statistics.
constexpr std::size_t MIN_SPAN_FRAMES = 16;

// The lookahead doubles as the slot of the current frame, so it must index one of the L slots.
void require_window(std::int64_t L, std::int64_t lookahead) {
    if (L < 1 || lookahead < 0 || lookahead >= L)
        throw UbfError("multi-frame filter needs 0 <= lookahead < L, got L " + std::to_string(L) + " and lookahead " +
                       std::to_string(lookahead));
}

std::vector<std::size_t> frame_list(std::span<const std::int64_t> frames, std::size_t T, const char* what) {
    std::vector<std::size_t> out;
    for (const std::int64_t t : frames) {
        // Negative numbers are caught before the cast. Order and duplicates survive, so a frame
        // listed twice counts twice in the averages.
        if (t < 0 || static_cast<std::size_t>(t) >= T)
            throw UbfError(std::string(what) + " frame " + std::to_string(t) + " is outside " +
                           (T ? "frames 0.." + std::to_string(T - 1) : std::string("no frames")));
        out.push_back(static_cast<std::size_t>(t));
    }
    return out;
}

// The speech frames whose power (mean over bins of |Y|²) lies strictly above the median of those
// powers.
std::vector<std::size_t> louder_half(const NdArray<cd>& Y, const std::vector<std::size_t>& frames) {
    const std::size_t F = Y.dim(0);
    std::vector<double> power(frames.size()), bins(F);
    for (std::size_t j = 0; j < frames.size(); ++j) {
        for (std::size_t f = 0; f < F; ++f) {
            const double magnitude = std::abs(Y(f, frames[j]));
            bins[f] = magnitude * magnitude;
        }
        power[j] = mean(bins);
    }
    // With a strict comparison, frames of equal power, such as silence throughout, keep nothing,
    // and mf_mvdr then returns its input.
    const double middle = median(power);
    std::vector<std::size_t> kept;
    for (std::size_t j = 0; j < frames.size(); ++j)
        if (power[j] > middle) kept.push_back(frames[j]);
    return kept;
}

// Slot k of frame t of the stack: frame t + lookahead - k of Y, zero outside the take. mf_mvdr
// reads the stack through this rather than holding F·T·L values.
class FrameStack {
public:
    FrameStack(const NdArray<cd>& Y, std::size_t lookahead) : Y_(Y), lookahead_(lookahead) {}
    cd operator()(std::size_t f, std::size_t t, std::size_t k) const {
        const std::size_t ahead = t + lookahead_;
        // Comparing before subtracting avoids unsigned wrap-around. With 100 frames and lookahead
        // 2, slot 3 of frame 0 and slot 0 of frame 99 (index 101) both read zero.
        if (ahead < k || ahead - k >= Y_.dim(1)) return 0.0;
        return Y_(f, ahead - k);
    }

private:
    const NdArray<cd>& Y_;
    std::size_t lookahead_;
};

}  // namespace

NdArray<cd> _stack(const NdArray<cd>& Y, std::int64_t L, std::int64_t lookahead) {
    require_beam(Y);
    require_window(L, lookahead);
    const std::size_t F = Y.dim(0), T = Y.dim(1), slots = static_cast<std::size_t>(L);
    const FrameStack stack(Y, static_cast<std::size_t>(lookahead));
    NdArray<cd> S(Shape{F, T, slots});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t k = 0; k < slots; ++k) S(f, t, k) = stack(f, t, k);
    return S;
}

NdArray<cd> mf_mvdr(NdArray<cd> Y, std::span<const std::int64_t> speech_frames,
                    std::span<const std::int64_t> noise_frames, std::int64_t L, std::int64_t lookahead,
                    double diag_load, double min_gain_db) {
    require_beam(Y);
    require_window(L, lookahead);
    const std::size_t F = Y.dim(0), T = Y.dim(1), slots = static_cast<std::size_t>(L),
                      cur = static_cast<std::size_t>(lookahead);
    const std::vector<std::size_t> si = frame_list(speech_frames, T, "speech");
    const std::vector<std::size_t> ni = frame_list(noise_frames, T, "noise");
    // The frame numbers are already checked here, so one out of range throws even when the spans
    // are too short to filter.
    if (si.size() < MIN_SPAN_FRAMES || ni.size() < MIN_SPAN_FRAMES) return Y;
    const std::vector<std::size_t> loud = louder_half(Y, si);
    if (loud.empty()) return Y;

    const FrameStack S(Y, cur);
    NdArray<cd> gamma(Shape{F, slots}), Rn(Shape{F, slots, slots});
    for (std::size_t f = 0; f < F; ++f) {
        // Only the cur column of the speech covariance enters γ.
        std::vector<cd> column(slots, 0.0);
        for (const std::size_t t : loud)
            for (std::size_t i = 0; i < slots; ++i) column[i] += S(f, t, i) * std::conj(S(f, t, cur));
        const double n_loud = static_cast<double>(loud.size());
        const cd rs_cur = column[cur] / n_loud;
        // Dividing by the current frame's power puts γ[cur] at about 1. The small term yields
        // zeros rather than 0/0 for a bin that is silent in the loud frames.
        for (std::size_t i = 0; i < slots; ++i) gamma(f, i) = (column[i] / n_loud) / (rs_cur + 1e-20);

        // Each window reaches past its own frame: with L 5 and lookahead 2, noise frame 40 brings
        // in frames 38 to 42, listed or not.
        for (const std::size_t t : ni)
            for (std::size_t i = 0; i < slots; ++i)
                for (std::size_t j = 0; j < slots; ++j) Rn(f, i, j) += S(f, t, i) * std::conj(S(f, t, j));
        double trace = 0.0;
        for (std::size_t i = 0; i < slots; ++i) {
            for (std::size_t j = 0; j < slots; ++j) Rn(f, i, j) /= static_cast<double>(ni.size());
            trace += Rn(f, i, i).real();
        }
        // The load follows the bin's mean noise power: L 5, trace 10 and diag_load 0.01 add 0.02.
        // The 1e-20 keeps an all-zero noise bin solvable.
        const double load = diag_load * (trace / static_cast<double>(slots)) + 1e-20;
        for (std::size_t i = 0; i < slots; ++i) Rn(f, i, i) += load;
    }
    const NdArray<cd> Rinv_g = solve(Rn, gamma);

    // The default of -12 sets the limit at 10^1.2, about 15.8.
    const double limit = std::pow(10.0, -min_gain_db / 10.0);
    NdArray<cd> out(Y.shape());
    std::vector<cd> w(slots);
    for (std::size_t f = 0; f < F; ++f) {
        cd den = 0.0;
        for (std::size_t i = 0; i < slots; ++i) den += std::conj(gamma(f, i)) * Rinv_g(f, i);
        double ng = 0.0;
        for (std::size_t i = 0; i < slots; ++i) {
            // This scaling brings Σ conj(w_i)·γ_i to about 1 unless γ is zero, so speech that
            // follows the current frame passes at unit gain.
            w[i] = Rinv_g(f, i) / (den + 1e-20);
            ng += std::norm(w[i]);
        }
        const bool bad = ng > limit;
        for (std::size_t t = 0; t < T; ++t) {
            if (bad) {
                out(f, t) = Y(f, t);
                continue;
            }
            cd sum = 0.0;
            for (std::size_t i = 0; i < slots; ++i) sum += std::conj(w[i]) * S(f, t, i);
            out(f, t) = sum;
        }
    }
    return out;
}

}  // namespace tarkel::ubf
