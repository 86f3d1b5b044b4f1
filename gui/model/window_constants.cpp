/*
 * Builds the two tables of default view settings on first use and hands out references to them,
 * and ties the header's no-channel constant to the kit ABI's at compile time.
 */
#include "gui/model/window_constants.h"

#include "plugin_hosts/plugin.h"

namespace tarkel::gui {

static_assert(ABI_CH_NONE == plugin_hosts::ABI_CHANNEL_INVALID, "the recorder skips the kit ABI's no-channel value");

const foundation::Object& doa_view_defaults() {
    // Initialised once even if several threads call first; later calls return the same object.
    static const foundation::Object table = [] {
        foundation::Object defaults;
        defaults.set("vad", true);
        defaults.set("n_speakers", 1);
        defaults.set("show_grid", false);
        defaults.set("three_d", true);
        defaults.set("hold_latency_s", 0.0);
        return defaults;
    }();
    return table;
}

const foundation::Object& pellow_doa_defaults() {
    static const foundation::Object table = [] {
        foundation::Object defaults;
        defaults.set("algorithm", "standard");
        defaults.set("three_d", false);
        return defaults;
    }();
    return table;
}

}  // namespace tarkel::gui
