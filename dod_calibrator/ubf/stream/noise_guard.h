#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's noise guard: per bin, the beam weights in force are moved part of the
// way toward the reference capsule alone, along a direction that passes nothing from the look
// direction, by the real step that minimises the output power of a noise covariance learnt in
// speech pauses, clipped to [0, noise_guard_max]. One scalar per bin along one fixed direction:
// no matrix is inverted. The guarded weights serve this frame only.
namespace tarkel::ubf {

class NoiseGuard {
public:
    NoiseGuard(std::size_t F, std::size_t M, std::size_t ref, std::int64_t hop, double sr);
    /// No covariance yet; the smoothing weight from noise_guard_tc_s. Allocates nothing.
    void reset(const UBFConfig& cfg) noexcept;
    /// The conjugated weights for this frame: `wc` itself while noise_guard is off, else the
    /// guarded ones (held here until the next call). `w` and `wc` are F × M, `X` the frame's
    /// spectra, `d` the steering matrix when the stream has one (else the reference's entry is 1),
    /// `last_pause` whether the previous frame was a pause.
    [[nodiscard]] std::span<const cd> run(std::span<const cd> X, std::span<const cd> w, std::span<const cd> wc,
                                          std::optional<std::span<const cd>> d, bool last_pause,
                                          const UBFConfig& cfg) noexcept;

    /// The pause covariance, F × M × M; none until the guard first runs.
    [[nodiscard]] std::optional<std::span<const cd>> phi() const noexcept {
        return have_phi_ ? std::optional<std::span<const cd>>(phi_) : std::nullopt;
    }
    /// The step of each bin in the last guarded frame.
    [[nodiscard]] std::span<const double> step() const noexcept { return step_; }

private:
    std::size_t F_, M_, ref_;
    std::int64_t hop_;
    double sr_, ng_a_ = 0.0;
    std::vector<cd> phi_, wc_, D_;
    std::vector<double> step_;
    bool have_phi_ = false;
};

}  // namespace tarkel::ubf
