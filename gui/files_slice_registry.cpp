// The track registry's kit drop-down: which families it lists and which a recorder slot may pick.
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"

#include <algorithm>
#include <string>

namespace tarkel::gui {

QStringList FilesSlice::_hw_labels_for() const {
    QStringList labels;
    for (const std::string& family : kits::kit_registry().hardware_families())
        if (_kit_visible_in_ui(family)) labels.append(QString::fromStdString(family));
    return labels;
}

bool FilesSlice::_kit_visible_in_ui(std::string_view family) const {
    if (std::ranges::find(_ALWAYS_HIDDEN_KITS, family) != _ALWAYS_HIDDEN_KITS.end()) return false;
    if (ctx_._is_dev_channel) return true;
    const kits::KitRegistry& registry = kits::kit_registry();
    if (registry.family_show_stable(family)) return true;
    // A plug-in the user loaded shows on every channel.
    const std::vector<std::string> plugins = registry.plugin_kit_labels();
    return std::ranges::find(plugins, family) != plugins.end();
}

std::vector<bool> FilesSlice::_recorder_hw_enabled(const QStringList& labels, const LoadedFile* lf) const {
    const kits::KitRegistry& registry = kits::kit_registry();
    const bool audiodev = ctx_._slot_live_audiodev(lf);
    const bool has_take = lf && lf->audio().frames() > 0;
    const int rate = has_take ? lf->sample_rate() : ctx_._input_device_rate;
    const int width = has_take ? static_cast<int>(lf->audio().channels()) : ctx_._input_device_channels;
    std::vector<bool> enabled;
    enabled.reserve(static_cast<std::size_t>(labels.size()));
    for (const QString& text : labels) {
        const std::string label = text.toStdString();
        if (label == kits::EXTERNAL) {
            enabled.push_back(audiodev);
            continue;
        }
        const bool routed = audiodev ? registry.family_supports_audiodev(label) : registry.family_supports_quonn(label);
        enabled.push_back(routed && panes_._family_supports_input_sr(label, rate) &&
                          _family_fits_input_channels(label, width));
    }
    return enabled;
}

bool FilesSlice::_family_fits_input_channels(std::optional<std::string_view> family_or_kit, int n_ch) const {
    if (!family_or_kit || family_or_kit->empty() || *family_or_kit == kits::EXTERNAL) return true;
    const std::optional<std::string> kit = panes_._representative_hw_id(family_or_kit);
    if (!kit) return true;
    const auto required = kits::kit_registry().hardware_requirements(*kit);
    // A missing, empty or zero requirement counts as 0.
    return !required || n_ch >= required->first;
}

}  // namespace tarkel::gui
