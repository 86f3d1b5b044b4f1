#pragma once
#include "streaming/pellow_estimator.h"  // PellowEstimator's base, PellowInstance held

#include <memory>

namespace tarkel::streaming {

/// The Standard estimator: the kit module's four-channel block over W, X, Y and Z in a private
/// instance, with gain control and denoising off, and the bridge's direction computation on.
///
///     PellowDoaStream stream(/*three_d_mode=*/true);
///     PellowDoaReading r = stream.chunk(w, x, y, z);   // every 480 samples, say
///
/// Creation throws plugin_hosts' PluginError when the module cannot be had ("vmblock_tarkels.vmp2
/// not found" unchanged), PellowDoaError "vmblock_rnnoise_heavy_4ch_brastle_create failed (<s>)"
/// after destroying and freeing the record, and the host's error for a missing export or a trap.
class PellowDoaStream final : public PellowEstimator {
public:
    explicit PellowDoaStream(bool three_d_mode = true,
                             const doa::ModuleOpener& open_module = doa::OrbeckDoaEngine::shipped_module());
    /// Closes the stream; nothing it raises leaves.
    ~PellowDoaStream() override;
    PellowDoaStream(const PellowDoaStream&) = delete;
    PellowDoaStream& operator=(const PellowDoaStream&) = delete;

    /// With three-D mode off the elevation reads exactly 0.0; the intensity is clamped to [0, 1]
    /// (a NaN passes). Errors as PellowEstimator::chunk, "PellowDoaStream is closed" once closed.
    PellowDoaReading chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y, signal::AudioView z) override;
    /// Destroys the block, frees its record, then the buffers and the result area.
    void close() override;

    [[nodiscard]] bool three_d_mode() const { return three_d_mode_; }

private:
    std::unique_ptr<detail::PellowInstance> instance_;
    bool three_d_mode_ = true;
};

}  // namespace tarkel::streaming
