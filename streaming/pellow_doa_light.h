#pragma once
#include "streaming/pellow_estimator.h"  // PellowEstimator's base, PellowInstance held

#include <memory>
#include <optional>

namespace tarkel::streaming {

/// The Light estimator: the kit module's planar three-channel block over W, X and Y in a private
/// instance. It post-processes every readout: the block's voice activity, clamped, passes a
/// smoothstep gate (0.6 to 0.8) into an envelope that rises at once and releases with 0.35 s; the
/// azimuth's unit vector is averaged with a 0.3 s time constant and read as the direction of that
/// average (a change of side crosses over in about 0.21 s). Both coefficients take each block's own
/// length, so the result follows elapsed time however the audio is cut.
///
/// Creation throws AlgoInputError when asked for three-D mode (before anything is opened),
/// plugin_hosts' PluginError when the module cannot be had, PellowDoaError
/// "vmblock_tarkels_doa_light_create failed (<s>)" after freeing the record, and the host's error
/// for a missing export or a trap.
class PellowDoaLightStream final : public PellowEstimator {
public:
    explicit PellowDoaLightStream(bool three_d_mode = false,
                                  const doa::ModuleOpener& open_module = doa::OrbeckDoaEngine::shipped_module());
    /// Closes the estimator; nothing it raises leaves.
    ~PellowDoaLightStream() override;
    PellowDoaLightStream(const PellowDoaLightStream&) = delete;
    PellowDoaLightStream& operator=(const PellowDoaLightStream&) = delete;

    /// `z` is accepted and never looked at. Errors as PellowEstimator::chunk,
    /// "PellowDoaLightStream is closed" once closed.
    PellowDoaReading chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y,
                           signal::AudioView z = {}) override;
    /// Frees the block's record (the block has no destroy), then the buffers and the result area.
    void close() override;
    /// The last block's gated voice activity, before the envelope's release: the intensity fades
    /// over a third of a second after the talker stops, which suits a dot on screen, while the gated
    /// value ends with the block's voice activity. 0 before any block.
    [[nodiscard]] double presence(const PellowDoaReading& last) const override;

private:
    std::unique_ptr<detail::PellowInstance> instance_;
    double env_ = 0.0;
    double gated_ = 0.0;
    std::optional<double> az_x_, az_y_;
};

}  // namespace tarkel::streaming
