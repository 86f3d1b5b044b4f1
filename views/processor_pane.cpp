/*
 * Builds one track's control row above its display stack and keeps both in step with the state its
 * owner pushes in. User actions mostly leave as signals carrying proc_id(), while the two tool
 * windows are opened and forgotten here. Benchmark rows and the polar request are stored, so a
 * window opened later starts from the latest data and one already open is updated in place. Mode
 * rows carry their English keys in item roles: selection is read from those keys and shown texts
 * are rebuilt from them, so the display language does not affect which mode is chosen.
 */
#include "views/processor_pane.h"

#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "views/benchmarks_window.h"
#include "views/cascading_combo_box.h"
#include "views/elided_label.h"
#include "views/monitor_glyph.h"
#include "views/polar_pattern_window.h"
#include "views/polar_services.h"
#include "views/quiet_fill.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"
#include "views/waveform_plot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QStringList>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

using tarkel::views::DescriptionKeyRole;
using tarkel::views::DescriptionRole;
using tarkel::views::DevOnlyRole;
using tarkel::views::HwIdRole;
using tarkel::views::MenuGroupRole;
using tarkel::views::QuietFill;
using tarkel::views::SourceKeyRole;
using tarkel::views::VariantKeyRole;

// Offered when the constructor gets no rates or an empty list. The order matters: the constructor
// selects the last entry, here 48000.
const std::vector<int> DEFAULT_RATES_HZ = {16000, 32000, 48000};
// What selected_sample_rate() reports when the picker has no row to read a rate from.
constexpr int FALLBACK_RATE_HZ = 48000;
constexpr int GAIN_LIMIT_DB = 999;

const QString MONITOR_QSS = QStringLiteral(
    "QPushButton { padding:0; font-weight:bold; }"
    "QPushButton:checked { background:#2e7d32; color:white; border:1px solid #1b5e20; }");

// The size is passed along because a string_view need not end in a null character.
QString text_of(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Converted once, at the first call; the returned reference stays valid because the string is
// static.
const QString& level_sep() {
    static const QString sep = text_of(tarkel::kits::GROUP_LEVEL_SEP);
    return sep;
}

// A mode label or description from a kit module, in the present language.
QString translated_key(const QString& english) {
    // The key is known only at run time, so it is looked up under the fixed context
    // "ProcessorPane". A key with no translation comes back unchanged, so the row then shows its
    // English text.
    return QCoreApplication::translate("ProcessorPane", english.toUtf8().constData());
}

// Only the label is translated; the variant is shown as given. Variant "V" with label "A" gives
// "V", the level separator, then the translated "A". An empty variant is shown like an absent one.
QString row_text(const QString& label, const std::optional<QString>& variant) {
    const QString shown = translated_key(label);
    return variant && !variant->isEmpty() ? *variant + level_sep() + shown : shown;
}

// Keeps "no value" apart from "empty text": an invalid QVariant becomes nullopt, while a stored
// empty string comes back as an empty string. variant_of() is the inverse, so a variant survives
// the trip through an item role and can be compared with ==.
std::optional<QString> optional_text(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

QVariant variant_of(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// Dividing by 1000.0 rather than 1000 keeps the fraction: 44100 is passed on as 44.1, not 44.
QString rate_text(int rate_hz) {
    return QString::fromStdString(tarkel::foundation::format_g(rate_hz / 1000.0)) + QStringLiteral(" kHz");
}

// Appends without clearing. The rate in Hz goes in as item data, which is what the readers use;
// the text is for display alone.
void fill_rates(QComboBox& picker, const std::vector<int>& rates_hz) {
    for (const int rate : rates_hz) picker.addItem(rate_text(rate), rate);
}

}  // namespace

namespace tarkel::views {

// Builds rich text, one line per stage, joined by line breaks. The total comes from the cell's own
// latency fields and is not summed from the lines above it, so it can be present when a stage is
// unavailable.
QString latency_tooltip(const kits::MetricsCell& cell) {
    // No widget owns this text, so the pane's context is given with every literal.
    const QString samples = QCoreApplication::translate("ProcessorPane", "{n} samples");
    // A figure is shown only when both the time and the sample count are known. With 160 samples
    // and a time, the line reads caption, formatted time, then "(160 samples)"; with either one
    // absent it shows the unavailable text.
    const auto part = [&](const QString& caption, std::optional<double> ms, std::optional<std::int64_t> count) {
        const QString value = ms && count ? text_of(kits::fmt_latency_ms(ms)) + QStringLiteral(" (") +
                                                foundation::fill(samples, {{"n", *count}}) + QStringLiteral(")")
                                          : text_of(kits::UNAVAILABLE);
        return caption + QStringLiteral(": ") + value;
    };
    return QStringList{
        QStringLiteral("<b>") + QCoreApplication::translate("ProcessorPane", "Total latency") + QStringLiteral("</b>"),
        part(QCoreApplication::translate("ProcessorPane", "Input buffering"), cell.buffering_ms,
             cell.frame_size_samples),
        part(QCoreApplication::translate("ProcessorPane", "Processing"), cell.processing_ms, cell.processing_samples),
        part(QCoreApplication::translate("ProcessorPane", "Algorithmic"), cell.algorithmic_ms,
             cell.algorithmic_latency_samples),
        part(QCoreApplication::translate("ProcessorPane", "Total"), cell.latency_ms, cell.latency_samples),
    }
        .join(QStringLiteral("<br>"));
}

}  // namespace tarkel::views

// _take_next_id() runs before the base class is constructed, so it must not depend on any state of
// this pane.
ProcessorPane::ProcessorPane(std::string_view color, const std::optional<std::vector<int>>& sample_rates_hz,
                             QWidget* parent)
    : DisplayPane(_take_next_id(), parent), color_(color) {
    using tarkel::views::CascadingComboBox;
    using tarkel::views::connect_guarded;
    using tarkel::views::ElidedLabel;
    using tarkel::views::NoWheelComboBox;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(2);

    // Each control gets its initial value before its signal is connected, so building a pane
    // reports nothing.
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    algo_label_ = new QLabel;
    row->addWidget(algo_label_);
    option_combo_ = new CascadingComboBox;
    option_combo_->set_size_to_widest(true);
    row->addWidget(option_combo_);
    connect(option_combo_, &QComboBox::currentIndexChanged, this,
            [this] { emit source_changed(proc_id(), selected_source()); });
    config_btn_ = new QPushButton;
    // An explicit hide() is needed: a child that was never hidden would appear together with the
    // pane. The same holds for the other controls hidden below.
    config_btn_->hide();
    row->addWidget(config_btn_);
    connect(config_btn_, &QPushButton::clicked, this, [this] { emit config_requested(proc_id()); });
    settings_label_ = new ElidedLabel;
    row->addWidget(settings_label_, 1);

    // This picker gets the pane as its parent directly because it is not added to the row. Though
    // hidden, it holds the track's rate: selected_sample_rate() reads it and sr_changed reports
    // from it.
    sr_combo_ = new NoWheelComboBox(this);
    sr_combo_->hide();
    fill_rates(*sr_combo_, sample_rates_hz && !sample_rates_hz->empty() ? *sample_rates_hz : DEFAULT_RATES_HZ);
    // Selects the last rate, which with the defaults is index 2, 48000 Hz. The list is never empty
    // here, so the index is valid.
    sr_combo_->setCurrentIndex(sr_combo_->count() - 1);
    connect(sr_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit sr_changed(proc_id(), sr_combo_->itemData(index).toInt()); });

    row->addStretch();
    // Walks the addresses of the members so that one loop both creates the labels and places them,
    // in the order latency, CPU, RAM. Their texts come later, from _retranslate_ui().
    for (QLabel** cell : {&latency_label_, &cpu_label_, &ram_label_}) {
        *cell = _make_metric_label();
        row->addWidget(*cell);
        row->addSpacing(6);
    }
    // Said on the row itself: the figures of the shipped tables look measured but are estimates.
    stand_in_label_ = new QLabel;
    stand_in_label_->setTextFormat(Qt::PlainText);
    stand_in_label_->setStyleSheet(QStringLiteral("color: #a05a00; font-size: 9pt; font-style: italic;"));
    stand_in_label_->hide();
    row->addWidget(stand_in_label_);
    row->addSpacing(6);
    benchmarks_btn_ = new QPushButton;
    row->addWidget(benchmarks_btn_);
    connect_guarded(benchmarks_btn_, &QPushButton::clicked, this, [this] { open_benchmarks_window(); });
    polar_btn_ = new QPushButton;
    polar_btn_->hide();
    row->addWidget(polar_btn_);
    connect_guarded(polar_btn_, &QPushButton::clicked, this, [this] { open_polar_window(); });
    row->addSpacing(10);

    monitor_btn_ = new QPushButton(tarkel::views::monitor_button_text());
    monitor_btn_->setFont(tarkel::views::monitor_button_font(monitor_btn_->font()));
    monitor_btn_->setCheckable(true);
    monitor_btn_->setFixedSize(22, 22);
    monitor_btn_->setStyleSheet(MONITOR_QSS);
    row->addWidget(monitor_btn_);
    // toggled fires on every change of the checked state, including one made by code through
    // setChecked(), whereas clicked would report only the user's presses.
    connect(monitor_btn_, &QPushButton::toggled, this, [this](bool on) { emit monitor_toggled(proc_id(), on); });
    export_btn_ = new QPushButton;
    // Nothing can be exported yet; set_audio() enables the button once a finished result arrives.
    export_btn_->setEnabled(false);
    row->addWidget(export_btn_);
    connect(export_btn_, &QPushButton::clicked, this, [this] { emit export_requested(proc_id()); });
    row->addSpacing(6);

    gain_label_ = new QLabel;
    row->addWidget(gain_label_);
    gain_spin_ = new QSpinBox;
    // The range must be set for cuts to be possible at all, since a QSpinBox starts out with 0 to
    // 99.
    gain_spin_->setRange(-GAIN_LIMIT_DB, GAIN_LIMIT_DB);
    gain_spin_->setSingleStep(1);
    gain_spin_->setValue(0);
    gain_spin_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    gain_spin_->setFixedWidth(64);
    gain_spin_->setAlignment(Qt::AlignRight);
    row->addWidget(gain_spin_);
    connect(gain_spin_, &QSpinBox::valueChanged, this, [this](int value) { emit gain_changed(proc_id(), value); });
    remove_btn_ = new QPushButton(QString::fromUtf8("\u00d7"));  // a glyph, the same in every language
    remove_btn_->setFixedSize(22, 22);
    row->addWidget(remove_btn_);
    connect(remove_btn_, &QPushButton::clicked, this, [this] { emit remove_requested(proc_id()); });

    // Must come after every control exists, because it writes to them without null checks. The
    // mode list is still empty, so its row loop does nothing, and the cost cells show their
    // no-data texts.
    _retranslate_ui();
    // Most controls were created without a parent. Adding the row to the pane's own layout makes
    // the pane their parent, and so their owner.
    outer->addLayout(row);

    _build_stack(*outer, color_, 150);
    placeholder()->setText(tr("(no algorithm selected)"));
    placeholder()->setStyleSheet(QStringLiteral("color: #666; font-style: italic; font-size: 18pt;"));
}

// The event goes on to the base class whatever its type, after the texts have been renewed.
// guarded() is the boundary around the work done inside this event handler.
void ProcessorPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) tarkel::views::guarded([this] { _retranslate_ui(); });
    QWidget::changeEvent(event);
}

// ---- texts ----

void ProcessorPane::_retranslate_ui() {
    algo_label_->setText(tr("Mode:"));
    config_btn_->setText(tr("Settings…"));
    benchmarks_btn_->setText(tr("CPU Benchmarks…"));
    benchmarks_btn_->setToolTip(tr("Compare this track's CPU and memory use on every benchmarked platform."));
    polar_btn_->setText(tr("Acoustic Measurements…"));
    // This tooltip depends on the stored polar request, so it is rebuilt from that state instead
    // of being set to a fixed text here.
    _apply_polar_tooltip();
    gain_label_->setText(tr("Gain dB"));
    gain_spin_->setStatusTip(
        tr("Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only "
           "-- the exported .wav stays at the unity-normalised level. Default 0 dB = no change."));
    export_btn_->setText(tr("Export Track…"));
    export_btn_->setToolTip(tr("Save this track's output as a .wav next to the source file."));
    config_btn_->setToolTip(tr("Track settings — sample rate and plugin parameters."));
    config_btn_->setStatusTip(
        tr("Open the track-settings dialog: the pipeline sample rate, plus the plugin's parameters when this track "
           "runs a plugin. Saving re-creates the plugin instance with the new settings."));
    monitor_btn_->setToolTip(QString());
    monitor_btn_->setStatusTip(
        tr("Live monitor: route this track's processed mic audio to the output device in real time — similar to "
           "Windows' “Listen to this device”. Only one track at a time; disabled while a recording is in flight."));

    // Captions and tooltips of the cost cells are rebuilt from the stored cells, so a language
    // change needs no new benchmark data.
    _apply_metric_labels();

    // Shown texts are rebuilt from the English keys every time, never from what is shown, so
    // switching languages back and forth gives the first texts again.
    for (int i = 0; i < option_combo_->count(); ++i) {
        // Rows without a source key are left as they are. The variant is read back from its own
        // role, so the row is composed the same way as in set_options().
        if (const QVariant key = option_combo_->itemData(i, SourceKeyRole); key.isValid())
            option_combo_->setItemText(
                i, row_text(key.toString(), optional_text(option_combo_->itemData(i, VariantKeyRole))));
        // A row with no description, or an empty one, yields an empty string here and is skipped.
        if (const QString desc_key = option_combo_->itemData(i, DescriptionKeyRole).toString(); !desc_key.isEmpty())
            option_combo_->setItemData(i, translated_key(desc_key), DescriptionRole);
    }
    // Rebuilt once, after all rows have their new texts, so that the menu does not mix two
    // languages.
    option_combo_->rebuild_menu();
}

// ---- what the pane shows ----

void ProcessorPane::set_audio(const std::optional<tarkel::signal::AudioBuffer>& mono, int sample_rate,
                              std::optional<std::int64_t> valid_end, double scale) {
    // No audio means one of two things, told apart by the selected mode: no source is chosen, or
    // one is chosen and its result is still to come.
    if (!mono) {
        const QString source = selected_source();
        show_placeholder_text(tarkel::kits::names_no_source(source.toStdString()) ? tr("(no algorithm selected)")
                                                                                  : tr("(processing…)"));
        export_btn_->setEnabled(false);
        return;
    }
    // Only a finished result is offered for export; a render still filling comes with its valid end.
    export_btn_->setEnabled(!valid_end);
    _show_audio(*mono, sample_rate, valid_end, scale);
}

void ProcessorPane::show_processing() { show_placeholder_text(tr("(processing…)")); }

void ProcessorPane::show_waiting_for_recording() { show_placeholder_text(tr("(waiting for recording…)")); }

// Changes only the placeholder. The export button keeps its state here; set_audio() handles it for
// missing audio.
void ProcessorPane::show_placeholder_text(const QString& text) {
    placeholder()->setText(text);
    _show_placeholder();
}

// ---- cost cells and tool windows ----

QLabel* ProcessorPane::_make_metric_label() {
    // The rich text format is set explicitly because the cell texts carry bold tags around their
    // captions.
    auto* cell = new QLabel;
    cell->setTextFormat(Qt::RichText);
    cell->setStyleSheet(QStringLiteral("color: #444; font-size: 9pt;"));
    return cell;
}

// Works only from stored state, so it can run before any benchmark data has arrived: an empty cell
// leads to the no-data texts. Both set_benchmarks() and _retranslate_ui() rely on that.
void ProcessorPane::_apply_metric_labels() {
    const auto cell_text = [](const QString& caption, const std::string& value) {
        return QStringLiteral("<b>") + caption + QStringLiteral(":</b> ") + text_of(value);
    };
    // Latency has its own cell, drawn from all the rows, and so can be shown while the chosen
    // platform has no figures or no platform is chosen.
    latency_label_->setText(cell_text(
        tr("Latency"), tarkel::kits::fmt_latency_ms(latency_cell_ ? latency_cell_->latency_ms : std::nullopt)));
    latency_label_->setToolTip(latency_cell_ ? tarkel::views::latency_tooltip(*latency_cell_)
                                             : tr("No data available for this (algorithm, sample rate) combination."));

    const tarkel::kits::FormattedCell platform_values = tarkel::kits::fmt_cell(platform_cell_);
    cpu_label_->setText(cell_text(tr("CPU"), platform_values.mcps));
    ram_label_->setText(cell_text(tr("RAM"), platform_values.ram));
    stand_in_label_->setText(tr("stand-in"));
    stand_in_label_->setToolTip(platform_note_);
    stand_in_label_->setVisible(metrics_shown_ && platform_stand_in_);
    QString cpu_tip;
    QString ram_tip;
    // Picks one of three explanations. No cell means no data; a return value other than 1 means a
    // run that did not pass, where -3, -4 and -5 get the memory text and, say, 0 gets the general
    // one. A return value of 1, or none at all, counts as usable figures.
    if (!platform_cell_) {
        cpu_tip = ram_tip = tr("No data available for this (algorithm, platform, sample rate) combination.");
    } else if (const std::optional<std::int64_t> retval = platform_cell_->retval; retval && *retval != 1) {
        // A run that did not pass reports no figures, so both cells read "N/A" and say why.
        cpu_tip = ram_tip = *retval == -3 || *retval == -4 || *retval == -5
                                ? tr("This configuration does not fit in the memory of the selected platform.")
                                : tr("This configuration did not pass the benchmark on the selected platform.");
    } else {
        cpu_tip =
            tr("Million Cycles Per Second consumed by this algorithm at the selected sample rate on the "
               "selected platform. Lower is better.");
        const auto segment = [](const QString& caption, std::optional<std::int64_t> kib) {
            return caption + QStringLiteral(": ") + text_of(tarkel::kits::_fmt_num(kib, " KiB"));
        };
        // Dereferencing is valid here because the first branch has already taken the case of an
        // empty cell.
        const tarkel::kits::MetricsCell& cell = *platform_cell_;
        ram_tip = QStringLiteral("<b>") + tr("Total memory footprint") + QStringLiteral("</b><br>") +
                  QStringList{segment(tr("Heap"), cell.heap_kb), segment(tr("Stack"), cell.stack_kb),
                              segment(tr("Text (code)"), cell.text_kb), segment(tr("Data"), cell.data_kb),
                              segment(tr("BSS"), cell.bss_kb)}
                      .join(QStringLiteral("<br>"));
    }
    cpu_label_->setToolTip(cpu_tip);
    ram_label_->setToolTip(ram_tip);
}

void ProcessorPane::set_benchmarks(const std::vector<tarkel::kits::ComparisonRow>& rows,
                                   const tarkel::views::BenchmarksHeader& header,
                                   std::optional<std::string_view> platform) {
    using tarkel::kits::ComparisonRow;
    // The rows are copied first and searched in the copy. The same copy later feeds a benchmarks
    // window, so the caller's vector need not outlive the call.
    bench_rows_ = rows;
    bench_header_ = header;
    latency_cell_ = tarkel::kits::latency_of(bench_rows_);
    // The platform's state is cleared before the search, so a missing platform, or one with no
    // row, cannot leave the previous platform's figures, mark or note on display.
    platform_cell_.reset();
    platform_stand_in_ = false;
    platform_note_.clear();
    if (platform) {
        // If several rows name the platform, the first one is used.
        const auto chosen = std::find_if(bench_rows_.begin(), bench_rows_.end(),
                                         [&](const ComparisonRow& row) { return row.platform == *platform; });
        if (chosen != bench_rows_.end()) {
            platform_cell_ = chosen->cell;
            // A row may exist without a cell. Then there are no figures to qualify and the mark
            // stays off, though the row's note is still taken below.
            platform_stand_in_ = chosen->cell.has_value() && tarkel::kits::is_stand_in(chosen->details);
            // The loop does not stop at a match, so with several "Note" columns the last one is
            // kept.
            for (const auto& [column, value] : chosen->details)
                if (column == "Note") platform_note_ = text_of(value);
        }
    }
    _apply_metric_labels();
    // Any row with figures enables the button, even when the chosen platform has none, because the
    // window compares all platforms.
    benchmarks_btn_->setEnabled(std::any_of(bench_rows_.begin(), bench_rows_.end(),
                                            [](const ComparisonRow& row) { return row.cell.has_value(); }));
    // A window that is already open follows the new data at once; otherwise
    // open_benchmarks_window() passes the stored copy on.
    if (benchmarks_window_) benchmarks_window_->set_data(bench_rows_, bench_header_);
}

void ProcessorPane::set_metrics_shown(bool benchmarks) {
    metrics_shown_ = benchmarks;
    cpu_label_->setVisible(benchmarks);
    ram_label_->setVisible(benchmarks);
    stand_in_label_->setVisible(benchmarks && platform_stand_in_);
    benchmarks_btn_->setVisible(benchmarks);
    // Ends in _on_benchmarks_window_closed through the window's `finished`.
    if (!benchmarks && benchmarks_window_) benchmarks_window_->close();
}

void ProcessorPane::open_benchmarks_window() {
    if (!benchmarks_window_) {
        benchmarks_window_ = new BenchmarksWindow(this);
        // The window gets its data before it is first shown; later changes reach it through
        // set_benchmarks().
        benchmarks_window_->set_data(bench_rows_, bench_header_);
        // Single shot: a window already forgotten never reaches the pane, nor the pane's next window.
        tarkel::views::connect_guarded(
            benchmarks_window_.data(), &QDialog::finished, this,
            [this](int result) { _on_benchmarks_window_closed(result); }, Qt::SingleShotConnection);
    }
    // These three calls also serve a window that is already open: it is brought to the front and
    // given the focus instead of a second one being made.
    benchmarks_window_->show();
    benchmarks_window_->raise();
    benchmarks_window_->activateWindow();
}

void ProcessorPane::_on_benchmarks_window_closed(int /*result*/) {
    // The member is cleared first, so the next opening builds a new window. Deletion is deferred
    // because this runs inside the window's own finished signal, where deleting it directly would
    // destroy the sender during its emission.
    if (const QPointer<BenchmarksWindow> window = std::exchange(benchmarks_window_, nullptr)) window->deleteLater();
}

void ProcessorPane::set_polar(std::optional<tarkel::polar::PolarRequest> request, bool shown) {
    // The parameter is moved from here, so everything below reads polar_request_. It must be
    // stored before _apply_polar_tooltip(), which reads it too.
    polar_request_ = std::move(request);
    const bool runs = polar_request_ && polar_request_->entry.runs();
    // With no request the button is hidden. With a request that cannot run it may be visible but
    // disabled, and its tooltip gives the reason. `shown` affects only the button; whether an open
    // window stays depends on whether the request runs.
    polar_btn_->setVisible(shown && polar_request_.has_value());
    polar_btn_->setEnabled(runs);
    _apply_polar_tooltip();
    if (!polar_window_) return;
    if (runs) {
        polar_window_->set_request(*polar_request_);
    } else {
        polar_window_->close();  // ends in _on_polar_window_closed through the window's `finished`
    }
}

void ProcessorPane::_apply_polar_tooltip() {
    // Having no request at all falls through to the general text; only a request that cannot run
    // gets a reason.
    if (polar_request_ && !polar_request_->entry.runs()) {
        const std::optional<std::string>& reason = polar_request_->entry.skipped_reason;
        // The sentence is translated whole with its placeholder, so a translation can put the
        // reason wherever its grammar needs it. An absent reason is filled in as empty text.
        polar_btn_->setToolTip(tarkel::foundation::fill(tr("No polar pattern for this mode: {reason}"),
                                                        {{"reason", reason.value_or(std::string())}}));
        return;
    }
    polar_btn_->setToolTip(
        tr("Plot this track's directivity from the kit's measured impulse responses, under a sweep or speech."));
}

void ProcessorPane::set_polar_services(std::shared_ptr<const tarkel::views::PolarServices> services) {
    // A window that is already open keeps the services it was built with; the new ones are used
    // from the next window on.
    polar_services_ = std::move(services);
}

void ProcessorPane::open_polar_window() {
    // The services are checked here because the button's state follows the request alone: it can
    // be enabled before any services have been set, and a click then does nothing.
    if (!polar_request_ || !polar_request_->entry.runs() || !polar_services_) return;
    if (!polar_window_) {
        polar_window_ = new PolarPatternWindow(polar_services_, this);
        tarkel::views::connect_guarded(
            polar_window_.data(), &QDialog::finished, this, [this](int result) { _on_polar_window_closed(result); },
            Qt::SingleShotConnection);
    }
    // Set on every opening, for a new window and a reused one alike, and before show().
    polar_window_->set_request(*polar_request_);
    polar_window_->show();
    polar_window_->raise();
    polar_window_->activateWindow();
}

void ProcessorPane::_on_polar_window_closed(int /*result*/) {
    // Follows the same order as _on_benchmarks_window_closed(): forget the window first, then
    // delete it once control has returned to the event loop.
    if (const QPointer<PolarPatternWindow> window = std::exchange(polar_window_, nullptr)) window->deleteLater();
}

// ---- mode selector ----

void ProcessorPane::set_options(const QList<tarkel::views::PaneOption>& options, bool keep_selection) {
    // The selection must be read before clear() below, which removes the rows that hold its key
    // and variant.
    const QString previous_key = selected_source();
    const std::optional<QString> previous_variant = selected_variant();
    {
        // The inner block limits how long this object lives: it is gone before rebuild_menu() runs
        // on the finished list.
        const QuietFill quiet(*option_combo_);
        option_combo_->clear();
        for (const tarkel::views::PaneOption& option : options) {
            // The count before the insertion is the index of the row about to be added, which all
            // the role writes below use.
            const int i = option_combo_->count();
            option_combo_->addItem(row_text(option.label, option.variant));
            // The untranslated label is stored as the key. selected_source() returns it, so
            // callers see the same value in every language.
            option_combo_->setItemData(i, option.label, SourceKeyRole);
            option_combo_->setItemData(i, variant_of(option.hw_id), HwIdRole);
            option_combo_->setItemData(i, variant_of(option.variant), VariantKeyRole);
            // A row without a variant takes its menu group from its label: "A", separator, "B"
            // falls in group "A". A row with a variant gets no group here, even if its label
            // contains the separator.
            const bool own_group = !option.variant || option.variant->isEmpty();
            const qsizetype sep_at = option.label.indexOf(level_sep());
            option_combo_->setItemData(i, own_group && sep_at >= 0 ? QVariant(option.label.left(sep_at)) : QVariant(),
                                       MenuGroupRole);
            option_combo_->setItemData(i, option.dev_only, DevOnlyRole);
            // An absent description leaves both roles unset, while an empty one stores empty
            // strings. The English text is kept beside the translated one so that
            // _retranslate_ui() can translate it again.
            if (option.description) {
                const QString& desc = *option.description;
                option_combo_->setItemData(i, desc, DescriptionKeyRole);
                option_combo_->setItemData(i, desc.isEmpty() ? QString() : translated_key(desc), DescriptionRole);
            }
        }
        // Searches the options, not the picker. The index fits both, because the picker was
        // cleared and then filled in the same order.
        const auto first_row = [&](auto&& matches) {
            for (qsizetype i = 0; i < options.size(); ++i)
                if (matches(options[i])) return static_cast<int>(i);
            return -1;
        };
        // Tries label with variant first, then, if keep_selection is set, the label alone, and at
        // last the first row. With "A"/"x" selected before and the new rows "B" and "A"/"y",
        // keep_selection picks row 1; without it row 0 is picked.
        int chosen = first_row([&](const tarkel::views::PaneOption& option) {
            return option.label == previous_key && option.variant == previous_variant;
        });
        if (chosen < 0 && keep_selection)
            chosen = first_row([&](const tarkel::views::PaneOption& option) { return option.label == previous_key; });
        if (chosen < 0 && !options.isEmpty()) chosen = 0;
        // With no options, chosen is still -1 and the picker stays empty.
        if (chosen >= 0) option_combo_->setCurrentIndex(chosen);
    }
    // The selected mode may now differ from the earlier one, so a caller that depends on it should
    // read selected_source() again after this call.
    option_combo_->rebuild_menu();
}

// Looks for the row in three steps, each looser than the last: key with variant, key alone, then
// the shown text. Returns false, with the selection untouched, when none matches.
bool ProcessorPane::set_selected_source(const QString& label, const std::optional<QString>& variant) {
    const auto first_row = [&](auto&& matches) {
        for (int i = 0; i < option_combo_->count(); ++i)
            if (matches(i)) return i;
        return -1;
    };
    const auto has_key = [&](int i) {
        const QVariant key = option_combo_->itemData(i, SourceKeyRole);
        return key.isValid() && key.toString() == label;
    };
    int hit = -1;
    if (variant)
        hit = first_row(
            [&](int i) { return has_key(i) && optional_text(option_combo_->itemData(i, VariantKeyRole)) == variant; });
    // Also reached when the wanted variant is not offered: the first row with the same label is
    // then taken in its place.
    if (hit < 0) hit = first_row(has_key);
    // The last resort compares the displayed text, which finds rows without a key and labels given
    // as shown, for example "V", separator, "A" for key "A" with variant "V".
    if (hit < 0) hit = option_combo_->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (hit < 0) return false;
    // No QuietFill is used here, unlike in set_options(), so an actual change of row is reported
    // through source_changed just as a user's choice is. Selecting the current row again reports
    // nothing.
    option_combo_->setCurrentIndex(hit);
    return true;
}

QString ProcessorPane::selected_source() const {
    const int i = option_combo_->currentIndex();
    // With no row selected there is no key to read, and the picker's current text is returned
    // instead.
    if (i < 0) return option_combo_->currentText();
    const QVariant key = option_combo_->itemData(i, SourceKeyRole);
    return key.isValid() ? key.toString() : option_combo_->itemText(i);
}

std::optional<QString> ProcessorPane::selected_hw_id() const {
    const int i = option_combo_->currentIndex();
    // nullopt covers two cases alike: no row is selected, or the selected row has no such id.
    return i < 0 ? std::nullopt : optional_text(option_combo_->itemData(i, HwIdRole));
}

std::optional<QString> ProcessorPane::selected_variant() const {
    const int i = option_combo_->currentIndex();
    return i < 0 ? std::nullopt : optional_text(option_combo_->itemData(i, VariantKeyRole));
}

// ---- rate, gain and control states ----

void ProcessorPane::set_sample_rate_options(const std::vector<int>& rates_hz, int selected_hz) {
    std::vector<int> present;
    for (int i = 0; i < sr_combo_->count(); ++i) present.push_back(sr_combo_->itemData(i).toInt());
    // 0 stands for "nothing offered yet", so an empty picker does not pass for one that already
    // holds a real rate.
    const int current = sr_combo_->count() > 0 ? sr_combo_->itemData(sr_combo_->currentIndex()).toInt() : 0;
    // The refill is skipped only if the same rates in the same order are present and the wanted
    // one is already selected.
    if (present == rates_hz && current == selected_hz) return;

    const QuietFill quiet(*sr_combo_);
    sr_combo_->clear();
    fill_rates(*sr_combo_, rates_hz);
    // A rate that is not offered falls back to the first one: with 16000 and 48000 offered and
    // 32000 wanted, 16000 is selected. Read selected_sample_rate() to learn which rate was taken.
    const auto offered = std::find(rates_hz.begin(), rates_hz.end(), selected_hz);
    if (!rates_hz.empty())
        sr_combo_->setCurrentIndex(offered == rates_hz.end() ? 0 : static_cast<int>(offered - rates_hz.begin()));
    // With one rate or none there is nothing to choose, so the picker is disabled.
    sr_combo_->setEnabled(rates_hz.size() > 1);
}

int ProcessorPane::selected_sample_rate() const {
    // With no current row the item data is invalid and converts to 0, which the next line takes as
    // "no rate" and replaces with the fallback.
    const int rate = sr_combo_->itemData(sr_combo_->currentIndex()).toInt();
    return rate != 0 ? rate : FALLBACK_RATE_HZ;
}

int ProcessorPane::selected_gain_db() const { return gain_spin_->value(); }

void ProcessorPane::set_gain_db(int gain_db) {
    // Setting the gain from code goes through QuietFill, like the refills of the pickers.
    const QuietFill quiet(*gain_spin_);
    // The spin box clamps to its range: 1200 ends up as 999, and selected_gain_db() then returns
    // 999.
    gain_spin_->setValue(gain_db);
}

void ProcessorPane::set_gain_enabled(bool enabled) { gain_spin_->setEnabled(enabled); }

void ProcessorPane::set_source_enabled(bool enabled) { option_combo_->setEnabled(enabled); }

void ProcessorPane::set_config_enabled(bool enabled) { config_btn_->setEnabled(enabled); }

void ProcessorPane::set_config_visible(bool visible) {
    config_btn_->setVisible(visible);
    // The summary is shown and hidden together with the settings button it belongs to.
    settings_label_->setVisible(visible);
}

void ProcessorPane::set_settings_summary(const QString& text) { settings_label_->set_full_text(text); }
