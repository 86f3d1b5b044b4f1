#include "polar/drive.h"

#include "kits/drive_loop.h"
#include "kits/processing_sources.h"

#include <memory>
#include <utility>

namespace tarkel::polar {

Drive _default_drive(kits::KitInterfacePtr iface, const std::vector<int>& cols, int out_sr, kits::ParamConfig config) {
    const std::optional<kits::ParamConfig> baked = iface ? iface->baked_config() : std::nullopt;
    auto factory = std::make_shared<const kits::SourceFactory>(
        kits::_bundled_plugin_factory(std::move(iface), cols, 0, baked, out_sr));
    auto track_config = std::make_shared<const std::optional<kits::ParamConfig>>(std::move(config));
    return [factory, track_config, out_sr](signal::AudioView audio) {
        // The rate the loop returns is out_sr itself: the factory announces no rate of its own.
        return kits::drive_factory(audio, out_sr, *factory, *track_config).output.as_matrix();
    };
}

}  // namespace tarkel::polar
