#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "foundation/json_value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The streaming enhancer's output level: the level anchor (how far the live floor lies above the
// calibration's, and how loud the talker is against the calibration talker) and the live
// automatic gain, which follows the talker's level in active frontal hops and ramps the output
// from the previous hop's gain to the new one sample by sample.
namespace tarkel::ubf {

/// One hop of the live gain, for a caller that watches it. "t" is the input time in seconds when
/// the hop ran (the end of the block being processed), so it alone depends on the block split.
struct AgcRecord {
    double t;      ///< seconds of input received
    double snr;    ///< speech-band beam power over the floor, dB
    double front;  ///< speech-band front mask, 1.0 without one
    double pw;     ///< level of the hop before the gain, dB
    double agc;    ///< the gain in dB before this hop's update
};
using AgcSink = std::function<void(const AgcRecord&)>;

class LiveGain {
public:
    /// `gain_db` the calibration's static gain, if any.
    LiveGain(std::int64_t hop, double sr, std::optional<double> gain_db);

    /// The start gain and level state: with live_agc and a stored "talker_level_db", the gain
    /// that brings the calibration talker to agc_target_dbfs (within ±20 dB), else the static
    /// gain. Throws UbfError for a stored level that is no number.
    void reset(const UBFConfig& cfg, const foundation::Object& meta);

    /// The level offset of the live floor over the calibration's in the speech band, 0 to 30 dB:
    /// unchanged once the talker has been heard or without a stored "speech_band_db".
    [[nodiscard]] double level_anchor(std::span<const double> nb, std::span<const double> nb_cal,
                                      std::span<const std::size_t> speech_band) const noexcept;

    /// The level anchor's update from a loud frontal hop (with level_free).
    void anchor(const HopContext& hop, std::span<const double> nb, std::span<const std::size_t> speech_band) noexcept;

    /// The live gain over the hop's samples `y` (with live_agc and the output gain on); `sink`
    /// receives the hop's record.
    void apply(std::span<double> y, const HopContext& hop, std::span<const double> nb,
               std::span<const std::size_t> speech_band, const UBFConfig& cfg, double t, const AgcSink* sink) noexcept;

    [[nodiscard]] double agc_db() const noexcept { return agc_db_; }
    [[nodiscard]] double agc_prev() const noexcept { return agc_prev_; }
    [[nodiscard]] double lvl_off() const noexcept { return lvl_off_; }
    [[nodiscard]] double lvl_a() const noexcept { return lvl_a_; }

private:
    std::int64_t hop_;
    double sr_;
    double lvl_a_;
    double agc_db0_;
    double agc_db_ = 0.0, agc_speech_s_ = 0.0, agc_prev_ = 1.0, lvl_off_ = 0.0;
    std::optional<double> agc_lvl_, lvl_sp_, lvl_ref_;
};

}  // namespace tarkel::ubf
