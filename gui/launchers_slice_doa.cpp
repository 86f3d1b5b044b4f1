// LaunchersSlice, this file's share: the DoA settings: the view settings each kit's live window is
// seeded with and stores back, and the analysis settings an offline pass renders with.
#include "gui/launchers_slice.h"

#include "doa/doa_capture_window.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/stack_trace.h"
#include "gui/model/doa_view_settings.h"
#include "gui/model/window_constants.h"
#include "gui/qt_predicates.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/doa_sphere_window.h"

#include <exception>

namespace tarkel::gui {

using foundation::Object;
using foundation::Value;

namespace {

// Each kit has its own entry under the shared prefix. The id "Pellow" would give the same key as
// pellow_key, so that id belongs to the Pellow functions alone.
std::string camera_key(const std::string& kit_id) { return std::string(DOA_VIEW_KEY) + "/" + kit_id; }
std::string pellow_key() { return std::string(DOA_VIEW_KEY) + "/Pellow"; }

constexpr const char* STORED_SOURCE = "the DoA window's last settings";

// Writes the whole set, or leaves the stored text alone and says why.
void store_set(QSettings& settings, const std::string& key, const Object& set, std::string_view failure) {
    try {
        // The text is built before setValue is entered, so a set that can't be turned into text
        // throws while the old entry is still untouched.
        settings.setValue(QString::fromStdString(key), QString::fromStdString(doa_view_text(set)));
    } catch (const std::exception& error) {
        foundation::write_err(std::string(failure) + foundation::describe_error(error) + "\n");
    }
}

}  // namespace

// Normalised on each read, so callers don't deal with the raw stored text; _stored_doa_settings
// relies on it when it dereferences its keys.
Object LaunchersSlice::_doa_view_cfg(const std::string& kit_id) const {
    return normalised_doa_view(_stored_doa_view(ctx_.settings, camera_key(kit_id)));
}

Object LaunchersSlice::_doa_view_settings(const std::string& kit_id) const { return _doa_view_cfg(kit_id); }

// Reads the current set, merges `values` into it and writes the whole back, so a caller may pass
// only what changed.
void LaunchersSlice::_store_doa_view_cfg(const std::string& kit_id, const Object& values) {
    store_set(ctx_.settings, camera_key(kit_id), merged_view_values(_doa_view_cfg(kit_id), values),
              "[doa-cam] couldn't save view settings: ");
}

Object LaunchersSlice::_pellow_doa_cfg() const {
    return normalised_pellow_doa(_stored_doa_view(ctx_.settings, pellow_key()));
}

void LaunchersSlice::_store_pellow_doa_cfg(const Object& values) {
    store_set(ctx_.settings, pellow_key(), merged_view_values(_pellow_doa_cfg(), values),
              "[doa] couldn't save the Pellow DoA settings: ");
}

// Returns the settings of the first visible window of the wanted kind that answers. One that fails
// is logged and the search goes on; an empty record tells the caller to use stored settings.
Object LaunchersSlice::_current_doa_settings(bool pellow) const {
    for (const auto& [path, window] : _doa_windows.items()) {
        // The Pellow sphere window, or a camera window: any other live DoA window.
        const auto* sphere = qobject_cast<const views::DoaWindow*>(window.data());
        const auto* camera = sphere ? nullptr : dynamic_cast<const doa::DoaCaptureWindow*>(window.data());
        // A window already gone gives a null pointer, both casts then give null, and the test ends
        // before isVisible is called.
        if ((!sphere && !camera) || !window->isVisible()) continue;
        if ((sphere != nullptr) != pellow) continue;
        try {
            Value reported = sphere ? sphere->current_doa_settings() : camera->current_doa_settings();
            if (!reported.is_object())
                throw Error("the window reported " + std::string(reported.kind_name()) + ", not a record");
            Object settings = std::move(reported.as_object());
            // A source reported by the window itself is dropped, so the name in the log and the
            // settings note is the one chosen here.
            settings.erase("_source");
            settings.set("_source", pellow ? "the open DoA window" : "the open DoA camera window");
            return settings;
        } catch (const std::exception& error) {
            foundation::write_err("[doa-post] couldn't read DoA settings: " + foundation::describe_error(error) + "\n");
        }
    }
    return {};
}

// Takes the first named kit that has stored settings. With {"a", none, "b"} and an entry only for
// "b", "b" is chosen; with no entry at all it stays "a", whose set then comes from the
// normalising.
Object LaunchersSlice::_stored_doa_settings(const std::vector<std::optional<std::string>>& kits) const {
    std::vector<std::string> names;
    for (const auto& kit : kits)
        if (kit && !kit->empty()) names.push_back(*kit);
    std::string chosen = names.empty() ? std::string() : names.front();
    for (const std::string& name : names) {
        if (ctx_.settings.contains(QString::fromStdString(camera_key(name)))) {
            chosen = name;
            break;
        }
    }
    const Object view = _doa_view_cfg(chosen);
    Object settings;
    // Only these four are carried over, so a trim or an input gain can come from an open window
    // alone.
    for (const char* key : {"n_speakers", "vad", "three_d", "hold_latency_s"}) settings.set(key, *view.find(key));
    settings.set("_source", STORED_SOURCE);
    return settings;
}

Object LaunchersSlice::_stored_pellow_doa_settings() const {
    Object settings = _pellow_doa_cfg();
    settings.set("_source", STORED_SOURCE);
    return settings;
}

std::pair<double, double> LaunchersSlice::_doa_trim_for_kit(const std::string& hw_id) {
    // The same trim serves the live camera window and, as its default, the offline pass.
    const Object profile = kits::kit_registry().doa_profile(hw_id);
    return doa_trim_from_viz(profile.find("doa_viz"));
}

std::optional<std::filesystem::path> LaunchersSlice::_find_calibration_file(
    const std::optional<std::string>& kit) const {
    // The view points into the caller's string and is good for this call only.
    return ctx_.deps.doa_take_video->find_calibration_file(kit ? std::optional<std::string_view>(*kit) : std::nullopt);
}

}  // namespace tarkel::gui
