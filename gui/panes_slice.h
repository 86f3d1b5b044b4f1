#pragma once
#include "gui/model/render_key.h"        // ConfigSignature returned by _config_signature
#include "gui/model/window_constants.h"  // PaneId
#include "gui/track_settings_store.h"    // _plugin_pane_cfg
#include "kits/processing_sources.h"     // SourceFactory wrapped by _wrap_plugin_factory

#include <QtCore/QCoreApplication>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class EchoReferencePane;
class FileWidget;
class ProcessorPane;

namespace tarkel::audio {
class LiveMicMonitor;
class LiveMonitor;
}  // namespace tarkel::audio

namespace tarkel::gui {

class WindowContext;

/// Track pane configuration: source lists, kit id and rate of each pane, metrics, the live monitor,
/// the settings dialog, export and removal. The lowest slice: it needs no other.
///
/// Kits are those of the process-wide kit registry (kits::kit_registry()). Nothing here raises for
/// a pane id, a file key or a label it does not know; an error of the kit registry or of a factory
/// builder reaches the caller unchanged.
class PanesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    explicit PanesSlice(WindowContext& ctx);
    ~PanesSlice();
    PanesSlice(const PanesSlice&) = delete;
    PanesSlice& operator=(const PanesSlice&) = delete;

    // ---- lookups (walk the file widgets in display order; no index is kept) ----

    /// The track pane with this id and the file widget holding it, or (null, null). An
    /// echo-reference pane is never found here.
    [[nodiscard]] std::pair<ProcessorPane*, FileWidget*> _find_proc(PaneId proc_id) const;
    /// The first file widget showing this file key, or null.
    [[nodiscard]] FileWidget* _file_widget_for(std::string_view file_path) const;
    /// The id of the first track pane of the first widget holding any; none without track panes.
    [[nodiscard]] std::optional<PaneId> _get_leader_proc_id() const;
    /// The echo-reference pane with this id and its widget, or (null, null): also for a track
    /// pane's id.
    [[nodiscard]] std::pair<EchoReferencePane*, FileWidget*> _find_echo_ref_pane(PaneId proc_id) const;

    // ---- kit id of a pane ----

    /// None for "External" or an empty selection; the selection itself when it is a kit id; inside
    /// a family the pane's row kit id, else the family's representative.
    [[nodiscard]] std::optional<std::string> _pane_hw_id(const ProcessorPane& pp, const FileWidget& fw) const;
    /// None for none and "External"; a kit id itself; else the first member of the family in
    /// kit-table order, none for a label that names no family.
    [[nodiscard]] std::optional<std::string> _representative_hw_id(std::optional<std::string_view> family_or_kit) const;
    /// The kit id paired with a kit drop-down label in the registry's hardware options; none for
    /// "External", a family label and any unknown text.
    [[nodiscard]] static std::optional<std::string> _hardware_id_from_label(std::string_view label);

    // ---- pipeline rate ----

    /// The rate a pane's output runs at: the pane's choice while the kit offers it, else the
    /// highest rate the kit offers at or below the input, else the input rate.
    [[nodiscard]] int _pane_output_sr(std::optional<std::string_view> hw_id, double input_sr,
                                      const ProcessorPane* pp = nullptr) const;
    /// Whether any kit of the family (or the kit) can run on input at `input_sr`; none, "" and
    /// "External" always can.
    [[nodiscard]] bool _family_supports_input_sr(std::optional<std::string_view> family_or_kit, double input_sr) const;

    // ---- per-track plug-in settings ----

    /// A factory whose sources get the pane's entry for (kit id, mode) as it stands when each is
    /// made; empty for an empty `fac`.
    [[nodiscard]] kits::SourceFactory _wrap_plugin_factory(kits::SourceFactory fac, PaneId proc_id, std::string kit_id,
                                                           std::string mode) const;
    /// Forgets every entry of the pane.
    void _drop_plugin_pane_cfg(PaneId proc_id);
    /// The configuration part of the pane's render key for (kit id, algo key): the entry's sorted
    /// (name, value) pairs; null when the kit has no configurable interface or the entry is missing
    /// or empty.
    [[nodiscard]] std::shared_ptr<const ConfigSignature> _config_signature(PaneId proc_id,
                                                                           std::optional<std::string_view> kit_id,
                                                                           std::string_view algo_key) const;

    // ---- source list ----

    /// A variant row's key is its label after the first " · "; any other row's key is its label.
    [[nodiscard]] static std::string _algo_key_of(std::string_view lbl, const std::optional<std::string>& variant);
    /// Rebuilds the pane's rates, its rows in `_proc_options` and its Source drop-down, and its
    /// Settings button. Emits no source or rate change; nothing for an unknown pane.
    void _rebuild_source_list_for_proc(PaneId proc_id);
    /// Whether some row of the pane has a factory.
    [[nodiscard]] bool _pane_has_mode(PaneId proc_id) const;

    // ---- time axes ----

    /// Links every displayed pane of every widget to the leader's plot: the first track pane, else
    /// the first displayed pane; the leader itself is unlinked. Hidden panes are left alone.
    void _update_x_links();

    /// The live-monitor output; render workers feed it directly, so they hold it too.
    std::shared_ptr<audio::LiveMonitor> live_monitor;
    /// The pane monitored live, NO_PANE for none; read by render workers on their threads.
    std::shared_ptr<std::atomic<PaneId>> _monitor_proc_id;
    /// The running live microphone monitor, if any.
    std::unique_ptr<audio::LiveMicMonitor> _mic_monitor;
    /// Per (pane, kit id, mode): the parameters that track runs with. Wrapped factories hold it too.
    std::shared_ptr<TrackSettingsStore> _plugin_pane_cfg = std::make_shared<TrackSettingsStore>();

private:
    WindowContext& ctx_;
};

}  // namespace tarkel::gui
