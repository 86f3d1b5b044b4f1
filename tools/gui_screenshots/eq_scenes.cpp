#include "calibration/eq_design.h"
#include "kits/tests/kit_registry_fakes.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/eq_dialog.h"
#include "views/tests/qt_test_support.h"
#include "views/track_settings_dialog.h"

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::tools {
namespace {

using calibration::Eq;
using calibration::Stage;
using kits::KitParam;

// A bass shelf, a presence cut and a low-pass (its gain box disabled), under a -2 dB master.
Eq three_stages() {
    std::vector<Stage> stages = calibration::DEFAULT_STAGES();
    stages[0] = Stage("lowshelf", 120.0, 4.5, 0.7);
    stages[1] = Stage("peaking", 2500.0, -6.0, 1.4);
    stages[2] = Stage("lowpass", 12000.0, 0.0, 0.707);
    return Eq(std::move(stages), 3, -2.0);
}

// The widget shown at its own size once its layout and paint have settled.
QImage shown(QWidget& widget) {
    widget.adjustSize();
    widget.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return widget.grab().toImage();
}

// The editor as it opens, the master gain's field holding the keyboard focus with its caret after
// the text, where it covers no character (at the start it hides the minus of a negative gain).
Picture editor(std::optional<Eq> eq, int rate) {
    EqDialog dialog(std::move(eq), rate);
    dialog.adjustSize();
    dialog.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    if (auto* field = dialog.master_spin()->findChild<QLineEdit*>()) field->end(false);
    views::testing::pump_for(std::chrono::milliseconds(20));
    return grabbed(dialog);
}

KitParam param(std::string name, std::string kind, std::string applied, double lo, double hi, double def) {
    KitParam p;
    p.name = std::move(name);
    p.applied = std::move(applied);
    p.visible = true;
    p.writable = true;
    p.kind = std::move(kind);
    if (p.kind != "enum" && p.kind != "blob") {
        p.min = lo;
        p.max = hi;
    }
    if (p.kind != "blob") p.default_value = def;
    if (p.kind == "blob") p.blob_type = calibration::BLOB_TYPE_BIQUADS;
    return p;
}

KitParam choice(std::string name, std::string applied, std::vector<kits::KitParamOption> options) {
    KitParam p = param(std::move(name), "enum", std::move(applied), 0, 0, 0);
    p.options = std::move(options);
    return p;
}

std::shared_ptr<kits::testing::FakeIface> kit(std::string mode, std::string version, std::vector<KitParam> params) {
    auto iface = kits::testing::fake("Pellow", std::move(mode), std::move(version));
    iface->params_ = std::move(params);
    return iface;
}

QImage settings(kits::KitInterfacePtr iface, const kits::ParamConfig& config, views::PluginConfigOptions options) {
    PluginConfigDialog dialog(std::move(iface), config, nullptr, std::move(options));
    return shown(dialog);
}

// A built-in kit's fixed beam at 16 kHz of three rates: one row per editor kind in its group
// (creation, static, dynamic), a locked one greyed, the EQ button, the angle row last.
QImage kit_settings() {
    KitParam floor = param("Noise Floor", "float", "static", -120, 0, -90);
    floor.writable = false;
    const std::vector<KitParam> params = {
        choice("Denoiser", "dynamic", {{"Off", 0}, {"Soft", 1}, {"Hard", 2}}),
        choice("Mic Layout", "creation", {{"Linear", 0}, {"Triangle", 1}}),
        param("Gain", "float", "static", -24, 24, 0),
        param("Taps", "int", "static", 1, 512, 64),
        floor,
        param("Output EQ", "blob", "static", 0, 0, 0),
        param("Azimuth", "float", "static", 0, 359, 0),
    };
    const kits::ParamConfig config = {
        {"Denoiser", std::int64_t{1}}, {"Gain", 3.5}, {"Taps", std::int64_t{128}}, {"Output EQ", three_stages()}};
    return settings(kit("Fixed Beam", "1.4.0", params), config,
                    {.sample_rates = {48000, 32000, 16000},
                     .current_rate = 16000,
                     .angle_params = {{"Azimuth", QString::fromUtf8("Horizontal angle (\u00b0)"), 0, 359, 90}},
                     .show_version = false,
                     .mode_name = "Linear Fixed"});
}

// A plug-in on the development channel: the paste row above Azimuth, DEV labels on the hidden
// parameters, a kind without an editor, the one rate disabled.
QImage direction_settings() {
    KitParam debug_gain = param("Debug Gain", "float", "dynamic", 0, 4, 1);
    debug_gain.visible = false;
    KitParam debug_eq = param("Debug EQ", "blob", "dynamic", 0, 0, 0);
    debug_eq.visible = false;
    const std::vector<KitParam> params = {param("Azimuth", "float", "static", -180, 180, 0),
                                          param("Elevation", "float", "static", -90, 90, 0),
                                          param("Label", "text", "static", 0, 0, 0), debug_gain, debug_eq};
    return settings(kit("DoA Steer", "2.0.1", params), {{"Azimuth", 35.5}, {"Elevation", -12.0}},
                    {.sample_rates = {48000}, .dev_mode = true});
}

}  // namespace

std::vector<PictureScene> eq_scenes() {
    return {
        // The EQ editor at 48 kHz: three running stages (the low-pass's gain disabled), the rest
        // idle, the dashed stage curves under the total curve, ticks up to "20k".
        {"eq_editor", [] { return editor(three_stages(), 48000); }},
        // A track at 16 kHz with no EQ: flat, every row idle, ticks up to "5k", the top stages at 7840 Hz.
        {"eq_editor_16k_flat", [] { return editor(std::nullopt, 16000); }},
        // A built-in kit's track settings: rates, grouped editors, a locked one, the EQ button, an angle row.
        {"track_settings", kit_settings},
        // A plug-in's on the development channel: the paste row, DEV labels, "(unsupported)".
        {"track_settings_direction_dev", direction_settings},
        // An interface whose parameters are all hidden: the notice, no Restore Defaults.
        {"track_settings_empty",
         [] {
             KitParam hidden = param("Secret", "float", "static", 0, 1, 0);
             hidden.visible = false;
             return settings(kit("Pass-through", "1.0", {hidden}), {}, {});
         }},
        // A track without a kit interface: the sample rate alone.
        {"track_settings_no_kit",
         [] {
             return settings(nullptr, {}, {.sample_rates = {48000, 16000}});
         }},
    };
}

}  // namespace tarkel::tools
