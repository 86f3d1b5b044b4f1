#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "foundation/json_value.h"

#include <cstdint>
#include <optional>
#include <vector>

// A measured device calibration as the enhancer stores it: what one run learned about a device
// (beam weights, noise floor, dereverberation filters, equaliser, steering, gate thresholds and
// static gain) so that a later run of the same device, offline or real-time, applies it instead of
// estimating it again. The record holds what it is given; conversion to the stored types belongs
// to the file form. Thread: a plain value.
namespace tarkel::ubf {

struct CalFile {
    std::optional<NdArray<cd>> w{};       ///< (F, M) beam weights; none in a record that only equalises
    std::optional<NdArray<double>> nb{};  ///< (F) beam-domain noise PSD
    std::vector<std::int64_t> channels{};  ///< the caller's channel numbers the record was made for, in its order
    std::int64_t ref = 0;                ///< the reference channel, a position in `channels`
    std::int64_t nfft = 1024;
    std::int64_t hop = 512;
    std::int64_t sr = 48000;
    std::optional<NdArray<cd>> g_wpe{};  ///< (F, wpe_taps·M, M) dereverberation filters, applied whenever present
    std::int64_t wpe_taps = 10;
    std::int64_t wpe_delay = 3;
    std::optional<NdArray<double>> eq{};        ///< (F) output equaliser
    std::optional<NdArray<cd>> d{};             ///< (F, M) steering toward the talker
    std::optional<NdArray<double>> kappa{};     ///< (F) blocked-channel power to beam noise power
    std::optional<NdArray<double>> gate_thr{};  ///< gate thresholds in dB, one per gate band
    std::optional<double> gain_db{};            ///< static output gain
    std::optional<NdArray<cd>> phi_prior{};     ///< never set by the offline pipeline
    foundation::Object meta{};                  ///< notes about the run, in key order

    /// True when the record holds no beam weights: it only equalises, and fixes no channel set.
    [[nodiscard]] bool is_eq_only() const noexcept { return !w.has_value(); }
};

}  // namespace tarkel::ubf
