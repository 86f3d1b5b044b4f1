// PanesSlice, this file's share: what a track pane shows of its configuration: the benchmark rows
// of every platform with the toolbar's platform, the settings summary and the polar-pattern
// request, all recomputed on every refresh from the pane, the kit registry, the track's stored
// values and the benchmark tables.
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/track_texts.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_metrics.h"
#include "polar/polar_index.h"
#include "views/benchmarks_window.h"
#include "views/eq_param_button.h"
#include "views/processor_pane.h"

#include <QtWidgets/QComboBox>

namespace tarkel::gui {
namespace {

// The result points into the string held by text, so text must outlive every use of it. The
// callers here pass named locals or parameters, not temporaries.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The pane's stored values for (kit id, mode), or none.
kits::ParamConfig stored_values(const TrackSettingsStore& store, PaneId proc_id,
                                const std::optional<std::string>& hw_id, std::string_view mode) {
    // A pane with no kit is looked up under an empty kit id. A missing entry becomes a
    // default-constructed configuration, so callers get a value either way.
    const TrackSettingsStore::Entry entry = store.find(proc_id, hw_id.value_or(""), mode);
    return entry ? *entry : kits::ParamConfig();
}

}  // namespace

// For callers that hold only the id; an id that matches no pane is ignored.
void PanesSlice::_refresh_metrics(PaneId proc_id) {
    if (ProcessorPane* pp = find_pane(proc_id).first) refresh_metrics(*pp);
}

void PanesSlice::refresh_metrics(ProcessorPane& pp) {
    const int rate = pp.selected_sample_rate();
    const std::string mode = pp.selected_source().toStdString();
    std::optional<std::string> hw_id;
    // The kit id depends on the block as well as the pane, so the block holding this very pane is
    // found by address. If none holds it, hw_id stays empty: labels and summary are then worked
    // out without a kit, and the polar request comes back empty.
    for (FileWidget* fw : blocks()) {
        const std::vector<ProcessorPane*> panes = fw->processor_panes({});
        if (std::ranges::find(panes, &pp) == panes.end()) continue;
        hw_id = _pane_hw_id(pp, *fw);
        break;
    }
    const std::optional<std::string> group = kit_group(hw_id);

    // The window's own tables when it was given some, else the process-wide ones.
    std::optional<kits::TrackMetrics> own;
    // Built anew on each refresh when the window has its own tables. It lives at function level
    // because metrics below may refer to it until compare has run.
    if (ctx_.deps.benchmarks) own.emplace(*ctx_.deps.benchmarks, kits::verbose_metrics_switch());
    const kits::TrackMetrics& metrics = own ? *own : kits::TrackMetrics::instance();
    const kits::BenchmarkData& benchmarks =
        ctx_.deps.benchmarks ? *ctx_.deps.benchmarks : kits::BenchmarkData::instance();
    // With tables that list no platform the pane's metrics are switched off; the rows are still
    // computed and handed over below.
    pp.set_metrics_shown(!benchmarks.chipsets().empty());
    const std::vector<kits::ComparisonRow> rows =
        metrics.compare(view_of(group), mode, _pane_param_labels(pp, hw_id, mode), rate);

    const std::string summary = _settings_summary(pp, hw_id);
    pp.set_settings_summary(QString::fromStdString(summary));
    const std::optional<std::string> platform = _selected_chipset();
    pp.set_benchmarks(rows, views::BenchmarksHeader{group, mode, QString::fromStdString(summary)}, view_of(platform));
    // The two values are independent: with an index loaded in a run from the source tree, a pane
    // without a kit gets an empty request while the button still applies.
    pp.set_polar(_polar_request(pp, hw_id, mode), _polar_button_applies());
}

void PanesSlice::_refresh_all_metrics() {
    for (FileWidget* fw : blocks())
        for (ProcessorPane* pane : fw->processor_panes({})) refresh_metrics(*pane);
}

// Empty when the window has no combo or nothing is selected in it (index -1).
std::optional<std::string> PanesSlice::_selected_chipset() const {
    const QComboBox* combo = ctx_.ui.chipset_combo;
    if (!combo || combo->currentIndex() < 0) return std::nullopt;
    return combo->currentData().toString().toStdString();
}

// The index argument is ignored because _selected_chipset reads the combo itself. With nothing
// selected the handler returns before the setting is written, so the stored choice survives an
// emptied combo.
void PanesSlice::_on_chipset_changed(int) {
    const std::optional<std::string> platform = _selected_chipset();
    if (!platform) return;
    // The raw id, never the friendly label the item shows.
    ctx_.settings.setValue("chipset", QString::fromStdString(*platform));
    _refresh_all_metrics();
}

// ---- settings summary and parameter labels ----

std::string PanesSlice::_settings_summary(const ProcessorPane& pp, const std::optional<std::string>& hw_id) const {
    const std::string mode = pp.selected_source().toStdString();
    const kits::KitInterfacePtr iface = kits::kit_registry().config_iface_for_kit(view_of(hw_id), mode);
    // The words are translated here and passed in, with {rate} still an unfilled placeholder.
    const SummaryWords words{.sample_rate = tr("Sample Rate: {rate}").toStdString(),
                             .bands_on = tr("EQ: On").toStdString(),
                             .bands_off = tr("EQ: Off").toStdString(),
                             .eq = EqParamButton::summary_words()};
    return settings_summary(pp.selected_sample_rate(), iface.get(),
                            stored_values(*_plugin_pane_cfg, pp.proc_id(), hw_id, mode),
                            kit_has_doa_camera(view_of(hw_id)), words);
}

// Takes the interface and stored values the same way as _settings_summary, so the benchmark rows
// and the summary describe one configuration.
kits::ParamMap PanesSlice::_pane_param_labels(const ProcessorPane& pp, const std::optional<std::string>& hw_id,
                                              std::string_view mode) const {
    const kits::KitInterfacePtr iface = kits::kit_registry().config_iface_for_kit(view_of(hw_id), mode);
    return param_labels(iface.get(), stored_values(*_plugin_pane_cfg, pp.proc_id(), hw_id, mode));
}

// ---- polar-pattern request ----

bool PanesSlice::_polar_button_applies() const {
    if (!_polar_index) return false;
    // A run from the source tree always shows it; an installed build on the development channel only.
    return !ctx_.deps.installed_build || ctx_._is_dev_channel;
}

std::optional<polar::PolarRequest> PanesSlice::_polar_request(const ProcessorPane& pp,
                                                              const std::optional<std::string>& hw_id,
                                                              std::string_view source) const {
    // A missing kit, source, index, record, interface or index entry ends in an empty request, not
    // in an error.
    if (!hw_id || hw_id->empty() || source.empty() || !_polar_index) return std::nullopt;
    const kits::HardwareRecordPtr record = kits::kit_registry().hardware_record(*hw_id);
    if (!record || record->config.empty()) return std::nullopt;

    std::string group;
    kits::KitInterfacePtr iface;
    std::string title;
    // A plugin record brings its own interface, whose category gives the group; otherwise the
    // group comes from the kit id and the interface is picked by source among the bundled ones.
    // Group "A", version "1.2" and source "S" give the title "A (1.2) | S", or "A | S" without a
    // version.
    if (record->plugin) {
        iface = record->plugin;
        group = std::string(foundation::strip_unicode(iface->category()));
        const std::string version = record->plugin_version.value_or("");
        title = version.empty() ? group + " | " + std::string(source)
                                : group + " (" + version + ") | " + std::string(source);
    } else {
        group = kit_group(hw_id).value_or("");
        if (record->bundled_ifaces) iface = record->bundled_ifaces->find(source);
        title = group + " | " + std::string(source);
    }
    if (group.empty() || !iface) return std::nullopt;
    std::optional<polar::PolarEntry> entry = _polar_index->entry_for(group, source);
    if (!entry) return std::nullopt;

    // An entry that exists but is empty counts as none here and yields the interface's defaults,
    // unlike stored_values, which hands the empty configuration on.
    const TrackSettingsStore::Entry stored = _plugin_pane_cfg->find(pp.proc_id(), *hw_id, source);
    kits::ParamConfig config = stored && !stored->empty() ? *stored : kits::param_defaults(*iface);
    // A selected rate of 0 stands for no choice: with 0 selected and an interface at 16000, the
    // request carries 16000.
    const int rate = pp.selected_sample_rate() != 0 ? pp.selected_sample_rate() : iface->sample_rate();
    // Initializers run in order, so iface is copied, not moved, because the wav_channels call
    // after it still needs it. The group may be moved now that the index lookup is done.
    return polar::PolarRequest{.tarkel = std::move(group),
                               .mode = std::string(source),
                               .iface = iface,
                               .cols = iface->wav_channels(),
                               .config = std::move(config),
                               .out_sr = rate,
                               .entry = std::move(*entry),
                               .title = std::move(title)};
}

}  // namespace tarkel::gui
