#include "tools/gui_screenshots/scenes.h"

#include "audio/audio_broker.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "doa/score_figure.h"
#include "doa/tests/camera_fakes.h"
#include "foundation/file_io.h"
#include "foundation/part_files.h"
#include "foundation/process_folders.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "gui/devices_slice.h"
#include "gui/drop_targets.h"
#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/fake_kit_catalog.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/benchmarks.h"
#include "kits/processors.h"
#include "kits/tarkel_metrics.h"
#include "kits/tests/kit_registry_fakes.h"
#include "polar/figures.h"
#include "polar/polar_records.h"
#include "samples/sample_library.h"
#include "signal/audio_buffer.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/doa_camera_widget.h"
#include "views/doa_camera_window.h"
#include "views/doa_sphere_widget.h"
#include "views/echo_reference_pane.h"
#include "views/plot_widget.h"
#include "views/png_figure_renderer.h"
#include "views/processor_pane.h"
#include "views/tests/plot_samples.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QSignalBlocker>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tarkel::tools {

namespace {

QImage decoded_png(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
}

// One figure of the shared delay-and-sum run, as the Polar Pattern window gets it.
QImage polar_figure(std::string_view kind) {
    views::PngFigureRenderer renderer;
    static const polar::FigureMap figures = polar::render_figures(views::testing::delay_and_sum_result(), renderer);
    return decoded_png(*figures.find(kind));
}

// The widget shown at `size` once its layout and paint have settled, as it looks on screen.
QImage shown(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return widget.grab().toImage();
}

// A tone gliding from 200 Hz to 2 kHz under a slow swell over the whole of `out`, at `rate` Hz,
// into its column `column`.
void glide(signal::AudioBuffer& out, std::size_t column, int rate, double phase_turns, double gain = 0.8) {
    const double seconds = static_cast<double>(out.frames()) / rate;
    double phase = phase_turns * 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < out.frames(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * (200.0 + 1800.0 * t / seconds) / rate;
        out(i, column) = static_cast<float>(gain * std::sin(std::numbers::pi * t / seconds) * std::sin(phase));
    }
}

constexpr int RATE = 48000;
constexpr double SECONDS = 6.0;
constexpr auto FRAMES = static_cast<std::size_t>(SECONDS * RATE);

// A track's plot over a 6 s recording, as a pane shows it.
std::unique_ptr<WaveformPlot> track_plot(std::string_view color) {
    auto plot = std::make_unique<WaveformPlot>(color);
    plot->set_x_limits(0.0, SECONDS);
    plot->set_x_range(0.0, SECONDS);
    return plot;
}

// A stereo take: the glide on the left, a quieter copy a quarter turn later on the right.
signal::AudioBuffer stereo_take(double right_gain) {
    signal::AudioBuffer take = signal::AudioBuffer::matrix(FRAMES, 2);
    glide(take, 0, RATE, 0.0);
    glide(take, 1, RATE, 0.25, right_gain);
    return take;
}

// The active pane's playhead and the dashed play-from-here line, on every lane.
void show_markers(WaveformPlot& plot) {
    plot.set_playhead(2.5);
    plot.set_playhead_visible(true);
    plot.set_lock_line(1.5);
}

// A stereo take on two lanes of one time axis, with the markers and the lane captions.
std::unique_ptr<QWidget> waveform_stereo() {
    auto plot = track_plot(views::PANE_COLORS[0]);
    plot->set_audio(stereo_take(0.4), RATE);
    show_markers(*plot);
    return plot;
}

// A render still filling: a mono track drawn up to 4.2 s of its 6 s, with the lock line.
std::unique_ptr<QWidget> waveform_filling() {
    auto plot = track_plot(views::PANE_COLORS[1]);
    signal::AudioBuffer output = signal::AudioBuffer::vector(FRAMES);
    glide(output, 0, RATE, 0.0);
    plot->set_audio(output, RATE, static_cast<std::int64_t>(4.2 * RATE));
    plot->set_lock_line(1.5);
    return plot;
}

// A stereo take in spectrogram view: two magma images on one colour scale, log-frequency ticks
// and the "Hz" axis title, the markers above the images.
std::unique_ptr<QWidget> spectrogram_stereo() {
    auto plot = track_plot(views::PANE_COLORS[2]);
    plot->set_view_mode("spectrogram");
    plot->set_audio(stereo_take(0.2), RATE);
    show_markers(*plot);
    return plot;
}

// An equaliser's response on a log frequency axis with explicit ticks and a grid on both axes.
std::unique_ptr<QWidget> log_axis() {
    auto plot = std::make_unique<views::PlotWidget>();
    views::PlotLane& lane = plot->lane(0);
    plot::Panel& panel = lane.panel();
    panel.x.set_scale(plot::Scale::log10);
    panel.x.set_ticks({{{20.0, "20"}, {100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}, {20000.0, "20k"}}});
    panel.x.title = "Frequency (Hz)";
    panel.y.title = "Gain (dB)";
    panel.x.grid = panel.y.grid = {true, false, 0.15};
    panel.inner_margins = {4.0, 8.0, 12.0, 4.0};
    std::vector<double> hz;
    std::vector<double> db;
    for (int i = 0; i <= 400; ++i) {
        const double f = 20.0 * std::pow(1000.0, i / 400.0);
        hz.push_back(f);
        // A bass shelf and a presence peak.
        db.push_back(6.0 / (1.0 + std::pow(f / 120.0, 2.0)) +
                     4.0 * std::exp(-std::pow(std::log2(f / 3000.0), 2.0) * 2.0));
    }
    plot::Curve response;
    response.x = std::make_shared<const std::vector<double>>(hz);
    response.y = std::make_shared<const std::vector<double>>(db);
    response.pen = {plot::Color::hex("#4ea1ff"), 2.0};
    lane.add_item(response);
    lane.view_box().set_auto_range(true, false);
    lane.view_box().set_mouse_enabled(false, false);
    lane.changed();
    lane.view_box().set_y_range(-12.0, 12.0);
    return plot;
}

std::unique_ptr<QWidget> empty_hint() {
    return std::make_unique<gui::EmptyHintWidget>([](const QStringList&) {});
}

// The two toolbar buttons under the window's toolbar style sheet: plain, checked and disabled.
std::unique_ptr<QWidget> toolbar_buttons() {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(QString::fromUtf8(gui::TOOLBAR_QSS.data(), static_cast<qsizetype>(gui::TOOLBAR_QSS.size())));
    auto* layout = new QHBoxLayout(host.get());
    for (const char* state : {"plain", "checked", "disabled"}) {
        auto* button = new QPushButton(state == std::string_view("plain") ? "Live Recording" : "Spectrogram");
        button->setObjectName("toolbar_btn");
        button->setCheckable(true);
        button->setChecked(state == std::string_view("checked"));
        button->setEnabled(state != std::string_view("disabled"));
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return host;
}

// The column in which a file widget stacks its panes, without margins, on `host`.
QVBoxLayout& pane_column(QWidget& host) {
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    return *layout;
}

// A passed benchmark run on `platform` at 48 kHz: 68 MCPS, 123 KiB, 3.17 ms of latency.
kits::ComparisonRow benchmarked(const std::string& platform) {
    kits::MetricsCell cell;
    cell.mcps = 68.0;
    cell.retval = 1;
    cell.frame_size_samples = cell.processing_samples = 64;
    cell.algorithmic_latency_samples = 24;
    cell.latency_samples = 152;
    cell.buffering_ms = cell.processing_ms = 64.0 / 48.0;
    cell.algorithmic_ms = 0.5;
    cell.latency_ms = 152.0 / 48.0;
    cell.heap_kb = 40;
    cell.stack_kb = 8;
    cell.text_kb = 60;
    cell.bss_kb = 15;
    cell.ram_kb = 123;
    kits::ComparisonRow row;
    row.platform = platform;
    row.cell = cell;
    return row;
}

// Two track panes of one recording as a file widget stacks them: a new one showing its
// placeholder and no cost figures, and one with its modes filled, its settings summary shown, a
// gain, the live monitor on, its cost cells filled and the polar button offered.
std::unique_ptr<QWidget> track_panes() {
    auto host = std::make_unique<QWidget>();
    QVBoxLayout& layout = pane_column(*host);
    layout.addWidget(new ProcessorPane(views::PANE_COLORS[0]), 1);
    auto* configured = new ProcessorPane(views::PANE_COLORS[1]);
    configured->set_options({
        {"Omni", QString("Outputs the equalized omnidirectional microphone\nsignal."), QString("Array A"), std::nullopt,
         false},
        {"Adaptive Beam", QString(""), QString("Array A"), std::nullopt, true},
    });
    configured->set_selected_source("Adaptive Beam");
    configured->set_x_limits(0.0, SECONDS);
    configured->set_audio(stereo_take(0.4), RATE);
    configured->set_initial_x_range(0.0, SECONDS);
    configured->set_config_visible(true);
    const QString summary = QString::fromUtf8("48 kHz \u00b7 Denoiser: On \u00b7 Beam width: 60\u00b0");
    configured->set_settings_summary(summary);
    configured->set_gain_db(3);
    configured->monitor_btn()->setChecked(true);
    configured->set_benchmarks({benchmarked("stm32h7")}, {"Array A", "Adaptive Beam", summary}, "stm32h7");
    polar::PolarRequest polar;
    polar.entry.measurement_id = 7;
    configured->set_polar(polar, true);
    layout.addWidget(configured, 1);
    return host;
}

// A mono reference the AEC Speaker plays: the glide over the whole recording.
signal::AudioBuffer speaker_reference() {
    signal::AudioBuffer reference = signal::AudioBuffer::vector(FRAMES);
    glide(reference, 0, RATE, 0.5, 0.6);
    return reference;
}

// The echo-reference pane's three looks: a recorder slot's pane with a chosen reference, a recorder
// slot's pane with nothing chosen yet, and a loaded recording's pane whose file has no reference
// column.
std::unique_ptr<QWidget> echo_reference_panes() {
    auto host = std::make_unique<QWidget>();
    QVBoxLayout& layout = pane_column(*host);
    auto* chosen = new EchoReferencePane(true);
    chosen->set_reference_name("aec_speech_female.wav", "/home/user/samples/aec_speech_female.wav");
    chosen->set_x_limits(0.0, SECONDS);
    chosen->set_initial_x_range(0.0, SECONDS);
    chosen->set_audio(speaker_reference(), RATE);
    layout.addWidget(chosen, 1);
    layout.addWidget(new EchoReferencePane(true), 1);
    auto* missing = new EchoReferencePane(false);
    missing->show_missing();
    layout.addWidget(missing, 1);
    return host;
}

// A loaded recording's panes as its file widget lists them, the echo-reference pane first: both
// follow the track pane's time range (zoomed to 1 .. 4 s), the track pane is the one playing, and
// the play-from-here lock shows on both.
std::unique_ptr<QWidget> linked_panes() {
    auto host = std::make_unique<QWidget>();
    QVBoxLayout& layout = pane_column(*host);
    auto* echo = new EchoReferencePane(false);
    auto* track = new ProcessorPane(views::PANE_COLORS[0]);
    layout.addWidget(echo, 1);
    layout.addWidget(track, 1);
    track->set_options({{"Omni", std::nullopt, QString("Array A"), std::nullopt, false}});
    echo->set_reference_name("channel 9");
    for (views::DisplayPane* pane : std::initializer_list<views::DisplayPane*>{echo, track}) {
        pane->set_x_limits(0.0, SECONDS);
        pane->set_lock_line(1.5);
    }
    echo->set_audio(speaker_reference(), RATE);
    track->set_audio(stereo_take(0.4), RATE);
    track->link_x_to(nullptr);
    echo->link_x_to(track->plot());
    track->set_initial_x_range(1.0, 4.0);
    echo->set_active(false);
    track->set_active(true);
    track->set_playhead(2.5);
    return host;
}

// Offers the sample kits with `greyed` unfit and selects `label` without a signal, as the main
// window's kit gating does when it builds a block.
void gate_kits(FileWidget& block, const char* label, const QStringList& greyed = {}) {
    const QStringList labels = gui::testing::sample_kit_labels();
    std::vector<bool> enabled;
    for (const QString& kit : labels) enabled.push_back(!greyed.contains(kit));
    block.set_hardware_options(labels, enabled);
    block.set_hardware_locked(std::nullopt);
    const QSignalBlocker quiet(block.hardware_combo());
    block.set_selected_hardware(QString::fromUtf8(label));
}

// A loaded recording with its sections, the Transcription button and a track showing its result;
// below it a recorder slot recording a take for a DoA camera kit, with its echo reference shown and
// a track whose render waits for the take. Both fit the window's default 1500 x 800.
void file_widgets(gui::testing::MainWindowProbe& probe) {
    const gui::testing::FakeKits kits = gui::testing::sample_kits();
    auto& recording = probe.register_widget(std::make_unique<FileWidget>(
        "/recordings/meeting_room.wav", "meeting_room.wav", gui::testing::sample_kit_labels(), std::vector<int>{48000},
        false, "/recordings/meeting_room.wav", kits.catalog()));
    gate_kits(recording, "Tolkar VMQ2200", {"Sound Tracking", "Pellow"});
    recording.set_sections({"intro", "standard 3quest", "outro"}, 1);
    recording.set_transcription_button_visible(true);
    ProcessorPane& omni = probe.register_pane(recording);
    omni.set_options({{"Omni", std::nullopt, QString("Tolkar VMQ2200"), std::nullopt, false}});
    gui::testing::SliceAccess::proc_options(probe.panes())[omni.proc_id()] = {
        {"Omni", std::nullopt, kits::_channel_factory(0)}};
    omni.set_x_limits(0.0, SECONDS);
    omni.set_audio(stereo_take(0.4), RATE);
    omni.set_initial_x_range(0.0, SECONDS);

    auto& slot = probe.register_widget(std::make_unique<FileWidget>("<live>/Recording 1", "Recording 1",
                                                                    gui::testing::sample_kit_labels(), std::nullopt,
                                                                    true, std::nullopt, kits.catalog()));
    gate_kits(slot, "Sound Tracking");
    slot._refresh_export_btn_text();
    slot.set_doa_button_visible(true);
    EchoReferencePane& echo = gui::testing::SliceAccess::echo_pane(slot);
    echo.set_reference_name("aec_speech_female.wav", "/home/user/samples/aec_speech_female.wav");
    echo.set_x_limits(0.0, SECONDS);
    echo.set_audio(speaker_reference(), RATE);
    echo.set_initial_x_range(0.0, SECONDS);
    echo.show();
    ProcessorPane& tracked = probe.register_pane(slot);
    tracked.set_options({{"Tracked Beam", std::nullopt, QString("Sound Tracking"), std::nullopt, false}});
    gui::testing::SliceAccess::proc_options(probe.panes())[tracked.proc_id()] = {
        {"Tracked Beam", std::nullopt, kits::_channel_factory(0)}};
    tracked.show_processing();
    slot.set_recorder_state(gui::RecorderState::recording);
    gui::testing::SliceAccess::recording_path(probe.recorder()) = "<live>/Recording 1";
    probe.playback()._update_record_btns_enabled();
}

// The names of a label file's 10,000 long sections: each a talker's condition, said at length,
// 1,024 characters after the cut the sidecar reader makes.
QStringList names_at_length() {
    QStringList names;
    const QString words =
        QStringLiteral("at 1.5 m from the kit, 65 dB SPL, babble noise from the left and a fan behind the listener; ");
    for (int i = 0; i < 10000; ++i) {
        QString name = QStringLiteral("Talker %1 ").arg(i, 5, 10, QChar('0'));
        while (name.size() < 1024) name += words;
        names.append(name.left(1024));
    }
    return names;
}

// A recording whose label file holds 10,000 sections of 1,024-character names, loaded as a drop
// loads it: the Section drop-down shows the current name cut to its face, ended in "…", the rest of
// the header in its place beside it.
void long_section_names(gui::testing::MainWindowProbe& probe) {
    static const tarkel::testing::TempDir dir;
    const std::filesystem::path wav = dir / "meeting_room.wav";
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(FRAMES, 2);
    glide(audio, 0, RATE, 0.0);
    glide(audio, 1, RATE, 0.25);
    audio::write_float_sound_file(wav, audio.view(), RATE);
    std::string labels;
    const QStringList names = names_at_length();
    for (qsizetype i = 0; i < names.size(); ++i)
        labels += "0\t" + foundation::repr_real(SECONDS) + "\t" + names[i].toStdString() + "\n";
    std::ofstream(dir / "meeting_room_labels.txt", std::ios::binary) << labels;
    probe.shell()._on_drop({QString::fromStdString(wav.string())});
}

// The same Section drop-down open over its block: its list shows the names cut alike, one row
// each, the current one selected.
Picture file_widget_long_sections_popup() {
    FileWidget block("/recordings/meeting_room.wav", "meeting_room.wav", QStringList{"External"},
                     std::vector<int>{48000}, false);
    block.set_sections(names_at_length(), 2);
    block.move(30, 30);
    block.resize(1100, 340);
    block.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    QComboBox& sections = *gui::testing::FileWidgetProbe(block).section_combo();
    sections.showPopup();
    views::testing::pump_for(std::chrono::milliseconds(50));
    Picture picture(views::testing::grab_with_popups(block, "file_widget_long_sections_popup"));
    picture.read(block);
    std::vector<const QWidget*> parts{&sections};
    if (sections.view()->isVisible()) {
        picture.read(*sections.view()->window(), block);
        parts.push_back(sections.view()->window());
    }
    picture.mark("popup", block, parts);
    sections.hidePopup();
    return picture;
}

// A loaded recording's kit drop-down open after its kits were gated: "External" and the other
// single kits at the top, a greyed kit the file does not fit, the development-only Tolkar family
// with its chip and its submenu open, the calibration kits and a loaded plug-in build's submenu.
Picture file_widget_kit_popup() {
    gui::testing::FakeKits kits = gui::testing::sample_kits();
    kits.dev_only = {"Tolkar VMQ2200", "Tolkar VMQ2210"};
    FileWidget block("/recordings/meeting_room.wav", "meeting_room.wav", gui::testing::sample_kit_labels(),
                     std::vector<int>{48000}, false, std::nullopt, kits.catalog());
    gate_kits(block, "Tolkar VMQ2210", {"Pellow"});
    block.move(30, 30);
    block.resize(1100, 340);
    block.show();
    return popup_picture(block, *block.hardware_combo(), "Tolkar VMQ2210", "Modules Tarkel (Tolkar)",
                         "file_widget_kit_popup");
}

// A recording whose two tracks show one channel (one render feeds both) while its render fills:
// the first two of three chunks delivered through the result queue, the tracks drawn up to the
// valid end and the status bar counting the chunks.
void render_chunks(gui::testing::MainWindowProbe& probe) {
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(FRAMES, 1);
    glide(audio, 0, RATE, 0.0);
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = "/recordings/hallway.wav",
                                                                                  .basename = "hallway.wav",
                                                                                  .sample_rate = RATE,
                                                                                  .n_channels = 1,
                                                                                  .audio = audio,
                                                                                  .loaded_samples = FRAMES}));
    auto& block = probe.register_widget(std::make_unique<FileWidget>("/recordings/hallway.wav", "hallway.wav",
                                                                     QStringList{"External"}, std::nullopt, false));
    for (int i = 0; i < 2; ++i) {
        ProcessorPane& pane = probe.register_pane(block);
        probe.panes().rebuild_source_list_for_proc(pane.proc_id());
        pane.set_x_limits(0.0, SECONDS);
        pane.set_initial_x_range(0.0, SECONDS);
    }
    const gui::RenderKey key = gui::make_render_key(
        {.file_key = "/recordings/hallway.wav", .source_label = "Channel 0", .pipeline_rate = double(RATE)});
    const std::uint64_t ticket =
        gui::testing::SliceAccess::in_flight(probe.render()).enter(key, signal::AudioBuffer::vector(FRAMES))->number();
    const std::size_t chunk = FRAMES / 3;
    for (std::int64_t idx = 0; idx < 2; ++idx) {
        std::vector<float> out(chunk);
        for (std::size_t i = 0; i < chunk; ++i) out[i] = 0.7f * audio(static_cast<std::size_t>(idx) * chunk + i, 0);
        probe.ctx()._result_q->put(gui::ChunkMessage{key,
                                                     ticket,
                                                     idx * static_cast<std::int64_t>(chunk),
                                                     idx,
                                                     3,
                                                     signal::AudioBuffer::vector(std::move(out)),
                                                     false,
                                                     {}});
        probe.render()._drain_results();
        gui::testing::SliceAccess::last_proc_redraw(probe.render())
            .clear();  // the redraw interval passes between the chunks
    }
}

// Two recordings of one track each, the play-from-here lock set at 2.5 s (its dashed line on every
// track) and the second recording's track clicked: it alone shows the playhead, at the lock, and
// the status bar says what plays from where.
void playback_lock(gui::testing::MainWindowProbe& probe) {
    for (const char* name : {"desk.wav", "window.wav"}) {
        const std::string key = std::string("/recordings/") + name;
        signal::AudioBuffer audio = signal::AudioBuffer::matrix(FRAMES, 1);
        glide(audio, 0, RATE, name[0] == 'd' ? 0.0 : 0.3);
        probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{
            .path = key, .basename = name, .sample_rate = RATE, .n_channels = 1, .audio = audio, .key = key}));
        auto& block = probe.register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromUtf8(name), QStringList{"External"}, std::nullopt, false));
        ProcessorPane& pane = probe.register_pane(block);
        probe.panes().rebuild_source_list_for_proc(pane.proc_id());
        pane.set_x_limits(0.0, SECONDS);
        probe.render()._set_proc_audio(pane.proc_id(), audio.column(0).copy(), RATE);
        pane.set_initial_x_range(0.0, SECONDS);
    }
    probe.playback()._on_proc_double_clicked(0, 2.5);
    const ProcessorPane& clicked = *probe.files().blocks().back()->processor_panes().front();
    probe.playback()._on_proc_clicked(clicked.proc_id(), 4.0);
}

// Two recordings made as the track registry makes them: a mono one with one track, and a
// four-channel one with a second track. Each block's stretch is the number of panes it shows.
void track_blocks(gui::testing::MainWindowProbe& probe) {
    for (const auto& [name, channels] : {std::pair{"desk.wav", 1}, std::pair{"array.wav", 4}}) {
        const std::string key = std::string("/recordings/") + name;
        signal::AudioBuffer audio = signal::AudioBuffer::matrix(FRAMES, static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) glide(audio, static_cast<std::size_t>(c), RATE, 0.1 * c);
        probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = key,
                                                                                      .basename = name,
                                                                                      .sample_rate = RATE,
                                                                                      .n_channels = channels,
                                                                                      .audio = audio,
                                                                                      .key = key,
                                                                                      .loaded_samples = FRAMES}));
        probe.files()._create_file_widget(key, *probe.files().registry().find(key));
        FileWidget& block = gui::testing::SliceAccess::block(probe.files(), key);
        if (channels > 1) probe.panes()._add_processor_pane(block);
    }
    probe.panes()._restretch_files();
}

// The toolbar's device lists over a fake ALSA machine: the Output list on an HDMI output that is
// not set to 48 kHz (its warning glyph beside it), and the AEC Speaker pair on the kit
// loudspeaker it took by itself. The tool runs without the shipped kit module, so no kit reads a
// loopback here: the pair is shown as an echo-cancelling kit's block would show it.
void output_devices(gui::testing::MainWindowProbe& probe) {
    auto& backend = dynamic_cast<audio::testing::FakeBackend&>(*probe.ctx().deps.audio_backend);
    backend.table = {};
    const int alsa = backend.table.add_host_api("ALSA", 0, 1);
    backend.table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2);
    backend.table.add_device("HDA Intel PCH: HDMI 0 (hw:0,3)", alsa, 0, 8);
    backend.table.add_device("Velmora Raw Speaker: USB Audio (hw:2,0)", alsa, 12, 2);
    backend.refused_output_devices = {1};
    probe.devices()._populate_devices();
    probe.ui().aec_output_label->show();
    probe.ui().aec_device_combo->show();
}

}  // namespace

void input_devices(gui::testing::MainWindowProbe& probe) {
    auto& backend = dynamic_cast<audio::testing::FakeBackend&>(*probe.ctx().deps.audio_backend);
    audio::testing::FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2, {48000.0, 44100.0});
    table.add_device("USB Headset (hw:1,0)", alsa, 2, 0, {16000.0});
    table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 2, {48000.0, 32000.0});
    table.add_device("Old Mic (hw:3,0)", alsa, 1, 0, {44100.0});
    backend.table = table;
    probe.devices()._populate_input_devices();
}

namespace {

// The Input list of a Windows machine whose chosen pin would not open: capture runs on the pin's
// shared-mode twin and the warning glyph stands left of the list.
void input_fallback(gui::testing::MainWindowProbe& probe) {
    input_devices(probe);
    probe.ui().input_device_combo->setCurrentIndex(0);
    gui::testing::SliceAccess::input(probe.devices()).fallback = true;
    gui::testing::SliceAccess::input(probe.devices()).fallback_wasapi_name = "HDA Intel PCH: ALC897 Analog";
    probe.devices()._update_input_fallback_indicator();
}

// The Quonn board chosen in the Input list and the toolbar's Live Recording pressed: the slot on
// its default kit with the kit's panes, the button greyed while the slot exists.
void live_recording_slot(gui::testing::MainWindowProbe& probe) {
    input_devices(probe);
    probe.ui().add_recorder_btn->click();
}

// A recorder slot on the Quonn board set to the camera kit, its DoA button pressed: the camera
// window it opened beside the main window, a generated clip (the grey frame with its "L") as its
// camera.
void live_doa_window(gui::testing::MainWindowProbe& probe) {
    input_devices(probe);
    probe.ui().add_recorder_btn->click();
    FileWidget& slot = last_block(probe);
    if (!slot.set_selected_hardware("Sound Tracking")) throw Error("the slot offers no Sound Tracking kit");
    // The window looks for no camera; the clip is handed to its canvas instead.
    {
        const views::testing::ScopedVariable no_camera("VMR_DOA_NO_CAMERA", "1");
        slot.doa_btn()->click();
    }
    const QPointer<QWidget>* found = probe.launchers().doa_windows().find(slot.file_path().toStdString());
    auto* window = found ? qobject_cast<views::DoaCameraWindow*>(found->data()) : nullptr;
    if (!window) throw Error("the DoA button opened no camera window");
    window->move(0, 0);
    window->camera_canvas().core().capture_slot()->publish(std::make_shared<doa::testing::QueuedCapture>(
        std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
    views::testing::pump_for(std::chrono::milliseconds(200));
}

// A slot on the sound card whose take has captured 4 s of the glide through the capture broker,
// still recording; its key. The card's stream already runs for another listener, as a live
// monitor keeps it, so the take joins a stream that delivers, block by block.
std::string capture_four_seconds(gui::testing::MainWindowProbe& probe) {
    input_devices(probe);
    probe.ui().input_device_combo->setCurrentIndex(0);
    probe.ui().add_recorder_btn->click();
    const std::string key = probe.files().blocks().back()->file_path().toStdString();
    const gui::WindowContext& ctx = probe.ctx();
    const int channels = probe.devices().input().channels;
    audio::InputBroker& broker = *probe.devices().input_broker();
    broker.subscribe(audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}),
                     *probe.devices().input().device_idx, channels, probe.devices().input().rate);
    audio::testing::FakeStreamRecord& stream =
        *dynamic_cast<audio::testing::FakeBackend&>(*ctx.deps.audio_backend).last();
    const auto block_samples = audio::InputBroker::BLOCKSIZE * static_cast<std::size_t>(channels);
    stream.deliver(std::vector<float>(block_samples, 0.0f));

    probe.recorder()._on_recorder_record_clicked(key);
    if (!views::testing::pump_until([&] { return broker.n_subscribers() == 2; }))
        throw Error("the take did not join the capture stream");
    signal::AudioBuffer captured = signal::AudioBuffer::matrix(4 * RATE, static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < captured.channels(); ++c) glide(captured, c, RATE, 0.2 * static_cast<double>(c));
    for (std::size_t at = 0; at < captured.samples().size(); at += block_samples)
        stream.deliver(
            std::vector<float>(captured.samples().begin() + static_cast<std::ptrdiff_t>(at),
                               captured.samples().begin() + static_cast<std::ptrdiff_t>(at + block_samples)));
    const gui::LoadedFile& take = *probe.files().registry().find(key);
    if (!views::testing::pump_until([&] { return take.loaded_samples() == 4 * RATE; }))
        throw Error("the take did not fill");
    return key;
}

// A slot on the sound card recording: the red Stop face, the take's name in the header, its
// channel tracks drawn up to the 4 s captured so far on the take's first 10 s, and the status bar
// naming rate, width and device. (Raw channels: a kit's tracks would follow the take for ever.)
void live_recording_take(gui::testing::MainWindowProbe& probe) {
    const std::string key = capture_four_seconds(probe);
    // The worker's progress goes out every 0.05 s of audio; its last may have come before the
    // last blocks, so the panes are told of the whole 4 s once.
    probe.ctx()._result_q->put(gui::LoadProgressMessage{key, 4 * RATE, {}});
    views::testing::pump_for(std::chrono::milliseconds(100));
}

// The toolbar's Input and Output lists over the slot's header tools, from Stop to its close
// button: region "recorder". (Its tracks' row ends two pixels above their plot, which a figure's
// margin would show.)
void live_recording_tools(gui::testing::MainWindowProbe& probe, Picture& picture) {
    FileWidget& slot = last_block(probe);
    const gui::testing::FileWidgetProbe header(slot);
    picture.mark("recorder", probe.window(),
                 {probe.ui().input_device_combo, probe.ui().device_combo, slot.record_btn(), slot.recorder_export_btn(),
                  header.add_track_btn(), header.remove_file_btn()});
}

// The same take stopped and exported through Export Raw Audio…: the slot recorded, its tracks
// fitted to the 4 s, and the status bar naming the file written, its width and its length.
void live_recording_exported(gui::testing::MainWindowProbe& probe) {
    const std::string key = capture_four_seconds(probe);
    FileWidget& fw = last_block(probe);
    fw.record_btn()->click();
    if (!probe.settle()) throw Error("the take did not end");
    auto& dialogs = dynamic_cast<views::testing::ScriptedDialogs&>(*probe.ctx().deps.dialogs);
    const std::filesystem::path folder = probe.ctx().deps.settings_path.parent_path() / "exports";
    std::filesystem::create_directories(folder);
    dialogs.file_names.push_back(QString::fromStdString((folder / "take.wav").string()));
    fw.recorder_export_btn()->click();
}

// The demo recording's Tarkel Quad block on its "Distractor alone" section, duplicated once loaded
// (its other block stays on the section the load chose):
// the copy right below it with the same kit, section, track and render.
void duplicated_recording(gui::testing::MainWindowProbe& probe) {
    const std::vector<std::string> keys = gui::testing::load_demo_recording(probe);
    if (!probe.settle()) throw Error("the demo recording did not load");
    const std::string& quad = keys.at(1);
    const gui::LoadedFile& demo = *probe.files().registry().find(quad);
    // Picked in its Section drop-down, as a user does.
    views::NoWheelComboBox& sections =
        *gui::testing::FileWidgetProbe(gui::testing::SliceAccess::block(probe.files(), quad)).section_combo();
    for (std::size_t i = 0; demo.sections() && i < demo.sections()->size(); ++i)
        if ((*demo.sections())[i].name == "Distractor alone") sections.setCurrentIndex(static_cast<int>(i));
    if (!probe.settle()) throw Error("the section did not render");
    probe.files()._on_duplicate_recording(quad);
}

// A recorder slot on an echo-cancelling kit (a plug-in built for the scene, registered while the
// window lives) with a stamped clip loaded as its AEC Speaker Playback: the Echo Reference track
// over the kit's tracks, named without the clip's token, the AEC Speaker pair shown and the status
// naming the clip.
void echo_reference_slot(gui::testing::MainWindowProbe& probe) {
    auto iface = kits::testing::fake("Echo Desk", "Cancel", "echo-1.0");
    iface->n_inputs_ = 8;
    iface->wav_channels_ = iface->quonn_channels_ = iface->audiodev_channels_ = {0, 1, 2, 3, 4, 5, 6, 7};
    const int none = kits::CHANNEL_NONE;
    iface->loopback_channels_ = {none, none, none, none, none, none, 0, none};
    iface->n_loopback_ = 1;
    iface->quonn_supported_ = iface->audiodev_supported_ = true;
    iface->output_names_ = std::vector<std::string>{"Cancel"};  // a mode row needs its output's name
    (void)kits::kit_registry().register_plugin_kit({iface});
    QObject::connect(&probe.window(), &QObject::destroyed,
                     [] { (void)kits::kit_registry().unregister_plugin_kit("echo-1.0"); });

    live_recording_slot(probe);
    FileWidget& slot = last_block(probe);
    const std::string key = slot.file_path().toStdString();
    slot.set_selected_hardware("Echo Desk (echo-1.0)");
    probe.files()._sync_hw_for_file(key);
    const tarkel::testing::TempDir dir;
    signal::AudioBuffer clip = signal::AudioBuffer::vector(FRAMES);
    glide(clip, 0, RATE, 0.0, 0.6);
    const std::filesystem::path path = dir / ("Speech." + std::string(64, 'c') + ".wav");
    audio::write_float_sound_file(path, clip.view(), RATE);
    (void)probe.recorder()._set_echo_reference(key, path.string());
    // Read, and its end handled, before the clip's folder goes.
    const std::shared_ptr<const gui::LoadedFile> slot_record = probe.files().registry().find(key);
    if (!probe.settle() || !views::testing::pump_until([&] { return slot_record->echo_ref_source().has_value(); }))
        throw Error("the clip was not read");
}

// The same slot while another file becomes its AEC Speaker Playback: the file's name and how far
// its read has come in the track's row, the clip loaded before still shown.
void echo_reference_reading(gui::testing::MainWindowProbe& probe) {
    echo_reference_slot(probe);
    gui::testing::SliceAccess::echo_pane(last_block(probe)).set_reading(QStringLiteral("Interview.wav"), 40);
}

}  // namespace

std::shared_ptr<const kits::BenchmarkData> shipped_benchmark_tables(const std::filesystem::path&) {
    return std::make_shared<const kits::BenchmarkData>(kits::_results_paths(), kits::_platforms_paths(), false);
}

void wait_for_kits(MainWindow& window, gui::testing::TestSeams& seams) {
    const bool in = views::testing::pump_until(
        [&] {
            if (seams.manual) (void)seams.manual->run_named("kit-arrival");
            return window.plugins().kits_in();
        },
        std::chrono::minutes(5));
    if (!in) throw Error("the plug-ins of the data folder did not come in");
}

FileWidget& last_block(gui::testing::MainWindowProbe& probe) {
    if (probe.files().blocks().empty()) throw Error("the window holds no block");
    return gui::testing::SliceAccess::block(probe.files(), probe.files().blocks().back()->file_path().toStdString());
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view MARK_PREFIX = ".gui_screenshots-";

// This run's mark: MARK_PREFIX, the process's id, "-" and its start time.
const std::string& own_mark() {
    static const std::string mark = [] {
        const std::optional<std::uint64_t> start = foundation::process_start_time(::getpid());
        if (!start) throw Error("cannot read this process's start time, which marks what its scenes make");
        return std::string(MARK_PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(*start);
    }();
    return mark;
}

// The run a mark names, or none for a text that is no mark.
struct Maker {
    pid_t pid;
    std::uint64_t start;
};
std::optional<Maker> maker_of(std::string_view mark) {
    if (!mark.starts_with(MARK_PREFIX)) return std::nullopt;
    mark.remove_prefix(MARK_PREFIX.size());
    const std::size_t dash = mark.find('-');
    Maker maker{};
    const char* end = mark.data() + mark.size();
    if (dash == std::string_view::npos ||
        std::from_chars(mark.data(), mark.data() + dash, maker.pid).ptr != mark.data() + dash ||
        std::from_chars(mark.data() + dash + 1, end, maker.start).ptr != end || maker.pid <= 0)
        return std::nullopt;
    return maker;
}

// Who made what lies at `path`, by its marks: no run of the tool, a run still going (this one
// included), or only runs that have ended.
enum class MadeBy { no_run, a_running_one, ended_ones };

// The marks in `folder`, each with whether the run it names has ended.
std::vector<std::pair<fs::path, bool>> marks_in(const fs::path& folder) {
    std::vector<std::pair<fs::path, bool>> marks;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (const std::optional<Maker> maker = maker_of(it->path().filename().string()))
            marks.emplace_back(it->path(), foundation::process_has_ended(maker->pid, maker->start));
    return marks;
}

MadeBy folder_made_by(const fs::path& folder) {
    const std::vector<std::pair<fs::path, bool>> marks = marks_in(folder);
    if (marks.empty()) return MadeBy::no_run;
    const bool all_ended = std::all_of(marks.begin(), marks.end(), [](const auto& mark) { return mark.second; });
    return all_ended ? MadeBy::ended_ones : MadeBy::a_running_one;
}

// The marks of ended runs in `folder` removed, this run's written. A mark's first line says what
// it is; each line after it names a file of the folder that its run claimed (SampleFolder::file).
void take_over(const fs::path& folder) {
    std::error_code error;
    for (const auto& [mark, ended] : marks_in(folder))
        if (ended) fs::remove(mark, error);
    std::ofstream(folder / own_mark()) << "made by a run of gui_screenshots, which removes it when its scene is done\n";
}

// The names of files in `folder` that the marks there claim.
std::set<std::string> claimed_in(const fs::path& folder) {
    std::set<std::string> claimed;
    for (const auto& [mark, ended] : marks_in(folder)) {
        std::ifstream in(mark);
        std::string line;
        std::getline(in, line);  // what the mark is
        while (std::getline(in, line))
            if (!line.empty()) claimed.insert(line);
    }
    return claimed;
}

// What ended runs left in `folder`, a sample folder of theirs, removed with it: the files their
// marks claim, what a writer that has ended left half-written (file_io.h's temporary siblings)
// and the marks. Anything else there is no run's of the tool (a user's file put into it): then
// nothing is removed, and the refusal names it.
void remove_what_ended_runs_left(const fs::path& folder) {
    foundation::sweep_stale_parts(folder);
    const std::set<std::string> claimed = claimed_in(folder);
    std::vector<fs::path> theirs;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code unreadable;
        const bool file = fs::is_regular_file(fs::symlink_status(it->path(), unreadable));
        if (!file || (!maker_of(name) && !claimed.contains(name)))
            throw Error(folder.string() + " holds " + name +
                        ", which no run of the tool made: the scene leaves it alone");
        theirs.push_back(it->path());
    }
    if (error) throw Error("cannot list " + folder.string() + ": " + error.message());
    for (const fs::path& path : theirs) fs::remove(path);
    fs::remove(folder);
}

// A file's mark: its last bytes, the mark and a line end.
std::string file_mark() { return "\n" + own_mark() + "\n"; }

MadeBy file_made_by(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || !fs::is_regular_file(fs::symlink_status(file, error))) return MadeBy::no_run;
    constexpr std::uintmax_t TAIL = 64;
    std::string tail(static_cast<std::size_t>(std::min(size, TAIL)), '\0');
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in || !tail.ends_with('\n')) return MadeBy::no_run;
    tail.pop_back();
    const std::size_t at = tail.rfind('\n');
    const std::optional<Maker> maker = at == std::string::npos ? std::nullopt : maker_of(tail.substr(at + 1));
    if (!maker) return MadeBy::no_run;
    return foundation::process_has_ended(maker->pid, maker->start) ? MadeBy::ended_ones : MadeBy::a_running_one;
}

// Who made what lies at `path`, by its marks; none when nothing is there.
std::optional<MadeBy> made_by(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) return std::nullopt;
    return fs::is_directory(status) ? folder_made_by(path) : file_made_by(path);
}

// An exclusive lock on a folder while the object lives; none where the folder cannot be opened.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Runs `make`, which makes `path`, once nothing is there: what an ended run of the tool left is
// removed first, what a run still going holds (another scene drawn into the same data folder at
// the same time) is waited for, and anything no run of the tool made is refused. Runs making
// something in the same folder do it one at a time, so that two that waited for the same name do
// not both make it.
void make_own(const fs::path& path, const std::function<void()>& make) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (true) {
        {
            const FolderLock lock(path.parent_path());
            const std::optional<MadeBy> found = made_by(path);
            if (found == MadeBy::no_run) throw Error(path.string() + " already exists: the scene leaves it alone");
            if (found != MadeBy::a_running_one) {
                if (found && fs::is_directory(fs::symlink_status(path)))
                    remove_what_ended_runs_left(path);
                else if (found)
                    fs::remove(path);
                make();
                return;
            }
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw Error(path.string() + " belongs to a scene still being drawn: the scene leaves it alone");
        views::testing::pump_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

MadeFolders::MadeFolders(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> missing;
    fs::path at = folder;
    for (; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) missing.push_back(at);
    // The folders that stand already: those a run of the tool made and marked are this run's too.
    for (; !at.empty() && at != at.parent_path() && fs::is_directory(fs::symlink_status(at, error)) &&
           folder_made_by(at) != MadeBy::no_run;
         at = at.parent_path())
        made_.push_back(at);
    fs::create_directories(folder);
    made_.insert(made_.begin(), missing.begin(), missing.end());
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) take_over(*it);
}

MadeFolders::~MadeFolders() {
    std::error_code ignored;
    for (const fs::path& folder : made_) {
        // A folder holding more than marks (what a refused scene found there, or what a run still
        // going makes in it) keeps this run's, so that a later run still takes it for the tool's.
        const std::vector<std::pair<fs::path, bool>> marks = marks_in(folder);
        std::error_code unlisted;
        std::size_t entries = 0;
        for (fs::directory_iterator it(folder, unlisted), end; !unlisted && it != end; it.increment(unlisted))
            ++entries;
        if (unlisted || entries > marks.size()) continue;
        fs::remove(folder / own_mark(), ignored);
        for (const auto& [mark, ended] : marks)
            if (ended) fs::remove(mark, ignored);
        fs::remove(folder, ignored);  // kept while a run still going marks it
    }
}

SampleFolder::SampleFolder(const std::string& name)
    : path_(samples::cache_dir() / name), folders_(path_.parent_path()) {
    make_own(path_, [this] {
        fs::create_directory(path_);
        take_over(path_);
    });
}

SampleFolder::~SampleFolder() {
    std::error_code ignored;
    for (const std::string& name : claimed_)
        if (fs::is_regular_file(fs::symlink_status(path_ / name, ignored))) fs::remove(path_ / name, ignored);
    fs::remove(path_ / own_mark(), ignored);
    fs::remove(path_, ignored);  // kept, with what no run of the tool made, when that is there
}

fs::path SampleFolder::file(const std::string& name) {
    if (name.empty() || name.find_first_of("/\n") != std::string::npos || maker_of(name))
        throw InternalError("a scene's file is named by one component: '" + name + "'");
    std::ofstream mark(path_ / own_mark(), std::ios::app);
    mark << name << '\n';
    mark.close();
    if (!mark) throw Error("cannot claim " + (path_ / name).string() + " in the scene's mark");
    claimed_.push_back(name);
    return path_ / name;
}

SparseFile::SparseFile(fs::path path, std::uintmax_t bytes) : path_(std::move(path)), folders_(path_.parent_path()) {
    const std::string mark = file_mark();
    if (bytes < mark.size()) throw Error(path_.string() + ": too small for the scene's mark");
    make_own(path_, [&] {
        // Whole with its mark or not there at all: a run killed while it makes the file leaves a
        // temporary sibling named by the run, which the next write into the folder sweeps, where a
        // file without its mark yet would be refused as no run's.
        try {
            foundation::TemporarySibling part(path_, 0644);
            const auto at = static_cast<off_t>(bytes - mark.size());
            if (::ftruncate(part.fd(), at) != 0 ||
                ::pwrite(part.fd(), mark.data(), mark.size(), at) != static_cast<ssize_t>(mark.size())) {
                const int error = errno;
                throw Error("cannot write " + path_.string() + ": " + std::system_category().message(error));
            }
            part.commit();
        } catch (const fs::filesystem_error& error) {
            throw Error("cannot make " + path_.string() + ": " + error.code().message());
        }
    });
}

SparseFile::~SparseFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
}

namespace {

// Where `rect`, in `widget`'s coordinates, lies in the picture of `top` drawn at `at`: through the
// screen, so that a popup of `top` lands where the picture draws it.
QRect placed(const QWidget& widget, const QRect& rect, const QWidget& top, QPoint at) {
    return rect.translated(widget.mapToGlobal(QPoint(0, 0)) - top.mapToGlobal(QPoint(0, 0)) + at);
}

// Where a label's text lies in it, which a label laid out wider than its text leaves short: a
// figure may cut the label's empty end, not its text.
QRect text_extent(const QLabel& label) {
    const QRect room = label.contentsRect();
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    QSize size;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        if (label.wordWrap()) document.setTextWidth(room.width());
        size = QSize(static_cast<int>(std::ceil(document.idealWidth())),
                     static_cast<int>(std::ceil(document.size().height())));
    } else {
        const int wrap = label.wordWrap() ? Qt::TextWordWrap : 0;
        size = label.fontMetrics().boundingRect(room, static_cast<int>(label.alignment()) | wrap, label.text()).size();
    }
    return QStyle::alignedRect(label.layoutDirection(), label.alignment(), size.boundedTo(room.size()), room);
}

}  // namespace

void Picture::read(const QWidget& widget, const QWidget& top, QPoint at) {
    const auto add = [&](const QString& text, const QWidget& owner, const QRect& rect) {
        if (!text.trimmed().isEmpty()) texts.push_back({text, placed(owner, rect, top, at)});
    };
    std::vector<const QWidget*> widgets{&widget};
    for (const QWidget* child : widget.findChildren<QWidget*>())
        if (child->isVisibleTo(&widget) && !child->isWindow()) widgets.push_back(child);
    for (const QWidget* shown : widgets) {
        const QWidget& w = *shown;
        if (w.isWindow()) add(w.windowTitle(), w, w.rect());
        if (const auto* label = qobject_cast<const QLabel*>(&w)) {
            add(label->text(), w, text_extent(*label));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
            add(button->text(), w, w.rect());
        } else if (const auto* field = qobject_cast<const QLineEdit*>(&w)) {
            add(field->text(), w, w.rect());
        } else if (const auto* list = qobject_cast<const QComboBox*>(&w)) {
            add(list->currentText(), w, w.rect());
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&w)) {
            add(spin->text(), w, w.rect());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(&w)) {
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i), w, tabs->tabRect(i));
        } else if (const auto* header = qobject_cast<const QHeaderView*>(&w)) {
            for (int c = 0; header->model() && c < header->count(); ++c)
                add(header->model()->headerData(c, header->orientation()).toString(), w,
                    QRect(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height()));
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(&w)) {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; model && r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    add(index.data().toString(), *view->viewport(), view->visualRect(index));
                }
        } else if (const auto* text = qobject_cast<const QTextEdit*>(&w)) {
            add(text->toPlainText(), w, w.rect());
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&w)) {
            add(plain->toPlainText(), w, w.rect());
        } else if (const auto* menu = qobject_cast<const QMenu*>(&w)) {
            for (QAction* action : menu->actions()) add(action->text(), w, menu->actionGeometry(action));
        } else if (const auto* menus = qobject_cast<const QMenuBar*>(&w)) {
            for (QAction* action : menus->actions()) add(action->text(), w, menus->actionGeometry(action));
        } else if (const auto* bar = qobject_cast<const QStatusBar*>(&w)) {
            add(bar->currentMessage(), w, w.rect());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(&w)) {
            add(group->title(), w, w.rect());
        }
    }
}

void Picture::mark(std::string name, const QWidget& top, const std::vector<const QWidget*>& parts, QPoint at) {
    QRect covered;
    for (const QWidget* part : parts) {
        // Shown, or to be shown with `top`: a window grabbed without being shown has its widgets laid out.
        if (!part || !(part->isVisible() || part->isVisibleTo(&top)))
            throw Error("the region '" + name + "' names a widget that is not shown");
        covered |= placed(*part, part->rect(), top, QPoint(0, 0));
    }
    mark(std::move(name), top, covered, at);
}

void Picture::mark(std::string name, const QWidget& top, const QRect& rect, QPoint at) {
    const QRect part = rect.translated(at);
    std::vector<const QWidget*> widgets;
    for (const QWidget* child : top.findChildren<QWidget*>())
        if (child->isVisibleTo(&top) && !child->isWindow()) widgets.push_back(child);
    const auto where = [&](const QWidget& w) { return placed(w, w.rect(), top, at); };
    // The widgets that hold one lying whole inside the part: their frames are the part's own.
    std::set<const QWidget*> holding;
    for (const QWidget* w : widgets)
        if (part.contains(where(*w)))
            for (const QWidget* up = w->parentWidget(); up && up != &top; up = up->parentWidget()) holding.insert(up);
    QRect bounds = image.rect();
    const auto stop_left = [&](int x) { bounds.setLeft(std::max(bounds.left(), x)); };
    const auto stop_right = [&](int x) { bounds.setRight(std::min(bounds.right(), x)); };
    const auto stop_top = [&](int y) { bounds.setTop(std::max(bounds.top(), y)); };
    const auto stop_bottom = [&](int y) { bounds.setBottom(std::min(bounds.bottom(), y)); };
    const QRect margin = part.adjusted(-REGION_MARGIN, -REGION_MARGIN, REGION_MARGIN, REGION_MARGIN);
    for (const QWidget* w : widgets) {
        const QRect there = where(*w);
        if (part.contains(there)) continue;
        if (holding.contains(w)) {
            // Inside the frame it draws round the part.
            const auto* frame = qobject_cast<const QFrame*>(w);
            if (!frame || frame->frameWidth() == 0) continue;
            const QRect inner = placed(*w, w->contentsRect(), top, at);
            if (part.left() >= inner.left()) stop_left(inner.left());
            if (part.right() <= inner.right()) stop_right(inner.right());
            if (part.top() >= inner.top()) stop_top(inner.top());
            if (part.bottom() <= inner.bottom()) stop_bottom(inner.bottom());
        } else if (there.intersects(part)) {
            // Cut at the part's edge, on each side it runs past.
            if (there.left() < part.left()) stop_left(part.left());
            if (there.right() > part.right()) stop_right(part.right());
            if (there.top() < part.top()) stop_top(part.top());
            if (there.bottom() > part.bottom()) stop_bottom(part.bottom());
        } else if (there.intersects(margin)) {
            // Round the part: the margin stops short of it on the side it lies.
            if (there.left() > part.right())
                stop_right(there.left() - 1);
            else if (there.right() < part.left())
                stop_left(there.right() + 1);
            else if (there.top() > part.bottom())
                stop_bottom(there.top() - 1);
            else
                stop_top(there.bottom() + 1);
        }
    }
    regions.push_back({std::move(name), part, bounds});
}

void Picture::mark_window(std::string name, const QRect& window) {
    regions.push_back({std::move(name), window, window, true});
}

const Region& Picture::region(std::string_view name) const {
    for (const Region& region : regions)
        if (region.name == name) return region;
    throw Error("the picture names no region '" + std::string(name) + "'");
}

Picture grabbed(QWidget& top) {
    Picture picture(top.grab().toImage());
    picture.read(top);
    return picture;
}

void arrange_and_settle(const Scene& scene, gui::testing::MainWindowProbe& probe) {
    scene.arrange(probe);
    if (!probe.settle_leaving(scene.workers_left))
        throw Error("scene '" + std::string(scene.name) + "' still has work in flight");
    // What the workers posted is shown now, not whenever the drain's timer next comes round: a
    // slow build would otherwise grab tracks still waiting for their results.
    probe.render()._drain_results();
    views::testing::pump_for(std::chrono::milliseconds(50));  // layout and paint settle
}

Picture window_picture(const Scene& scene, gui::testing::MainWindowProbe& probe) {
    Picture picture = grabbed(probe.window());
    if (scene.mark) scene.mark(probe, picture);
    return picture;
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        // The window as it opens: no recording loaded.
        {"empty", [](gui::testing::MainWindowProbe&) {}},
        // A loaded recording and a recorder slot that is recording, each in its file widget.
        {"file_widgets", file_widgets},
        // A recording whose label file names 10,000 sections at length, its Section drop-down
        // showing the current name cut.
        {"long_section_names", long_section_names},
        // A render filling two tracks of one recording, two of its three chunks delivered.
        {"render_chunks", render_chunks},
        // The play-from-here lock on every track and the clicked track playing from it.
        {"playback_lock", playback_lock},
        // The demo recording loaded and rendered: a raw channel and a kit mode's output.
        {"demo", [](gui::testing::MainWindowProbe& probe) { gui::testing::load_demo_recording(probe); }},
        // The demo recording's kit block duplicated on one of its sections.
        {"duplicated_recording", duplicated_recording},
        // A mono recording and a four-channel one with its echo track, made by the registry.
        {"track_blocks", track_blocks},
        // The Output list with its 48 kHz warning glyph and the AEC Speaker pair on a kit speaker.
        {"output_devices", output_devices},
        // The fallback glyph beside the Input list: capture moved to a pin's shared-mode twin.
        {"input_fallback", input_fallback},
        // A recorder slot added by the Live Recording button, then recording its first take.
        {"live_recording_slot", live_recording_slot},
        {"live_recording_take", live_recording_take, 1, live_recording_tools},
        {"live_recording_exported", live_recording_exported},
        // A recorder slot on an echo-cancelling kit with its AEC Speaker Playback loaded.
        {"echo_reference_slot", echo_reference_slot},
        // The same slot while another file is read to become its AEC Speaker Playback.
        {"echo_reference_reading", echo_reference_reading},
        // A recorder slot on the camera kit with its DoA button, and the camera window it opened
        // showing a generated clip (written beside the window as live_doa_window_window_1.png).
        {"live_doa_window", live_doa_window},
        // Two calibration files listed as kits, one of them chosen for a recording. Last: the
        // listing stays for the rest of the run.
        {"calibration_loaded", calibration_loaded},
    };
    return all;
}

const std::vector<PictureScene>& picture_scenes() {
    static const std::vector<PictureScene> all = {
        // The score figure of a scored pass with its azimuth-ring pass: two talkers with
        // double-talk, a don't-care span, a lost stretch and a false alarm; two traces, a legend
        // and a three-line title, at 2800 x 1100.
        {"score_figure",
         [] {
             const auto scene = views::testing::scored_scene();
             return decoded_png(views::PngFigureRenderer().render_png(doa::score_figure(scene.main, &scene.ring)));
         }},
        // Two polar panels in one row, laid out tight and cropped: grid circles and spokes at 0.4,
        // radial labels along 22.5°, angle labels round the rim, cycle-coloured curves, two-line
        // titles and a legend anchored above the left panel.
        {"plot_polar_panel",
         [] { return decoded_png(views::PngFigureRenderer().render_png(views::testing::polar_panels_figure())); }},
        // A colour mesh on a log frequency axis with its colour bar, axis titles and title.
        {"plot_mesh_colorbar",
         [] { return decoded_png(views::PngFigureRenderer().render_png(views::testing::mesh_colorbar_figure())); }},
        // The five polar-pattern figures of one run: plane waves every 5° on a four-capsule line
        // array at 16 kHz through an ideal delay-and-sum beam, as the Polar Pattern window shows them.
        {"polar_figure_polar", [] { return polar_figure("polar"); }},
        {"polar_figure_heatmap", [] { return polar_figure("heatmap"); }},
        {"polar_figure_sensitivity", [] { return polar_figure("sensitivity"); }},
        {"polar_figure_noise", [] { return polar_figure("noise"); }},
        {"polar_figure_snr", [] { return polar_figure("snr"); }},
        // A track's plot of a stereo take: two linked lanes of min/max strokes, playhead, lock
        // line, captions.
        {"waveform_plot_stereo",
         [] {
             return shown(*waveform_stereo(), {900, 260});
         }},
        // A mono track's plot while its render fills: drawn up to the valid end, lock line.
        {"waveform_plot_filling",
         [] {
             return shown(*waveform_filling(), {900, 140});
         }},
        // The stereo take as spectrograms: magma images, log-frequency ticks, the "Hz" title.
        {"waveform_plot_spectrogram",
         [] {
             return shown(*spectrogram_stereo(), {900, 300});
         }},
        // A log frequency axis with explicit ticks, grids on both axes and axis titles.
        {"plot_log_axis",
         [] {
             return shown(*log_axis(), {700, 320});
         }},
        // The Pellow kit's sphere view at its minimum size, no device picture shipped (the
        // placeholder), a reading at azimuth 30 and elevation -20 (20 degrees above the horizon:
        // the reading counts downward) at intensity 0.9.
        {"doa_sphere_view",
         [] {
             DoaSphereWidget view;
             view._set_picture(QPixmap());
             view.set_doa(30.0, -20.0, 0.9);
             return shown(view, {494, 390});
         }},
        // Two sphere views side by side at azimuth 30: a source 30 degrees above the kit (the
        // reading's -30), its dot over the ring, and one 30 degrees below (+30), its dot under it.
        {"doa_sphere_elevations",
         [] {
             QWidget pair;
             auto* row = new QHBoxLayout(&pair);
             row->setContentsMargins(0, 0, 0, 0);
             row->setSpacing(0);
             for (const double elevation_deg : {-30.0, 30.0}) {
                 auto* view = new DoaSphereWidget(&pair);
                 view->_set_picture(QPixmap());
                 view->set_doa(30.0, elevation_deg);
                 row->addWidget(view);
             }
             return shown(pair, {988, 390});
         }},
        // The empty window's drop hint on its own, at the size of the window's central area.
        {"empty_hint",
         [] {
             return shown(*empty_hint(), {1200, 600});
         }},
        // The toolbar buttons: plain, checked and disabled.
        {"toolbar_buttons",
         [] {
             return shown(*toolbar_buttons(), {420, 48});
         }},
        // Two track panes: a new one with its placeholder, a configured one with the monitor on,
        // its cost figures and the polar button, at the width of a maximised window.
        {"track_panes",
         [] {
             return shown(*track_panes(), {1500, 400});
         }},
        // The echo-reference pane: a chosen reference, nothing chosen yet, a file without one.
        {"echo_reference_panes",
         [] {
             return shown(*echo_reference_panes(), {1200, 420});
         }},
        // A recording's echo-reference and track panes on one zoomed time range, the track playing.
        {"linked_panes",
         [] {
             return shown(*linked_panes(), {1200, 420});
         }},
        // A loaded recording's kit drop-down open over its block, one kit greyed, a family's submenu open.
        {"file_widget_kit_popup", file_widget_kit_popup},
        // The Section drop-down of 10,000 long-named sections open over its block.
        {"file_widget_long_sections_popup", file_widget_long_sections_popup},
    };
    // Then the cascading selector's faces, rows and open popups, the EQ editor's pictures, the
    // window's toolbar and open menus, the track panes and the measurement room.
    static const std::vector<PictureScene> with_selectors = [] {
        std::vector<PictureScene> pictures = all;
        for (PictureScene& scene : selector_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : eq_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : shell_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : track_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : transcription_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : doa_post_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : polar_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : doa_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : room_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : ambisonics_window_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : calibration_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : apply_doa_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : dunt_scenes()) pictures.push_back(std::move(scene));
        for (PictureScene& scene : shipped_scenes()) pictures.push_back(std::move(scene));
        return pictures;
    }();
    return with_selectors;
}

Picture centred_over(QWidget& window, QWidget& top) {
    Picture picture = grabbed(window);
    const QImage over = top.grab().toImage();
    const QRect where((picture.image.width() - over.width()) / 2, (picture.image.height() - over.height()) / 2,
                      over.width(), over.height());
    {
        QPainter painter(&picture.image);
        painter.drawImage(where.topLeft(), over);
        painter.setPen(QColor(96, 96, 96));
        painter.drawRect(where.adjusted(-1, -1, 0, 0));
    }
    picture.read(top, where.topLeft());
    picture.mark_window("dialog", where);
    return picture;
}

void picture_box(gui::testing::TestSeams& seams, QWidget& window, Picture& picture, std::vector<std::string> kinds) {
    seams.dialogs->while_open = [&window, &picture,
                                 kinds = std::move(kinds)](const views::testing::ScriptedDialogs::Call& call) {
        if (std::find(kinds.begin(), kinds.end(), call.kind) == kinds.end()) return;
        const QMessageBox::Icon icon = call.kind == "critical"  ? QMessageBox::Critical
                                       : call.kind == "warning" ? QMessageBox::Warning
                                                                : QMessageBox::Information;
        QMessageBox box(icon, call.caption, call.dir_or_text, QMessageBox::Ok, &window);
        views::fit_message_lines(box);
        box.show();
        views::testing::pump_for(std::chrono::milliseconds(100));
        picture = centred_over(window, box);
    };
}

}  // namespace tarkel::tools
