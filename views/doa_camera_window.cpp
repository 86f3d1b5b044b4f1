/*
 * Shows a camera picture with dots for the directions a microphone array hears, and runs the
 * capture and tracking behind it. A show builds the tracker, asks for the input device, subscribes
 * through the broker and, once that succeeds, starts the worker thread and then the camera. The
 * answers arrive later, so each audio path carries a generation number, and an outcome from an
 * ended path is dropped. Hiding or closing takes the path down, except when the window is
 * minimised. A failed microphone start is retried with growing delays while the window shows, and
 * a check each second may rebuild the path. Control changes by the user go to a callback as one
 * record; settings applied from outside do not.
 */
#include "views/doa_camera_window.h"

#include "doa/camera_discovery.h"
#include "doa/camera_session.h"
#include "doa/doa_projection.h"
#include "doa/search_grids.h"
#include "foundation/console.h"
#include "foundation/parked_workers.h"  // the session summary's background task
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "views/cascading_combo_box.h"
#include "views/doa_camera_widget.h"
#include "views/gui_mailbox.h"
#include "views/mic_stream_status.h"
#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tarkel::views {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The dot count of a stored record: a false value is 1; a number is clamped in double before it
// is cut toward zero (so NaN, infinities and huge values stay in range); a text holding an integer
// is that integer. Anything else is none.
std::optional<int> speaker_count(const foundation::Value& value) {
    if (!value.truthy()) return 1;
    double n = 0.0;
    if (value.is_number()) {
        n = value.as_real();
        // NaN has to leave here: std::clamp would hand it back unchanged, since its comparisons
        // are false, and casting NaN to int is undefined.
        if (std::isnan(n)) return 1;
    } else if (value.is_bool()) {
        n = 1.0;
    } else if (value.is_text()) {
        const std::optional<int> parsed = doa::whole_number(value);
        // The second test refuses texts such as "2.0" or "2e0" even where whole_number reads them
        // as 2, so only plain integer texts count.
        if (!parsed || value.as_text().find_first_of(".eE") != std::string::npos) return std::nullopt;
        n = *parsed;
    } else {
        return std::nullopt;
    }
    // 2.9 gives 2, 7 gives 3 and -4 gives 1. The clamp comes before the cast because a double
    // beyond int's range can't be converted.
    return static_cast<int>(std::trunc(std::clamp(n, 1.0, 3.0)));
}

// "Off" for no hold, else the seconds as printf's %g writes them and " s".
QString hold_text(double seconds) {
    // Exactly zero is the off state; 0.5 gives "0.5 s".
    if (seconds == 0.0) return QCoreApplication::translate("DoaCameraWindow", "Off");
    return qt(foundation::format_g(seconds) + " s");
}

// Escapes the five characters HTML gives meaning to, both quotes included.
QString html_escaped(const QString& text) {
    // Reads the source once and writes to a second string, so the ampersand of an entity just
    // written is not escaped again.
    QString out;
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else if (c == u'"')
            out += QStringLiteral("&quot;");
        else if (c == u'\'')
            out += QStringLiteral("&#x27;");
        else
            out += c;
    }
    return out;
}

}  // namespace

// The order counts: settings are read into the members first, the controls are built from those
// members, and the canvas then takes its state from both. No audio or camera is started here; that
// waits for showEvent.
DoaCameraWindow::DoaCameraWindow(QWidget* parent, DeviceProvider device_provider,
                                 std::optional<std::filesystem::path> calibration_path, DoaCameraWindowOptions options,
                                 DoaCameraWindowSeams seams)
    : QDialog(parent),
      kit_(std::move(options.kit)),
      engine_spec_(options.engine_spec.value_or(doa::DEFAULT_SPEC)),
      device_provider_(std::move(device_provider)),
      input_broker_(options.input_broker),
      rescan_callback_(std::move(options.rescan_callback)),
      camera_vid_pid_(options.camera_vid_pid.value_or(std::string())),
      seams_(std::move(seams)) {
    // Seams left empty get the real engine and the real capability checks, because the code below
    // and _start call them without testing them.
    if (!seams_.make_tracker)
        seams_.make_tracker = [](bool vad, const doa::EngineSpec& spec) -> std::unique_ptr<doa::DoaTracker> {
            return std::make_unique<doa::OrbeckDoaEngine>(vad, spec);
        };
    if (!seams_.ring_search_available) seams_.ring_search_available = doa::ring_search_available;
    if (!seams_.hold_available) seams_.hold_available = doa::hold_available;

    // A missing or zero channel count leaves the member's initial value in place.
    if (options.input_channels && *options.input_channels != 0) input_channels_ = *options.input_channels;
    cardioid_cols_ = engine_spec_.input_cols.value_or(std::vector<int>{1, 3, 5, 7});

    const QString label = options.kit_label.empty() ? qt(kit_) : qt(options.kit_label);
    setWindowTitle(
        QCoreApplication::translate("DoaCameraWindow", "DoA — {kit}").replace(QStringLiteral("{kit}"), label));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    status_label_ = new QLabel(QCoreApplication::translate("DoaCameraWindow", "Opening mic…"), this);
    status_label_->setStyleSheet(QStringLiteral("color:#c0392b; padding: 0 4px;"));
    // A device's reason can be long: it wraps rather than widen the window past its picture.
    status_label_->setWordWrap(true);
    status_label_->hide();
    column->addWidget(status_label_);

    // View settings that are not an object count as an empty one, so each find below gives null
    // and the defaults apply: VAD on, one speaker, half-sphere search, no hold.
    static const foundation::Object no_settings;
    const foundation::Object& settings =
        options.view_settings.is_object() ? options.view_settings.as_object() : no_settings;
    const foundation::Value* vad = settings.find("vad");
    vad_ = vad ? vad->truthy() : true;
    const foundation::Value* speakers = settings.find("n_speakers");
    // A stored count that can't be read, such as the text "abc", becomes 1 here; set_view_settings
    // refuses the same value with an exception.
    n_speakers_ = speakers ? speaker_count(*speakers).value_or(1) : 1;
    ring_allowed_ = options.ring_allowed;
    // The ring needs both the build and the kit to permit it. ring_allowed_ is kept on its own so
    // that build_controls can tell which of the two said no.
    ring_available_ = seams_.ring_search_available() && ring_allowed_;
    const foundation::Value* three_d = settings.find("three_d");
    // Without a ring search the half-sphere is forced, so a stored false is overruled; with one, a
    // missing entry still means the half-sphere.
    three_d_ = !ring_available_ || (three_d ? three_d->truthy() : true);
    hold_available_ = seams_.hold_available();
    const foundation::Value* hold = settings.find("hold_latency_s");
    // A stored hold is brought into range by clamp_hold, and is dropped to 0 when the engine has
    // no hold, so _effective_spec never asks such an engine for one.
    hold_s_ = hold_available_ && hold ? doa::EngineSpec::clamp_hold(*hold) : 0.0;
    on_view_change_ = std::move(options.on_view_change);

    build_controls(column, settings);

    canvas_ =
        new DoaCameraWidget(calibration_path, 0, this, seams_.canvas_clock, seams_.capture_factory, seams_.run_task);
    // The canvas has to be given the starting state by hand, as the controls were set before their
    // signals were connected. grid_checkbox_ exists only after build_controls.
    canvas_->set_n_speakers(n_speakers_);
    canvas_->set_show_grid(grid_checkbox_->isChecked());
    canvas_->set_search_grid(three_d_ ? "halfsphere" : "ring");
    column->addWidget(canvas_, 1);

    build_mark_row(column);
    connect_guarded(canvas_, &DoaCameraWidget::markedDirectionChanged, this,
                    [this](const std::optional<doa::Direction>& direction) { _on_marked_direction(direction); });
    _retranslate_mark_row();

    // Two cases put a notice on the status line: no calibration path at all, or one the canvas
    // refused when it was built. A start failure may cover the notice later; show_start_failure
    // remembers it and a successful start brings it back.
    if (!calibration_path || calibration_path->empty()) {
        status_label_->setText(QCoreApplication::translate(
            "DoaCameraWindow", "No camera calibration for this kit yet — run calibrate_camera.sh to measure one."));
        status_label_->show();
    } else if (const std::optional<std::string>& refusal = canvas_->core().calibration_refusal()) {
        status_label_->setText(
            QCoreApplication::translate("DoaCameraWindow",
                                        "The camera calibration {file} can't be used: {reason}. No dot is drawn "
                                        "until calibrate_camera.sh measures the camera again.")
                .replace(QStringLiteral("{file}"), qt(calibration_path->filename().string()))
                .replace(QStringLiteral("{reason}"), qt(*refusal)));
        status_label_->show();
    }
    resize(doa::CameraCanvasCore::DEFAULT_CAM_SIZE.width, doa::CameraCanvasCore::DEFAULT_CAM_SIZE.height + 48);

    // Single shot: each failed start arms it anew through schedule_reopen, with a longer delay, so
    // tries never pile up on a fixed beat.
    reopen_timer_ = new QTimer(this);
    reopen_timer_->setSingleShot(true);
    connect_guarded(reopen_timer_, &QTimer::timeout, this, [this] { _reopen_audio(); });
}

// The mailbox closes first, since subscribe outcomes are posted through it to this window. The
// engine closes last, after the joins, when no worker can be inside it any more. The canvas is a
// child widget and is still alive throughout this body.
DoaCameraWindow::~DoaCameraWindow() {
    mailbox_->close();
    end_audio_path();
    late_workers_.clear();  // joins them: their runs are stopped, each leaves after its hop
    if (engine_) engine_->close();
}

// Each control gets its starting value before its signal is connected, so building the row runs no
// slot and reports no view change.
void DoaCameraWindow::build_controls(QLayout* column, const foundation::Object& settings) {
    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(12);

    vad_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaCameraWindow", "VAD"), this);
    vad_checkbox_->setChecked(vad_);
    connect_guarded(vad_checkbox_, &QCheckBox::toggled, this, [this](bool on) { _on_vad_toggled(on); });
    toggles->addWidget(vad_checkbox_);

    grid_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaCameraWindow", "Show Grid"), this);
    grid_checkbox_->setStatusTip(QCoreApplication::translate(
        "DoaCameraWindow",
        "Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for "
        "Azimuth. Drawn in camera space, untrimmed."));
    // A missing entry leaves the grid off.
    const foundation::Value* show_grid = settings.find("show_grid");
    grid_checkbox_->setChecked(show_grid && show_grid->truthy());
    connect_guarded(grid_checkbox_, &QCheckBox::toggled, this, [this](bool on) { _on_grid_toggled(on); });
    toggles->addWidget(grid_checkbox_);

    toggles->addWidget(new QLabel(QCoreApplication::translate("DoaCameraWindow", "Speakers:"), this));
    speakers_combo_ = new NoWheelComboBox(this);
    for (int n = 1; n <= 3; ++n) speakers_combo_->addItem(QString::number(n), n);
    // Item 0 stands for one speaker, so a count of 2 selects index 1. The count is within 1 to 3
    // thanks to the clamp in speaker_count.
    speakers_combo_->setCurrentIndex(n_speakers_ - 1);
    connect_guarded(speakers_combo_, &QComboBox::currentIndexChanged, this, [this] { _on_speakers_changed(); });
    toggles->addWidget(speakers_combo_);

    // The exclusive group keeps exactly one mode ticked: ticking one box unticks the other. That
    // is why only the half-sphere box is connected below; choosing Azimuth reaches the slot as
    // that box's toggled(false).
    mode_group_ = new QButtonGroup(this);
    mode_group_->setExclusive(true);
    two_d_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaCameraWindow", "Azimuth"), this);
    two_d_checkbox_->setStatusTip(QCoreApplication::translate(
        "DoaCameraWindow",
        "Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts "
        "the tracker."));
    three_d_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaCameraWindow", "Azimuth+Elevation"), this);
    three_d_checkbox_->setStatusTip(QCoreApplication::translate(
        "DoaCameraWindow",
        "Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker."));
    mode_group_->addButton(two_d_checkbox_);
    mode_group_->addButton(three_d_checkbox_);
    (three_d_ ? three_d_checkbox_ : two_d_checkbox_)->setChecked(true);
    connect_guarded(three_d_checkbox_, &QCheckBox::toggled, this,
                    [this](bool checked) { _on_three_d_toggled(checked); });
    // The tool tip names the cause that applies. When the kit forbids the ring, that reason wins
    // even if the build lacks the search too.
    if (!ring_available_) {
        two_d_checkbox_->setEnabled(false);
        two_d_checkbox_->setToolTip(
            ring_allowed_
                ? QCoreApplication::translate("DoaCameraWindow",
                                              "This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild "
                                              "it with build.bat wasm.")
                : QCoreApplication::translate("DoaCameraWindow",
                                              "An azimuth-only search scans the horizon of the array, which for an "
                                              "array on the ceiling is the ceiling itself, so this kit searches "
                                              "azimuth and elevation only."));
    }
    toggles->addWidget(two_d_checkbox_);
    toggles->addWidget(three_d_checkbox_);

    hold_label_ = new QLabel(QCoreApplication::translate("DoaCameraWindow", "Hold:"), this);
    toggles->addWidget(hold_label_);
    build_hold_combo(toggles, hold_label_);
    toggles->addStretch();
    // addLayout with no position belongs to QBoxLayout, so the column passed in must be a box
    // layout; the cast does not check it.
    static_cast<QBoxLayout*>(column)->addLayout(toggles);
}

// Needs hold_s_ and hold_available_ to be settled already. A hold that is not among the fixed
// choices is inserted in sorted place, so the current value always has an item to select.
void DoaCameraWindow::build_hold_combo(QLayout* row, QLabel* hold_label) {
    std::vector<double> holds(HOLD_CHOICES.begin(), HOLD_CHOICES.end());
    if (std::find(holds.begin(), holds.end(), hold_s_) == holds.end()) {
        holds.push_back(hold_s_);
        std::sort(holds.begin(), holds.end());
    }
    hold_combo_ = new NoWheelComboBox(this);
    // The seconds travel as item data and the text is for display only; _on_hold_changed reads the
    // number back from the data.
    for (const double v : holds) hold_combo_->addItem(hold_text(v), v);
    // The search can't miss, because the value was added above if it was absent, and comparing
    // doubles exactly is fine for that same reason. With holds of 0, 0.5, 0.7 and 1, a hold of 0.7
    // selects index 2.
    hold_combo_->setCurrentIndex(static_cast<int>(std::find(holds.begin(), holds.end(), hold_s_) - holds.begin()));
    QString tip = QCoreApplication::translate(
        "DoaCameraWindow",
        "How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a "
        "new talker later. Off shows the tracker's own output.");
    if (!hold_available_) {
        tip = QCoreApplication::translate("DoaCameraWindow",
                                          "This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat "
                                          "wasm.");
        // The hold can't be changed in this case, and hold_s_ is 0, so the disabled box shows Off.
        hold_combo_->setEnabled(false);
    }
    for (QWidget* widget : {static_cast<QWidget*>(hold_label), static_cast<QWidget*>(hold_combo_)}) {
        widget->setToolTip(tip);
        widget->setStatusTip(tip);
    }
    connect_guarded(hold_combo_, &QComboBox::currentIndexChanged, this, [this] { _on_hold_changed(); });
    row->addWidget(hold_combo_);
}

void DoaCameraWindow::build_mark_row(QLayout* column) {
    auto* mark_row = new QHBoxLayout();
    mark_row->setContentsMargins(0, 0, 0, 0);
    mark_hint_ = new QLabel(this);
    mark_value_ = new QLineEdit(this);
    mark_value_->setReadOnly(true);
    mark_value_->setPlaceholderText(QCoreApplication::translate("DoaCameraWindow", "click the talker"));
    // The width is measured from a sample with three minus signs and four decimals each, in the
    // field's own font, so a coordinate of that shape fits whatever the font size.
    mark_value_->setFixedWidth(
        QFontMetrics(mark_value_->font()).horizontalAdvance(QStringLiteral("(-0.0000, -0.0000, -0.0000)")) + 24);
    mark_copied_ = new QLabel(this);
    mark_row->addWidget(mark_hint_);
    mark_row->addWidget(mark_value_);
    mark_row->addWidget(mark_copied_);
    mark_row->addStretch();
    static_cast<QBoxLayout*>(column)->addLayout(mark_row);
}

void DoaCameraWindow::_retranslate_mark_row() {
    mark_hint_->setText(QCoreApplication::translate("DoaCameraWindow", "Clicked direction:"));
    // The surrounding tag makes Qt treat the tip as rich text, which it wraps over several lines.
    // The translated words must be escaped for that, or a bracket or ampersand in a translation
    // would be read as markup.
    mark_hint_->setToolTip(
        QStringLiteral("<qt>") +
        html_escaped(QCoreApplication::translate(
            "DoaCameraWindow",
            "Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an "
            "Audacity label. Right-click clears the mark.")) +
        QStringLiteral("</qt>"));
    mark_value_->setToolTip(mark_hint_->toolTip());
}

doa::DoaCaptureCanvas* DoaCameraWindow::canvas() { return canvas_; }

// Lays the window's own mode and hold over engine_spec_, which itself stays as it was given, so a
// change of mode can be undone without loss. It always returns a value, and the callers
// dereference it without a test.
std::optional<doa::EngineSpec> DoaCameraWindow::_effective_spec() const {
    doa::EngineSpec spec = doa::spec_for_search_mode(engine_spec_, three_d_);
    spec.hold_latency_s = hold_s_;
    return spec;
}

// ---- the controls ----

void DoaCameraWindow::_on_vad_toggled(bool on) {
    vad_ = on;
    // VAD is switched on the running tracker with no restart. With no engine the member is enough,
    // since _start passes vad_ to the next one.
    if (engine_) engine_->set_vad(vad_);
    _emit_view_change();
}

void DoaCameraWindow::_on_grid_toggled(bool on) {
    canvas_->set_show_grid(on);
    _emit_view_change();
}

void DoaCameraWindow::_on_speakers_changed() {
    const QVariant data = speakers_combo_->currentData();
    // A combo box with no current item gives invalid data, which counts as one speaker, as does 0.
    const int n = data.isValid() && data.toInt() != 0 ? data.toInt() : 1;
    n_speakers_ = std::clamp(n, 1, 3);
    canvas_->set_n_speakers(n_speakers_);
    _emit_view_change();
}

void DoaCameraWindow::_on_hold_changed() {
    const QVariant data = hold_combo_->currentData();
    // No current item means no hold.
    _apply_hold(data.isValid() ? data.toDouble() : 0.0);
    _emit_view_change();
}

// hold_s_ is stored even when no engine runs, and the next start takes it from _effective_spec. If
// the running engine refuses the value, the failure is logged and hold_s_ keeps the new one.
void DoaCameraWindow::_apply_hold(double latency_s) {
    hold_s_ = hold_available_ ? doa::EngineSpec::clamp_hold(latency_s) : 0.0;
    if (!engine_) return;
    try {
        engine_->set_hold_latency(hold_s_);
    } catch (const std::exception& error) {
        foundation::write_err_line("[doa-cam]", "couldn't set the hold: " + foundation::describe_error(error));
    }
}

// Moves the tick without running _on_three_d_toggled. Both boxes are blocked because the exclusive
// group changes the second one along with the first.
void DoaCameraWindow::check_mode_box(bool three_d) {
    const QSignalBlocker block_three_d(three_d_checkbox_);
    const QSignalBlocker block_two_d(two_d_checkbox_);
    (three_d ? three_d_checkbox_ : two_d_checkbox_)->setChecked(true);
}

void DoaCameraWindow::_on_three_d_toggled(bool checked) {
    // Azimuth was asked for without a ring search: the tick goes back, and neither three_d_ nor
    // the stored settings change.
    if (!checked && !ring_available_) {
        check_mode_box(true);
        return;
    }
    _apply_three_d(checked);
    _emit_view_change();
}

void DoaCameraWindow::_apply_three_d(bool three_d) {
    // Leaving early on an unchanged mode spares a restart, for instance when set_view_settings
    // repeats the current one.
    if (three_d == three_d_) return;
    three_d_ = three_d;
    canvas_->set_search_grid(three_d_ ? "halfsphere" : "ring");
    // A hidden window only notes the mode; its next show builds the engine from it.
    if (!showing_) return;
    foundation::write_err_line(
        "[doa-cam]",
        std::string("search grid -> ") + (three_d_ ? "half-sphere (Azimuth+Elevation)" : "horizon ring (Azimuth)"));
    // The search mode is part of the spec the engine is built with, so unlike VAD and hold it
    // needs a new engine and a new audio path.
    _reinit_doa_audio();
}

void DoaCameraWindow::_emit_view_change() {
    if (!on_view_change_) return;
    try {
        // These five keys are the ones the constructor reads, so a record handed out here and
        // passed in as view settings opens a window with the same view.
        foundation::Object record;
        record.set("vad", vad_);
        record.set("n_speakers", n_speakers_);
        record.set("show_grid", grid_checkbox_->isChecked());
        record.set("three_d", three_d_);
        record.set("hold_latency_s", hold_s_);
        on_view_change_(foundation::Value(std::move(record)));
    } catch (const std::exception& error) {
        // A callback that throws, such as one that fails to save, leaves the change itself in
        // force.
        foundation::write_err_line("[doa-cam]", "view-change callback failed: " + foundation::describe_error(error));
    }
}

foundation::Value DoaCameraWindow::current_doa_settings() const {
    // Unlike the view-change record, this one adds the canvas's trim, azimuth before elevation,
    // and the input gain, and leaves out the grid box, which only affects the drawing.
    const auto [trim_az, trim_el] = canvas_->angle_trim();
    foundation::Object record;
    record.set("n_speakers", n_speakers_);
    record.set("vad", vad_);
    record.set("trim", foundation::Value::Array{trim_az, trim_el});
    record.set("input_gain", engine_spec_.input_gain);
    record.set("hold_latency_s", hold_s_);
    record.set("three_d", three_d_);
    return record;
}

void DoaCameraWindow::_on_marked_direction(const std::optional<doa::Direction>& direction) {
    // No direction means the mark was cleared: both fields empty, while the clipboard keeps its
    // last coordinate.
    if (!direction) {
        mark_value_->clear();
        mark_copied_->clear();
        return;
    }
    const QString text = qt(doa::format_direction(direction->x, direction->y, direction->z));
    mark_value_->setText(text);
    bool copied = false;
    // The note "copied" appears only if Qt gave a clipboard; without one the text can still be
    // selected in the read-only field.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        copied = true;
    }
    mark_copied_->setText(copied ? QCoreApplication::translate("DoaCameraWindow", "copied") : QString());
}

// ---- the window's life ----

void DoaCameraWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guarded([&] {
        if (showing_) {  // a restore from minimised, or a show of a live window
            canvas_->start_paint_only();
            return;
        }
        // The times and counters of the last show are cleared before the audio path starts, so the
        // logs and the closing summary speak of this show only.
        session_->show_t0 = seams_.canvas_clock();
        session_->first_chunk_logged = false;
        session_->first_track_logged = false;
        canvas_->reset_first_frame_probe();
        session_->diag.reset();
        // shown_once_ lets _stop write a summary at all, and clearing summary_logged_ allows one
        // for this show.
        shown_once_ = true;
        summary_logged_ = false;
        self_heal_.reset();
        foundation::write_err_line("[doa-cam]", "showEvent: starting");
        // Must be set before _start: a start can fail within that call, and _start_finished and
        // _record_start ignore a window that is not showing.
        showing_ = true;
        // The timer is not cancelled by a hide, so the handler tests showing_ itself; having this
        // window as context drops the call once the window is destroyed.
        QTimer::singleShot(static_cast<int>(WATCHDOG_S * 1000), this, [this] { guarded([this] { _doa_watchdog(); }); });
        QTimer::singleShot(1000, this, [this] { guarded([this] { _doa_selfheal_check(); }); });
        canvas_->start_paint_only();
        // The camera opens once the audio path has started; a start that fails stops the
        // canvas until a later try brings the audio back.
        start_from_show_ = true;
        // A value of only spaces counts as unset. On this branch camera_waits_for_audio_ stays
        // false, which is what keeps _start_finished from opening the camera.
        const char* no_camera = std::getenv("VMR_DOA_NO_CAMERA");
        if (no_camera && !foundation::strip(no_camera).empty()) {
            foundation::write_err_line("[doa-cam]",
                                       "VMR_DOA_NO_CAMERA set -- skipping camera (black canvas + dot only)");
            _start();
            return;
        }
        // The cache is warmed before _refresh_camera_list asks it for a choice, and the chosen
        // index reaches the canvas before the camera opens. An empty id is passed on as none.
        prewarm_camera_cache(camera_vid_pid_.empty() ? std::nullopt : std::optional(camera_vid_pid_));
        _refresh_camera_list();
        // Set ahead of _start because the end of a start reads it. A failed start leaves it set,
        // so the later try that brings the audio back also opens the camera.
        camera_waits_for_audio_ = true;
        _start();
    });
}

void DoaCameraWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (isMinimized()) return;  // a minimised window keeps its camera, audio path and paint tick
    guarded([this] {
        canvas_->stop();
        _stop();
    });
}

void DoaCameraWindow::closeEvent(QCloseEvent* event) {
    // Closing a visible window also hides it, so _stop may run twice. The second run finds no
    // engine and summary_logged_ set, and writes no second summary.
    guarded([this] {
        canvas_->stop();
        _stop();
    });
    QDialog::closeEvent(event);
}

void DoaCameraWindow::close_programmatically() { close(); }

// showing_ falls first, so timers and start outcomes that still arrive do nothing. The audio path
// ends before the engine closes, which normally has the worker out of the engine by then. The
// retry delay returns to its first value for the next show.
void DoaCameraWindow::_stop() {
    showing_ = false;
    reopen_timer_->stop();
    reopen_delay_s_ = REOPEN_FIRST_S;
    camera_waits_for_audio_ = false;
    end_audio_path();
    _close_doa();
    // One summary per show, and none for a window that was built but never shown.
    if (summary_logged_ || !shown_once_) return;
    summary_logged_ = true;
    // After the worker's wait, so the record holds its final counters; off the GUI thread, as the
    // camera query may take a while.
    auto summary = [diag = session_->diag.snapshot(), first_frame = canvas_->core().first_frame_dt_ms(),
                    vid_pid = camera_vid_pid_, attached = seams_.camera_attached] {
        try {
            foundation::write_err(doa::session_summary(diag, first_frame, vid_pid, attached));
        } catch (const std::exception& error) {
            foundation::write_err_line("[doa-cam]", "session summary failed: " + foundation::describe_error(error));
        }
    };
    // The task holds copies and not this window, so it may still be running after the window is
    // gone.
    foundation::start_background_task("doa-cam-summary", std::move(summary));
}

void DoaCameraWindow::release_subscription() {
    // No handle means there is no confirmed subscription; one still being set up is handled by
    // end_audio_path.
    if (!broker_handle_ || !input_broker_) return;
    // The stop and close run on the broker's worker; one that stops answering shows as the
    // refusal of the next start, which the broker tells at once.
    input_broker_->unsubscribe_async(std::exchange(broker_handle_, nullptr), {});
}

// Ends whatever stage the path has reached: a lookup, a subscribe on its way or a running worker.
// Raising the generation first makes any outcome already posted stale: posted as 4, it finds 5 and
// is dropped. Dropping lookup_ does the same for a late device answer, whose callback holds only a
// weak pointer.
void DoaCameraWindow::end_audio_path() {
    ++audio_generation_;
    lookup_.reset();
    if (pending_) {
        // Its subscribe may still register: the leave queued behind it takes it out again.
        if (input_broker_) input_broker_->unsubscribe_async(pending_->callback, {});
        pending_.reset();
    }
    // The run is told to stop before the subscription is released and before the wait below, so
    // the worker can be on its way out during both.
    if (run_) run_->stop();
    release_subscription();
    // A worker still inside a hop keeps its own run; it is joined once done, at the latest when
    // the window goes, since it still hands its last tracks to this window's canvas.
    std::erase_if(late_workers_,
                  [](foundation::WorkerThread& late) { return late.wait_for(std::chrono::milliseconds(0)); });
    // The GUI thread waits one second at most. A worker that needs longer is set aside, not joined
    // here, so a slow hop can't freeze the window; its thread function holds its own share of the
    // run, which makes the reset of run_ harmless to it.
    if (!worker_.wait_for(std::chrono::seconds(1))) late_workers_.push_back(std::move(worker_));
    worker_ = foundation::WorkerThread();
    run_.reset();  // its queue with it: the next start begins with an empty one
}

void DoaCameraWindow::_close_doa() {
    if (!engine_) return;
    engine_->close();
    // A null engine_ is how the VAD and hold setters know that no tracker runs.
    engine_.reset();
}

// Restarts engine and audio while the camera goes on. Used for a change of mode or spec, by the
// self-heal check and for each retry.
void DoaCameraWindow::_reinit_doa_audio() {
    // Asked before the old stream's stop is posted: the audio library's owner answers the lookup
    // first, so a stop that hangs for as long as the device does not answer cannot hold it.
    std::shared_ptr<PendingLookup> lookup = input_broker_ ? look_up_device() : nullptr;
    end_audio_path();
    _close_doa();
    // The counters restart at zero so that what is read from them next describes the new stream.
    // self_heal_ is left alone: only a new show resets it, so its budget spans the restarts of one
    // show.
    session_->diag.update([](doa::CameraSessionDiag& diag) {
        diag.hops = 0;
        diag.max_e_ever = 0.0;
        diag.voiced_hops = 0;
    });
    _start(std::move(lookup));
}

// Takes the result of a start. Success ends the retries and resets their delay. A failure plans a
// retry only with mic_error_ set, which subscribe_failed does, so a first start that fails to
// build an engine is not repeated.
bool DoaCameraWindow::_record_start(bool ok) {
    if (ok) {
        reopen_timer_->stop();
        reopen_delay_s_ = REOPEN_FIRST_S;
    } else if (showing_ && mic_error_) {
        schedule_reopen();
    }
    if (!shown_once_) return ok;
    // The label's text is recorded as the error, so callers must call show_start_failure before
    // they report a failure.
    const std::string status = status_label_->text().toStdString();
    session_->diag.update([&](doa::CameraSessionDiag& diag) {
        diag.start_ok = ok;
        if (!ok) diag.start_error = status;
    });
    return ok;
}

void DoaCameraWindow::show_start_failure(const QString& text) {
    // Only the first failure in a row saves the old line; otherwise a second one would save the
    // first one's message. With a calibration notice up, two failures and then a success bring the
    // notice back. isHidden is asked because isVisible is also false while the window itself isn't
    // shown.
    if (!status_before_failure_) status_before_failure_ = {!status_label_->isHidden(), status_label_->text()};
    status_label_->setText(text);
    status_label_->show();
}

// Gathers by value what a run needs, as it stands when the start begins; a later change of spec
// reaches the tracking through a new run.
doa::TrackingContext DoaCameraWindow::tracking_context() const {
    doa::TrackingContext context;
    context.n_channels = input_channels_;
    context.cardioid_cols = cardioid_cols_;
    context.input_gain = engine_spec_.input_gain;
    context.engine_text = "OrbeckDoaEngine(" + _effective_spec()->text() + ")";
    context.clock = seams_.canvas_clock;
    // The canvas outlives every worker: the window joins its late ones before its children go,
    // and set_doa only replaces the latest tracks.
    context.set_doa = [core = &canvas_->core()](std::vector<doa::DoaTrack> tracks) {
        core->set_doa(std::move(tracks));
    };
    return context;
}

// Failures of the engine or a missing broker are reported before this returns. Otherwise it only
// sets the start going, and on_subscribe_outcome or subscribe_failed calls _start_finished later.
void DoaCameraWindow::_start(std::shared_ptr<PendingLookup> lookup) {
    try {
        engine_ = seams_.make_tracker(vad_, *_effective_spec());
    } catch (const std::exception& error) {
        engine_.reset();
        show_start_failure(QCoreApplication::translate("DoaCameraWindow", "DoA engine init failed: {err}")
                               .replace(QStringLiteral("{err}"), QString::fromUtf8(error.what())));
        _start_finished(false);
        return;
    }
    if (!input_broker_) {
        show_start_failure(QCoreApplication::translate("DoaCameraWindow", "Velmora Raw not detected."));
        _close_doa();
        _start_finished(false);
        return;
    }
    auto run = std::make_shared<doa::CameraTrackingRun>(tracking_context(), engine_, session_);
    // The subscriber shares ownership of the run, so a block that arrives while the window is
    // dropping the path still lands in a living object. pending_ has to be filled before
    // subscribe_when_found, which may go on to subscribe at once.
    pending_ =
        PendingStart{run, audio::make_subscriber([run](const audio::CaptureBlock& block, std::string_view dtype_name) {
                         run->on_chunk(block, dtype_name);
                     })};
    // A lookup that _reinit_doa_audio began early is used here and not asked a second time.
    lookup_ = lookup ? std::move(lookup) : look_up_device();
    subscribe_when_found(0);
}

// Returns a lookup that is either answered already or will be. Whichever comes second, the answer
// or the continuation in then, sets the next step off. Needs a broker.
std::shared_ptr<DoaCameraWindow::PendingLookup> DoaCameraWindow::look_up_device() {
    auto lookup = std::make_shared<PendingLookup>();
    // The lookup asks the audio library, whose answer would only come once the call the broker gave
    // up on returns.
    if (!input_broker_->answering() || !device_provider_) {
        // With a broker that answers but no provider, this reads as no device found, not as a
        // device that hangs.
        lookup->answer = DeviceLookup{.answering = input_broker_->answering(), .device = std::nullopt};
        return lookup;
    }
    // The weak pointer ties the answer to the path that asked: once end_audio_path has dropped the
    // lookup, a late answer finds nothing and returns.
    device_provider_([held = std::weak_ptr(lookup), broker = input_broker_](const CaptureDeviceChoice& choice) {
        const std::shared_ptr<PendingLookup> waiting = held.lock();
        if (!waiting) return;
        // Nothing found while the library stopped answering says nothing about the device.
        const DeviceLookup found{.answering = choice.first.has_value() || broker->answering(), .device = choice.first};
        // The provider may answer before subscribe_when_found has set the continuation, even
        // within the call above; the answer is then kept for it to pick up.
        if (!waiting->then) {
            waiting->answer = found;
            return;
        }
        // The continuation is taken out before it is called, because it drops lookup_ and may
        // begin another lookup while it runs.
        std::exchange(waiting->then, {})(found);
    });
    return lookup;
}

void DoaCameraWindow::subscribe_when_found(int attempt) {
    // This local share is needed: subscribe resets lookup_ first and then still reads the answer,
    // which lives inside the lookup.
    const std::shared_ptr<PendingLookup> lookup = lookup_;
    auto subscribe = [this, attempt](const DeviceLookup& found) {
        lookup_.reset();
        try_subscribe(attempt, found);
    };
    if (lookup->answer)
        subscribe(*lookup->answer);
    else
        lookup->then = std::move(subscribe);
}

// attempt is 0 for the first try of a start and 1 for the one after a rescan. A library that
// doesn't answer is told apart from a missing device, so the user reads the right reason and no
// rescan is made for the first.
void DoaCameraWindow::try_subscribe(int attempt, const DeviceLookup& lookup) {
    if (!lookup.answering) {
        subscribe_failed(attempt, QString::fromUtf8(audio::DEVICE_NOT_ANSWERING.data(),
                                                    static_cast<qsizetype>(audio::DEVICE_NOT_ANSWERING.size())));
        return;
    }
    const std::optional<int> device = lookup.device;
    if (!device) {
        subscribe_failed(attempt, QCoreApplication::translate("DoaCameraWindow", "Velmora Raw not detected."));
        return;
    }
    // Holding two subscriptions would leave the older one without a handle to release it by.
    if (broker_handle_) {
        foundation::write_err_line("[doa-cam]", "releasing a still-open broker subscription before re-subscribing");
        release_subscription();
    }
    // The outcome goes through the mailbox and is handled in on_subscribe_outcome. Generation and
    // attempt are captured as they are now, since both may have moved on by then, and the failure
    // text is copied because the reference ends with the callback.
    input_broker_->subscribe_async(
        pending_->callback, *device, input_channels_, SAMPLE_RATE,
        [post = mailbox_->poster(), this, generation = audio_generation_,
         attempt](const std::optional<std::string>& failure) {
            post([this, generation, attempt, failure] { on_subscribe_outcome(generation, attempt, failure); });
        });
}

void DoaCameraWindow::on_subscribe_outcome(std::uint64_t generation, int attempt,
                                           const std::optional<std::string>& failure) {
    // A path ended meanwhile queued its own leave behind this subscribe.
    if (generation != audio_generation_ || !pending_) return;
    if (failure) {
        subscribe_failed(attempt, QString::fromStdString(*failure));
        return;
    }
    // The start is confirmed: the callback becomes the handle that release_subscription needs, the
    // run becomes the current one, and an empty pending_ lets the self-heal check judge the stream
    // from now on.
    broker_handle_ = pending_->callback;
    run_ = std::move(pending_->run);
    pending_.reset();
    mic_error_.reset();
    // The thread function owns a share of the run, so the run lives until work() returns, even if
    // run_ is reset earlier.
    worker_ = foundation::start_thread("doa-cam-worker", [run = run_] { run->work(); });
    foundation::write_err_line(
        "[doa-cam]", std::string("worker thread started (alive=") + (worker_.joinable() ? "True" : "False") + ")");
    if (status_before_failure_) {
        // The failure is over: the line shows again what it showed before it.
        status_label_->setText(status_before_failure_->second);
        status_label_->setVisible(status_before_failure_->first);
        status_before_failure_.reset();
    }
    _start_finished(true);
}

// The first failure of a start triggers one rescan and a second attempt, if there is a rescan
// callback and the device library answers. As the second attempt carries 1, it can't rescan again.
// pending_ is kept between the two, so the same run and callback are used.
void DoaCameraWindow::subscribe_failed(int attempt, const QString& error) {
    const bool answering = input_broker_->answering() && error.toStdString() != audio::DEVICE_NOT_ANSWERING;
    if (attempt == 0 && rescan_callback_ && answering) {
        try {
            rescan_callback_();
        } catch (const std::exception&) {
            // The second attempt tells whether the rescan helped.
        }
        // The device is asked for again, as an index found before the rescan may no longer hold.
        lookup_ = look_up_device();
        subscribe_when_found(1);
        return;
    }
    pending_.reset();
    // A live window tries again by itself (schedule_reopen), and says so.
    show_start_failure(mic_stream_failed_text(error, showing_));
    // Both the shown text and mic_error_ must be in place before _start_finished: _record_start
    // copies the first and schedule_reopen dereferences the second.
    mic_error_ = error.toStdString();
    _close_doa();
    _start_finished(false);
}

// The common end of each start. Only a failed start that came from a show stops the canvas; a
// failed restart leaves the running picture alone. The exchange makes sure that only the first end
// after a show counts as its own.
void DoaCameraWindow::_start_finished(bool ok) {
    _record_start(ok);
    const bool from_show = std::exchange(start_from_show_, false);
    if (!showing_) return;
    if (!ok) {
        if (from_show) canvas_->stop();
        return;
    }
    canvas_->start_paint_only();  // a failed show stopped it
    // The flag is used up here, so the camera opens once per show and later audio restarts don't
    // open it again.
    if (!std::exchange(camera_waits_for_audio_, false)) return;
    canvas_->set_status_text(QCoreApplication::translate("DoaCameraWindow", "Starting Camera…"));
    canvas_->open_camera_async();
    _clear_status_when_streaming(std::nullopt);
}

void DoaCameraWindow::_refresh_camera_list() {
    const doa::CameraChoice choice = doa::camera_index_cache().choose_camera(
        camera_vid_pid_.empty() ? std::nullopt : std::optional(camera_vid_pid_));
    session_->diag.update([&](doa::CameraSessionDiag& diag) {
        diag.cam_index = choice.index;
        diag.cam_source = choice.source;
        diag.cam_names = choice.names;
        diag.cam_name = choice.name;
        diag.cam_is_vidpid = choice.is_vidpid;
    });
    // A negative index means no camera was chosen, and the canvas keeps the index it has.
    if (choice.index >= 0) canvas_->core().set_cam_index(choice.index);
}

void DoaCameraWindow::_doa_watchdog() {
    // Fires once per show and only writes a report; restarting is left to the self-heal check. It
    // stays silent if the window is hidden or a dot has already been logged.
    if (!showing_ || session_->first_track_logged.load()) return;
    const doa::CameraSessionDiag diag = session_->diag.snapshot();
    std::string block = "[doa-cam] WATCHDOG: no dot after " + foundation::format_fixed(WATCHDOG_S, 0) + "s";
    for (const std::string& line : doa::session_diag_lines(diag, canvas_->core().first_frame_dt_ms()))
        block += "\n" + line;
    block += "\n  provisional verdict: " + doa::session_verdict(diag) + "\n";
    foundation::write_err(block);
}

void DoaCameraWindow::_clear_status_when_streaming(std::optional<double> deadline) {
    // The deadline is worked out on the first call and handed on unchanged, so the polling can't
    // extend itself. With a clock at 100 and a limit of 20, the text goes at 120 at the latest,
    // give or take one 150 ms step, or earlier with the first frame.
    if (!deadline) deadline = seams_.canvas_clock() + CAMERA_OPEN_WAIT_MAX_S;
    if (canvas_->first_frame_ready() || seams_.canvas_clock() >= *deadline) {
        canvas_->set_status_text(QString());
        return;
    }
    QTimer::singleShot(150, this, [this, deadline] { guarded([&] { _clear_status_when_streaming(deadline); }); });
}

void DoaCameraWindow::_doa_selfheal_check() {
    // A hidden window ends the chain, because the next check is only armed at the bottom.
    if (!showing_) return;
    // A start still waiting for its device is judged once it runs: what the check would read now
    // is the old stream's silence, and a rebuild on it would start the device again before it
    // reopened, spending the budget twice on a device slow to come back.
    const std::optional<std::string> line =
        pending_ ? std::nullopt
                 : self_heal_.check(
                       {.diag = session_->diag.snapshot(),
                        .since_callback = input_broker_ ? input_broker_->seconds_since_last_callback() : std::nullopt,
                        .worker_failure = run_ ? run_->failure() : std::nullopt,
                        .now_s = seams_.canvas_clock()});
    // A line from the check is both the log text and the order to rebuild.
    if (line) {
        foundation::write_err_line("[doa-cam]", *line);
        _reinit_doa_audio();
    }
    // Armed after the work is done, so a check never overlaps the restart it caused.
    if (showing_) QTimer::singleShot(1000, this, [this] { guarded([this] { _doa_selfheal_check(); }); });
}

// Needs mic_error_ to be set. The delay doubles up to its limit: from 1 s with a limit of 10 s,
// the waits would be 1, 2, 4, 8, 10 and 10. A success or a stop returns it to the first value.
void DoaCameraWindow::schedule_reopen() {
    const double delay_s = reopen_delay_s_;
    reopen_delay_s_ = std::min(2.0 * reopen_delay_s_, REOPEN_MAX_S);
    foundation::write_err_line("[doa-cam]", "mic stream failed: " + *mic_error_ +
                                                " -- waiting for the device, next try in " +
                                                foundation::format_g(delay_s) + " s");
    reopen_timer_->start(static_cast<int>(delay_s * 1000.0));
}

void DoaCameraWindow::_reopen_audio() {
    if (showing_) _reinit_doa_audio();
}

void DoaCameraWindow::devices_changed() {
    guarded([this] {
        // A hidden window needs nothing, since its next show looks the device up anyway.
        if (!showing_) return;
        // A start still waiting for the broker's answer may have been dropped by the same rescan.
        const bool stream_lost = (run_ || pending_) && input_broker_ && !input_broker_->is_open();
        // With no retry waiting and the stream still open, a changed device list is no reason to
        // interrupt the tracking.
        if (!reopen_timer_->isActive() && !stream_lost) return;
        foundation::write_err_line(
            "[doa-cam]", stream_lost ? "the device list changed and took the capture stream -- opening it again"
                                     : "the device list changed -- trying the input device now");
        // Stopped so that the planned retry doesn't restart the path again right after this one.
        // The delay is not reset, so if this try fails the waits go on growing from where they
        // were.
        reopen_timer_->stop();
        _reopen_audio();
    });
}

void DoaCameraWindow::set_engine_spec(const std::optional<doa::EngineSpec>& spec) {
    if (!spec) return;
    // The effective specs are compared, not the given ones, so a difference that the window
    // overrides causes no restart. A new spec that differs only in its hold changes nothing,
    // because hold_s_ replaces it.
    const std::optional<doa::EngineSpec> before = _effective_spec();
    engine_spec_ = *spec;
    const std::optional<doa::EngineSpec> after = _effective_spec();
    if (after == before) return;
    foundation::write_err_line("[doa-cam]", "engine spec changed: " + after->text());
    if (showing_) _reinit_doa_audio();
}

// ---- stored settings ----

void DoaCameraWindow::set_view_settings(const DoaViewSettingsChange& change) {
    // Applies only the fields that are given. Signals are blocked wherever a control is moved, so
    // no slot runs and the view-change callback is not told of settings that came from outside.
    if (change.vad) {
        vad_ = *change.vad;
        {
            const QSignalBlocker block(vad_checkbox_);
            vad_checkbox_->setChecked(vad_);
        }
        if (engine_) engine_->set_vad(vad_);
    }
    if (change.n_speakers) {
        // Null and the empty text have no integer value here, unlike at construction.
        const foundation::Value& given = *change.n_speakers;
        // The number 0 and false still pass and become 1, while null and an empty text give no
        // count and end in the exception.
        const std::optional<int> n =
            given.truthy() || given.is_number() || given.is_bool() ? speaker_count(given) : std::nullopt;
        if (!n)
            throw InvalidViewSettings("The DoA speaker count must be a whole number, got " +
                                      change.n_speakers->literal() + ".");
        n_speakers_ = *n;
        {
            const QSignalBlocker block(speakers_combo_);
            speakers_combo_->setCurrentIndex(n_speakers_ - 1);
        }
        canvas_->set_n_speakers(n_speakers_);
    }
    if (change.show_grid) {
        {
            const QSignalBlocker block(grid_checkbox_);
            grid_checkbox_->setChecked(*change.show_grid);
        }
        canvas_->set_show_grid(*change.show_grid);
    }
    if (change.three_d) {
        // The same rule as in the constructor: without a ring search the half-sphere is used
        // whatever was asked. The tick is moved first, as the next call may restart the audio.
        const bool wanted = *change.three_d || !ring_available_;
        check_mode_box(wanted);
        _apply_three_d(wanted);
    }
    if (change.hold_latency_s) {
        _apply_hold(doa::EngineSpec::clamp_hold(*change.hold_latency_s));
        // Blocked before the item is added or selected, because either can change the current
        // index and so run _on_hold_changed.
        const QSignalBlocker block(hold_combo_);
        int index = -1;
        // hold_s_ is compared after its clamp, so a value out of range finds the item of the limit
        // if there is one.
        for (int i = 0; i < hold_combo_->count(); ++i)
            if (hold_combo_->itemData(i).toDouble() == hold_s_) index = i;
        // A hold without an item is added at the end of the list, not in sorted place as in
        // build_hold_combo. In a list of six it becomes index 6.
        if (index < 0) {
            hold_combo_->addItem(qt(foundation::format_g(hold_s_) + " s"), hold_s_);
            index = hold_combo_->count() - 1;
        }
        hold_combo_->setCurrentIndex(index);
    }
}

// ---- the camera caches ----

void DoaCameraWindow::prewarm_camera_cache(const std::optional<std::string>& vid_pid) {
    // Works on the same cache that _refresh_camera_list chooses from, so warming it ahead of a
    // show serves that show's choice.
    doa::camera_index_cache().prewarm_camera_cache(vid_pid);
}

int DoaCameraWindow::resolve_camera_index(const std::optional<std::string>& vid_pid) {
    return doa::camera_index_cache().resolve_camera_index(vid_pid);
}

}  // namespace tarkel::views
