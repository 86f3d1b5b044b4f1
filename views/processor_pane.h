#pragma once
#include "kits/tarkel_metrics.h"      // MetricsCell, ComparisonRow held by value
#include "polar/polar_records.h"      // PolarRequest held by value
#include "signal/audio_buffer.h"      // AudioBuffer in the signature of set_audio
#include "views/benchmarks_window.h"  // BenchmarksHeader held by value
#include "views/display_pane.h"       // base class
#include "views/waveform_plot.h"      // PANE_COLORS, the default colour

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PolarPatternWindow;
class QEvent;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tarkel::views {
class CascadingComboBox;
class ElidedLabel;
class NoWheelComboBox;
struct PolarServices;
namespace testing {
class ProcessorPaneProbe;
}

/// One row of a track pane's mode selector, as the main window lists the pane's sources.
struct PaneOption {
    /// The English mode label: the row's identity key, translated for display only.
    QString label;
    /// The English description; none gives the row no description at all, "" an empty one.
    std::optional<QString> description;
    /// The kit id the row runs on; none for External and raw-channel rows.
    std::optional<QString> hw_id;
    /// The plug-in interface the row belongs to, shown before the mode name when not empty.
    std::optional<QString> variant;
    /// Exists only on the development channel: the row carries the "DEV" chip.
    bool dev_only = false;
};

/// The rich-text tooltip of a track's Latency cell for `cell`: the total latency, then the input
/// buffering (one frame), the processing (one more frame) and the algorithmic latency, each in ms
/// and in samples, "N/A" for a part missing either. Translated under the context "ProcessorPane".
[[nodiscard]] QString latency_tooltip(const tarkel::kits::MetricsCell& cell);

}  // namespace tarkel::views

/// The track pane: one kit mode's processing of one recording or recorder slot inside its file
/// widget. A control row (mode selector, Settings button and summary, the Latency, CPU and RAM
/// cells, the benchmarks and polar-pattern buttons, the live-monitor toggle, Export, the display
/// gain and the remove button) over a stacked area showing the track's plot or a placeholder; a
/// hidden rate picker holds the pipeline rates on offer and the chosen one. The plot, the placeholder
/// and the display operations are DisplayPane's.
///
/// The pane holds no processing state: the main window fills and drives it and hears every user
/// request as a signal that carries the pane id. The value signals (source_changed, sr_changed,
/// gain_changed, monitor_toggled) follow their control on every change, programmatic ones
/// included, unless the control's signals are blocked; the pane's own fills and restores block
/// them, so a refill never reaches the main window.
///
/// Outside any namespace, so that tr() uses the context "ProcessorPane" in which its texts, the
/// mode labels and the mode descriptions are catalogued. GUI thread only.
class ProcessorPane : public tarkel::views::DisplayPane {
    Q_OBJECT
public:
    /// A pane whose plot draws in `color` ("#rrggbb"; plot::FigureError for another form) and
    /// whose rate picker offers `sample_rates_hz` (none or empty: 16000, 32000 and 48000 Hz), the
    /// last one current, built as a child of `parent` when one is given. Emits nothing.
    explicit ProcessorPane(std::string_view color = tarkel::views::PANE_COLORS[0],
                           const std::optional<std::vector<int>>& sample_rates_hz = std::nullopt,
                           QWidget* parent = nullptr);

    /// Hands out the next pane id from the one counter of track and echo-reference panes.
    [[nodiscard]] static int _take_next_id() { return ++_next_id; }

    // ---- what the main window and the file widget reach directly ----
    // Const on a const pane: a reader of the pane reads its controls and changes none of them.

    [[nodiscard]] const std::string& color() const { return color_; }
    [[nodiscard]] const tarkel::views::CascadingComboBox* option_combo() const { return option_combo_; }
    [[nodiscard]] tarkel::views::CascadingComboBox* option_combo() { return option_combo_; }
    [[nodiscard]] const tarkel::views::NoWheelComboBox* sr_combo() const { return sr_combo_; }
    [[nodiscard]] tarkel::views::NoWheelComboBox* sr_combo() { return sr_combo_; }
    [[nodiscard]] const QPushButton* monitor_btn() const { return monitor_btn_; }
    [[nodiscard]] QPushButton* monitor_btn() { return monitor_btn_; }
    [[nodiscard]] const QPushButton* remove_btn() const { return remove_btn_; }
    [[nodiscard]] QPushButton* remove_btn() { return remove_btn_; }

    // ---- what the pane shows ----

    /// Shows `mono` (one column, or two that the plot draws as two lanes; a zero-length buffer
    /// shows nothing) at `sample_rate` Hz, valid up to `valid_end` frames while a render fills
    /// (none: finished), drawn multiplied by `scale`, in the stored view mode and linked to the
    /// stored leader. Export is offered exactly for a finished result. None shows "(no algorithm
    /// selected)" while the mode is "(None)" or no mode is selected, else "(processing…)", with
    /// the plot cleared and Export off; `sample_rate`, `valid_end` and `scale` are then unused.
    void set_audio(const std::optional<tarkel::signal::AudioBuffer>& mono, int sample_rate,
                   std::optional<std::int64_t> valid_end = std::nullopt, double scale = 1.0);
    /// "(processing…)" while a render runs with nothing to show yet; Export stays as it is.
    void show_processing();
    /// "(waiting for recording…)" on a recorder slot's pane before its take has data; Export
    /// stays as it is.
    void show_waiting_for_recording();

    // ---- mode selector ----

    /// Replaces the rows by `options`, keeps the selected row where one with the same label and
    /// variant remains (with `keep_selection`, one with the same label), else selects row 0, and
    /// rebuilds the popup. Never emits source_changed; the selector's signals end unblocked.
    void set_options(const QList<tarkel::views::PaneOption>& options, bool keep_selection = true);
    /// Selects the first row with this label and variant (when a variant is given), else with this
    /// label, else the first row showing `label`; false when none matches, the selection kept.
    /// Not blocked: a change of row emits source_changed unless the caller blocks the selector.
    bool set_selected_source(const QString& label, const std::optional<QString>& variant = std::nullopt);
    /// The current row's English label; its text for a row without one; "" with no current row.
    [[nodiscard]] QString selected_source() const;
    /// The current row's kit id; none without a current row or for a row without a kit.
    [[nodiscard]] std::optional<QString> selected_hw_id() const;
    [[nodiscard]] std::optional<QString> selected_variant() const;

    // ---- rate, gain and control states ----

    /// Refills the rate picker with `rates_hz` and selects `selected_hz` (the first rate when it
    /// is not offered), enabled with two rates or more; untouched when rows and selection are the
    /// same already. Never emits sr_changed.
    void set_sample_rate_options(const std::vector<int>& rates_hz, int selected_hz);
    /// The pipeline rate in Hz: the current rate row's, 48000 without one or for an empty one.
    [[nodiscard]] int selected_sample_rate() const;
    /// The display and playback gain in whole dB, 0 being unity.
    [[nodiscard]] int selected_gain_db() const;
    /// Restores a gain (clamped to -999 .. 999) without emitting gain_changed.
    void set_gain_db(int gain_db);
    void set_gain_enabled(bool enabled);
    void set_source_enabled(bool enabled);
    void set_config_enabled(bool enabled);
    /// Shows or hides the Settings button and its summary together.
    void set_config_visible(bool visible);
    /// The one-line settings summary, elided to its room with the whole text in its tooltip.
    void set_settings_summary(const QString& text);

    // ---- cost cells and tool windows ----
    // At most one window of each kind per pane, the pane's child, so it goes with the pane. On
    // `finished` the pane forgets it and deletes it later; the next request builds a new one.

    /// Takes the track's benchmark rows (one per benchmarked platform, as kits::compare gives them)
    /// and their header: the Latency cell shows the configuration's latency, the CPU and RAM cells
    /// the figures of `platform` (none, or an id no row carries: no data), the benchmarks button is
    /// enabled exactly when some row has a cell, and an open Benchmarks window gets the new data.
    void set_benchmarks(const std::vector<tarkel::kits::ComparisonRow>& rows,
                        const tarkel::views::BenchmarksHeader& header,
                        std::optional<std::string_view> platform = std::nullopt);
    /// Shows or hides the CPU and RAM cells and the benchmarks button, closing an open Benchmarks
    /// window when they go; the Latency cell always shows.
    void set_metrics_shown(bool benchmarks);
    /// Takes the track's polar request (none: the measurement index knows nothing of the kit).
    /// The polar button shows when `shown` and a request is held, and can be pressed when the
    /// request's entry runs; an open Polar Pattern window gets a request that runs and is closed
    /// otherwise, whatever `shown` says.
    void set_polar(std::optional<tarkel::polar::PolarRequest> request, bool shown);
    /// What the track's Polar Pattern window runs its requests with; a pane without them opens no
    /// window.
    void set_polar_services(std::shared_ptr<const tarkel::views::PolarServices> services);

    /// One empty cost cell: rich text, "color: #444; font-size: 9pt;".
    [[nodiscard]] static QLabel* _make_metric_label();
    /// The Latency, CPU and RAM cells' translated captions around their values, and their tooltips.
    void _apply_metric_labels();
    /// Shows or raises the track's Benchmarks window, building it with the rows last given when
    /// none is open.
    void open_benchmarks_window();
    /// Forgets the finished Benchmarks window and deletes it later; `result` is ignored.
    void _on_benchmarks_window_closed(int result = 0);
    /// The polar button's tooltip, from the pane's polar request.
    void _apply_polar_tooltip();
    /// Shows or raises the track's Polar Pattern window for the pane's polar request; nothing
    /// without a request that runs.
    void open_polar_window();
    /// Forgets the finished Polar Pattern window and deletes it later; `result` is ignored.
    void _on_polar_window_closed(int result = 0);

    /// Applies every text of the control row in the present language: captions, tooltips and
    /// status tips, the cost cells, and the mode rows from their English keys.
    void _retranslate_ui();

signals:
    /// The mode selector's current row changed; the key is selected_source() after the change.
    void source_changed(int pane_id, const QString& source_key);
    /// The rate picker's current row changed; the row's rate in Hz, 0 for a row without one.
    void sr_changed(int pane_id, int rate_hz);
    void remove_requested(int pane_id);
    void export_requested(int pane_id);
    void config_requested(int pane_id);
    void gain_changed(int pane_id, int gain_db);
    void monitor_toggled(int pane_id, bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class tarkel::views::testing::ProcessorPaneProbe;

    // The last pane id handed out; never decremented, so a removed pane's id is never reused.
    static inline int _next_id = 0;

    // Shows the placeholder with `text`, the plot cleared.
    void show_placeholder_text(const QString& text);

    std::string color_;
    QLabel* algo_label_;
    tarkel::views::CascadingComboBox* option_combo_;
    QPushButton* config_btn_;
    tarkel::views::ElidedLabel* settings_label_;
    tarkel::views::NoWheelComboBox* sr_combo_;                // never shown: the track settings dialog presents it
    std::optional<tarkel::kits::MetricsCell> latency_cell_;   // the configuration's latency
    std::optional<tarkel::kits::MetricsCell> platform_cell_;  // the chosen benchmark platform's
    QLabel* latency_label_;
    QLabel* cpu_label_;
    QLabel* ram_label_;
    QLabel* stand_in_label_;  // beside CPU and RAM while the chosen platform's figures are the stand-in's
    bool metrics_shown_ = true;
    bool platform_stand_in_ = false;
    QString platform_note_;  // the chosen platform's Note, the stand-in mark's tooltip
    QPushButton* benchmarks_btn_;
    std::vector<tarkel::kits::ComparisonRow> bench_rows_;  // for the Benchmarks window
    tarkel::views::BenchmarksHeader bench_header_;
    QPointer<BenchmarksWindow> benchmarks_window_;  // null for none and once it is destroyed
    QPushButton* polar_btn_;
    std::optional<tarkel::polar::PolarRequest> polar_request_;
    std::shared_ptr<const tarkel::views::PolarServices> polar_services_;
    QPointer<PolarPatternWindow> polar_window_;  // null for none and once it is destroyed
    QPushButton* monitor_btn_;
    QPushButton* export_btn_;
    QLabel* gain_label_;
    QSpinBox* gain_spin_;
    QPushButton* remove_btn_;
};
