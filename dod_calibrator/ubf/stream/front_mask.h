#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "foundation/json_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's front mask and front gate. The calibration's front signature names an
// omni capsule and the gradient capsules with the sign at which each faces the talker; the in-phase
// product of the omni with every gradient capsule tells, per bin, whether the sound arrives on the
// talker's side. The raw indicator (a logistic of the least frontal capsule's cue) is published for
// the stages that want evidence of front speech; smoothed and held above a floor it becomes a
// per-bin gain, and the power-weighted share of loud speech-band power arriving from behind drives
// an automatic depth and one broadband front gate. Every array is sized at construction.
namespace tarkel::ubf {

/// The front block and its coefficients (construction only).
struct FrontMaskSetup {
    std::size_t omni = 0;                      ///< input column of the omni capsule
    std::vector<std::size_t> grads;            ///< input columns of the kept gradient capsules
    std::vector<double> sign;                  ///< their orientation towards the talker
    double _fm_floor = 0.0;                    ///< the mask's floor at full depth
    double _fm_a = 0.0, _fm_au = 0.0;          ///< smoothing, and smoothing of a rising mask in loud bins
    std::vector<std::size_t> _fm_hi, _fm_mid;  ///< bins above 6000 Hz; bins strictly within 1000–4000 Hz
    double _fm_auto_up = 0.0, _fm_auto_dn = 0.0;
    double _fg_up = 0.0, _fg_dn = 0.0;
    double _fm_bg_a = 0.0;
};

/// The front block, or none unless stream_front_mask is on, the calibration's notes hold a non-empty
/// "front" signature naming at least one gradient capsule, and front_mask_floor_db is set. Capsules
/// whose "lobe" reaches front_mask_min_lobe take part (all of them when none does). Throws UbfError
/// for a signature without "omni", "grads" or "sign", a "lobe" or "grads" longer than "sign" allows,
/// an entry that is no number, a column outside 0..M-1, or a framing without a 1000–4000 Hz bin.
[[nodiscard]] std::optional<FrontMaskSetup> front_mask_setup(const UBFConfig& cfg, const foundation::Object& meta,
                                                             std::size_t M, std::int64_t nfft, std::int64_t hop,
                                                             double sr);

class FrontMask {
public:
    FrontMask(FrontMaskSetup setup, std::size_t F);

    /// No indicator, no smoothed mask, depth 0, the gate open and no background value.
    void reset() noexcept;
    /// One hop: the raw indicator, the mask, the automatic depth, the front gate and the background
    /// value; the gate and (with front_mask_output) the mask multiply hop.Gtot.
    void run(HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
             const UBFConfig& cfg) noexcept;

    [[nodiscard]] const FrontMaskSetup& setup() const noexcept { return setup_; }
    /// The newest hop's raw indicator, F values in (0, 1); empty until the first hop after reset.
    [[nodiscard]] std::span<const double> raw() const noexcept {
        return have_raw_ ? std::span<const double>(raw_) : std::span<const double>{};
    }
    /// The smoothed mask before the floor; empty until the first hop after reset.
    [[nodiscard]] std::span<const double> acc() const noexcept {
        return have_raw_ ? std::span<const double>(acc_) : std::span<const double>{};
    }
    /// The last hop's mask gain, before the front gate.
    [[nodiscard]] std::span<const double> mask() const noexcept { return mm_; }
    [[nodiscard]] double fm_auto() const noexcept { return fm_auto_; }
    [[nodiscard]] double fg() const noexcept { return fg_; }
    [[nodiscard]] std::optional<double> fm_bg() const noexcept { return fm_bg_; }

private:
    /// The back share of the loud speech-band bins, or none with fewer than 5 of them.
    [[nodiscard]] std::optional<double> back_share(const HopContext& hop, std::span<const double> nb,
                                                   std::span<const std::size_t> speech_band,
                                                   const UBFConfig& cfg) const noexcept;

    FrontMaskSetup setup_;
    std::vector<double> raw_, acc_, mm_;
    bool have_raw_ = false;
    double fm_auto_ = 0.0, fg_ = 0.0;
    std::optional<double> fm_bg_;
};

}  // namespace tarkel::ubf
