#pragma once
#include "foundation/json_value.h"
#include "kits/kit_registry.h"
#include "kits/tests/kit_registry_fakes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Test kits registered on the process-wide kit registry as a runtime plug-in build, for the
// window tests that need kits of their own.
namespace tarkel::gui::testing {

/// A visible, writable, statically applied "float" parameter.
inline kits::KitParam float_param(std::string name, double def) {
    kits::KitParam p;
    p.name = std::move(name);
    p.applied = "static";
    p.visible = true;
    p.writable = true;
    p.kind = "float";
    p.default_value = def;
    return p;
}

/// A plug-in build of one fake interface per mode name, all at `rate` Hz only, on both capture
/// paths, each with the outputs `outputs` and the parameter "gain" (default 1.5), then as `adjust`
/// changes it; registered on the process-wide registry for the build's life.
class PluginBuild {
public:
    PluginBuild(std::string group, std::vector<std::string> modes, std::string version, int rate = 48000,
                int channels = 2, std::vector<std::string> outputs = {"Out"},
                const std::function<void(kits::testing::FakeIface&)>& adjust = {}) {
        std::vector<kits::KitInterfacePtr> ifaces;
        for (const std::string& mode : modes) {
            auto iface = kits::testing::fake(group, mode, version);
            iface->sample_rate_ = rate;
            iface->n_inputs_ = channels;
            iface->wav_channels_.clear();
            iface->quonn_channels_.clear();
            iface->audiodev_channels_.clear();
            for (int c = 0; c < channels; ++c) {
                iface->wav_channels_.push_back(c);
                iface->quonn_channels_.push_back(c);
                iface->audiodev_channels_.push_back(c);
            }
            iface->params_ = std::vector<kits::KitParam>{float_param("gain", 1.5)};
            iface->output_names_ = outputs;
            iface->quonn_supported_ = true;
            iface->audiodev_supported_ = true;
            if (adjust) adjust(*iface);
            ifaces.push_back(iface);
        }
        for (const foundation::Value& entry : kits::kit_registry().register_plugin_kit(ifaces))
            kit_ids.push_back(entry.get("label")->as_text());
        family = group + " (" + version + ")";
        version_ = std::move(version);
    }
    ~PluginBuild() { unload(); }
    PluginBuild(const PluginBuild&) = delete;
    PluginBuild& operator=(const PluginBuild&) = delete;
    void unload() {
        if (loaded_) (void)kits::kit_registry().unregister_plugin_kit(version_);
        loaded_ = false;
    }

    std::vector<std::string> kit_ids;
    std::string family;

private:
    std::string version_;
    bool loaded_ = true;
};

}  // namespace tarkel::gui::testing
