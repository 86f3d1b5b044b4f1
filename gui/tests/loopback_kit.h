#pragma once
#include "kits/kit_registry.h"
#include "kits/tests/kit_registry_fakes.h"

#include <QtCore/QString>

namespace tarkel::gui::testing {

/// A plug-in family of one eight-input kit whose input 6 is the host loopback (read from WAV
/// column 6), registered while it lives.
class LoopbackKit {
public:
    LoopbackKit() {
        auto iface = kits::testing::fake("Echo Desk", "Cancel", "echo-1.0");
        iface->n_inputs_ = 8;
        iface->sample_rate_ = 48000;
        iface->wav_channels_ = {0, 1, 2, 3, 4, 5, 6, 7};
        iface->quonn_channels_ = {0, 1, 2, 3, 4, 5, 6, 7};
        iface->audiodev_channels_ = {0, 1, 2, 3, 4, 5, 6, 7};
        const int none = kits::CHANNEL_NONE;
        iface->loopback_channels_ = {none, none, none, none, none, none, 0, none};
        iface->n_loopback_ = 1;
        iface->quonn_supported_ = true;
        iface->audiodev_supported_ = true;
        (void)kits::kit_registry().register_plugin_kit({iface});
    }
    ~LoopbackKit() { (void)kits::kit_registry().unregister_plugin_kit("echo-1.0"); }
    LoopbackKit(const LoopbackKit&) = delete;
    LoopbackKit& operator=(const LoopbackKit&) = delete;

    const QString family = "Echo Desk (echo-1.0)";
};

}  // namespace tarkel::gui::testing
