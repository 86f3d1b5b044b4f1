#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The two small causal routines the streaming enhancer runs once per frame: minimum statistics
// over a window of frames, held as a few sub-window minima instead of a frame history, and the
// zero-padded moving average across the bins of one frame's vector. Neither allocates after
// construction; both run on the stream's thread.
namespace tarkel::ubf {

/// Causal minimum statistics over n values: each update smooths its power spectrum recursively
/// across frames (acc = alpha·acc + (1 - alpha)·P, the first frame taken as it is) and returns the
/// minimum of acc over roughly the last `win` frames, kept as U completed sub-window minima of
/// sub = max(1, trunc(win) / U) frames plus the one in progress. An optional seed (a calibration's
/// floor) takes part in the minimum from the first frame and drops out when the U-th sub-window
/// completes. No bias factor: the caller applies its own.
class MinTracker {
public:
    static constexpr std::size_t U = 4;

    MinTracker(std::size_t n, double win, double alpha, std::optional<std::span<const double>> init = std::nullopt);

    /// Back to the state of a new tracker of the same size, window and weight, with this seed.
    /// Allocates nothing.
    void reset(std::optional<std::span<const double>> init = std::nullopt) noexcept;

    /// Advances one frame with P (n values) and returns the floor estimate, valid until the next
    /// update. Allocates nothing.
    std::span<const double> update(std::span<const double> P);

    [[nodiscard]] std::size_t sub() const noexcept { return sub_; }
    [[nodiscard]] double alpha() const noexcept { return alpha_; }
    [[nodiscard]] std::int64_t frames() const noexcept { return k_; }

private:
    std::size_t n_;
    std::size_t sub_;
    double alpha_;
    bool have_acc_ = false;
    std::int64_t k_ = 0;
    std::vector<double> acc_, cur_, result_;
    // The stored minima as a ring of U + 1 slots (the seed counts as one while it lasts), oldest at
    // `first_`.
    std::vector<double> mins_;
    std::size_t first_ = 0, count_ = 0;
};

/// The moving average of `bins` values across v, zero-padded: r[i] = Σ v[j] / bins over
/// j = i - bins/2 .. i + bins - 1 - bins/2, v[j] = 0 outside, so the outer bins come out lower than
/// their neighbours. For bins <= 1, r = v. `bins` is the caller's to keep at most v's length.
/// `r` and `v` hold the same count and must not overlap.
void _smooth1(std::span<const double> v, std::int64_t bins, std::span<double> r) noexcept;

}  // namespace tarkel::ubf
