/*
 * Tracks the minimum of a smoothed power per bin over a sliding window, and averages a vector
 * across its bins. The tracker smooths each frame, folds it into the running sub-window minimum,
 * and stores that minimum in a ring when the sub-window ends. The result is the least of the
 * running and the stored minima.
 */
#include "dod_calibrator/ubf/stream/min_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarkel::ubf {

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
}

// A window of 93 frames gives sub-windows of 93 / 4 = 23 frames.
MinTracker::MinTracker(std::size_t n, double win, double alpha, std::optional<std::span<const double>> init)
    : n_(n),
      sub_(std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0, std::trunc(win))) / U)),
      alpha_(alpha),
      acc_(n, 0.0),
      cur_(n, INF),
      result_(n, 0.0),
      mins_((U + 1) * n, 0.0) {
    reset(init);
}

// acc_ and old ring slots need no clearing, as the flag and the count keep them from being read.
void MinTracker::reset(std::optional<std::span<const double>> init) noexcept {
    have_acc_ = false;
    k_ = 0;
    std::fill(cur_.begin(), cur_.end(), INF);
    first_ = 0;
    count_ = 0;
    if (init) {
        std::copy_n(init->begin(), n_, mins_.begin());
        count_ = 1;
    }
}

std::span<const double> MinTracker::update(std::span<const double> P) {
    if (!have_acc_) {
        std::copy_n(P.begin(), n_, acc_.begin());
        have_acc_ = true;
    } else {
        for (std::size_t i = 0; i < n_; ++i) acc_[i] = alpha_ * acc_[i] + (1.0 - alpha_) * P[i];
    }
    for (std::size_t i = 0; i < n_; ++i) cur_[i] = std::min(cur_[i], acc_[i]);
    ++k_;
    if (k_ % static_cast<std::int64_t>(sub_) == 0) {
        // With a seed in slot 0, the first four sub-windows fill slots 1 to 4. The fourth raises
        // the count to 5, so first_ moves on and the seed drops out.
        const std::size_t slot = (first_ + count_) % (U + 1);
        std::copy_n(cur_.begin(), n_, mins_.begin() + static_cast<std::ptrdiff_t>(slot * n_));
        std::fill(cur_.begin(), cur_.end(), INF);
        if (++count_ > U) {
            first_ = (first_ + 1) % (U + 1);
            --count_;
        }
    }
    // Just after a sub-window ends cur_ is infinite, and the minimum just stored keeps the result
    // finite.
    std::copy(cur_.begin(), cur_.end(), result_.begin());
    for (std::size_t m = 0; m < count_; ++m) {
        const double* stored = mins_.data() + ((first_ + m) % (U + 1)) * n_;
        for (std::size_t i = 0; i < n_; ++i) result_[i] = std::min(result_[i], stored[i]);
    }
    return result_;
}

void _smooth1(std::span<const double> v, std::int64_t bins, std::span<double> r) noexcept {
    const std::size_t n = v.size();
    if (bins <= 1) {
        std::copy(v.begin(), v.end(), r.begin());
        return;
    }
    const auto width = static_cast<std::ptrdiff_t>(bins);
    const std::ptrdiff_t h = width / 2;
    // The divisor stays the same at the edges: three bins over a vector of ones give 2/3 in the
    // first bin.
    const double tap = 1.0 / static_cast<double>(bins);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) - h; j <= static_cast<std::ptrdiff_t>(i) + width - 1 - h;
             ++j)
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(n)) sum += v[static_cast<std::size_t>(j)] * tap;
        r[i] = sum;
    }
}

}  // namespace tarkel::ubf
