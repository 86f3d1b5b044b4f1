#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "foundation/index_workers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's live nulls and steering: per bin, a noise covariance fed by speech pauses
// and by bins the front indicator puts behind the array, and a speech covariance fed by loud hops
// and frontal bins. Every `live_nulls_every` active hops the steering follows the dominant direction
// of speech minus noise (where it passes the dominance and sign tests, blended and held near the
// calibration), the blocking matrix is rebuilt, and loaded MVDR weights from the noise covariance
// are blended in. The beam stages read the running weights, steering and blocking matrix from the
// next hop on. Every array, the refresh workspace included, is sized at construction.
namespace tarkel::ubf {

/// The set-up (construction only).
struct LiveNullsSetup {
    double _ln_a = 0.0;                   ///< noise covariance smoothing
    bool _ls = false;                     ///< steering refresh on
    double _ls_a = 0.0;                   ///< speech covariance smoothing
    std::size_t _ref = 0;                 ///< the reference capsule
    std::vector<std::size_t> _sign_caps;  ///< capsules whose sign against the calibration must hold
};
/// With the front signature's "grads" whose "lobe" reaches live_steer_sign_min as sign capsules.
/// Throws UbfError "live_nulls_every must be a positive whole number of hops (it is 0)", for a sign
/// capsule outside the channels, and for a "phi_prior" of another shape than F × M × M.
[[nodiscard]] LiveNullsSetup live_nulls_setup(const UBFConfig& cfg, const CalFile& cal, std::size_t F, std::size_t M,
                                              std::int64_t hop, double sr);
/// The refusal of live_nulls_every for a configuration changed after construction.
void check_live_nulls(const UBFConfig& cfg);

class LiveNulls {
public:
    /// `w_cal` and `d_cal` the calibration's weights and steering (F × M each, M at least 2);
    /// `phi_prior` its noise covariance prior (F × M × M), if any. `workers`, if any, share out the
    /// bins of a refresh (the result is the same on any number of threads); they must outlive this.
    LiveNulls(LiveNullsSetup setup, std::size_t F, std::size_t M, std::vector<cd> w_cal, std::vector<cd> d_cal,
              std::optional<std::vector<cd>> phi_prior, std::int64_t hop, double sr,
              foundation::IndexWorkers* workers = nullptr);

    /// The calibration's weights, steering and blocking matrix back; empty statistics.
    void reset() noexcept;
    /// One hop after the front mask: the covariances, and on a refresh hop steering and weights.
    void run(const HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
             const UBFConfig& cfg) noexcept;

    [[nodiscard]] const LiveNullsSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] std::span<const cd> w() const noexcept { return w_; }
    [[nodiscard]] std::span<const cd> wc() const noexcept { return wc_; }
    [[nodiscard]] std::span<const cd> d() const noexcept { return d_; }
    [[nodiscard]] std::span<const cd> B() const noexcept { return B_; }
    [[nodiscard]] std::span<const cd> Bc() const noexcept { return Bc_; }
    /// F × M × M noise and speech covariances.
    [[nodiscard]] std::span<const cd> noise_covariance() const noexcept { return phi_; }
    [[nodiscard]] std::span<const cd> speech_covariance() const noexcept { return rx_; }
    [[nodiscard]] std::span<const double> noise_seconds() const noexcept { return phi_s_; }
    [[nodiscard]] std::span<const double> speech_seconds() const noexcept { return rx_s_; }
    [[nodiscard]] std::int64_t hops() const noexcept { return ln_k_; }
    /// Whether the next run() refreshes steering and weights, if it runs (live_nulls_every above 0).
    [[nodiscard]] bool refresh_due(const UBFConfig& cfg) const noexcept {
        return (ln_k_ + 1) % cfg.live_nulls_every == 0;
    }

private:
    /// Neighbouring bins a worker refreshes in one go.
    static constexpr std::size_t REFRESH_RUN = 32;
    void refresh(const UBFConfig& cfg) noexcept;
    void refresh_bin(std::size_t f) noexcept;
    /// Whether the bin's steering or weights changed.
    bool steer_bin(std::size_t f) noexcept;
    bool weigh_bin(std::size_t f) noexcept;
    void rebuild_blocking() noexcept;

    LiveNullsSetup setup_;
    std::size_t F_, M_;
    double hop_s_;
    std::vector<cd> w_cal_, d_cal_;
    std::optional<std::vector<cd>> phi_prior_;
    std::vector<cd> w_, wc_, d_, B_, Bc_;
    std::vector<cd> phi_, rx_;
    std::vector<double> phi_s_, rx_s_;
    std::int64_t ln_k_ = 0;
    std::vector<cd> P_, v_, rv_, wn_;  // each bin's workspace: M × M, M, M and M values
    foundation::IndexWorkers* workers_;
    const UBFConfig* refresh_cfg_ = nullptr;  // the refreshing hop's configuration
};

}  // namespace tarkel::ubf
