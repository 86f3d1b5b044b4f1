#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "foundation/json_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The streaming enhancer's speech floor and band gate: the floor lifts the gains towards a level in
// speech hops; the gate compares each band's beam-to-reference ratio, smoothed asymmetrically,
// with the calibration's thresholds, and opens by votes with a hangover (hard) or by a logistic of
// the mean margin with a held peak (soft), then glides in dB. Every array is sized at construction.
namespace tarkel::ubf {

struct SpeechGateSetup {
    /// Bin ranges [first, end) of the bands, geometric from 300 to 4000 Hz, lower edge included.
    std::vector<std::pair<std::size_t, std::size_t>> _gate_masks;
    std::vector<double> edges;  ///< the band edges in Hz, one more than the bands
    double _a_up = 0.0, _a_dn = 0.0;
    std::int64_t _gate_hang = 1, _gate_att = 1;
    double _gate_floor = 0.0, _gg_up = 0.0, _gg_dn = 0.0;
    double _sp_up = 0.0, _sp_dn = 0.0;
};
/// Throws UbfError "gate band 0 (300.0–352.7 Hz) holds no bin at nfft 256 / 48000 Hz" when the
/// calibration has gate thresholds and a band has no bin.
[[nodiscard]] SpeechGateSetup speech_gate_setup(const UBFConfig& cfg, std::int64_t nfft, std::int64_t hop, double sr,
                                                bool thresholds);

class SpeechGate {
public:
    explicit SpeechGate(SpeechGateSetup setup);
    /// The gate state back to closed, and the speech floor as the configuration and the
    /// calibration's "speech_floor_db" note give it (`M` channels).
    void reset(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M);
    void run(HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band,
             std::optional<std::span<const double>> gate_thr, const UBFConfig& cfg) noexcept;

    [[nodiscard]] const SpeechGateSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] std::optional<double> speech_floor_db() const noexcept { return speech_floor_db_; }

private:
    SpeechGateSetup setup_;
    std::optional<double> speech_floor_db_;
    std::vector<double> acc_, r_;
    bool have_acc_ = false;
    std::int64_t hold_ = 0;
    double peak_ = 0.0, gg_db_ = 0.0, sp_p_ = 0.0;
    std::vector<double> ring_;
    std::size_t ring_first_ = 0;
};

}  // namespace tarkel::ubf
