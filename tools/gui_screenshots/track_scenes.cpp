// Track panes as a user leaves them configured: the settings summary beside Settings, the cost
// figures of the chosen benchmark platform, the Polar Pattern button, an export under way and an
// export's message.
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/benchmarks.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/benchmarks_window.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/progress_value.h"
#include "views/tests/benchmarks_window_probe.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace tarkel::tools {
namespace {

// `seconds` of `channels` columns at 48 kHz: a 300 Hz tone under a slow swell, `level` at its peak.
signal::AudioBuffer swelling_tone(double seconds, std::size_t channels, float level) {
    const std::size_t frames = static_cast<std::size_t>(seconds * 48000);
    signal::AudioBuffer buf =
        channels == 1 ? signal::AudioBuffer::vector(frames) : signal::AudioBuffer::matrix(frames, channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / 48000;
        const double swell = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / seconds);
        const auto v = static_cast<float>(level * swell * std::sin(2 * std::numbers::pi * 300 * t));
        for (std::size_t c = 0; c < channels; ++c) buf.data()[f * channels + c] = v;
    }
    return buf;
}

// A four-channel recording on Tarkel Quad with two Delay and Sum tracks, the second on the Hann
// window steered to 30°, both rendered, the m33 platform picked and the first track exported.
QImage track_metrics() {
    ShownWindow shown({1500, 560}, gui::testing::quad_benchmarks);
    gui::testing::MainWindowProbe probe(*shown.window);
    gui::testing::SliceAccess::polar_index(probe.panes()) = std::make_shared<gui::testing::FixedPolarIndex>(
        std::vector<std::pair<std::string, std::string>>{{"Tarkel Quad", "Delay and Sum"}});
    const std::string path = (shown.seams.dir / "quad_take.wav").string();
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = path,
                                                                                  .basename = "quad_take.wav",
                                                                                  .sample_rate = 48000,
                                                                                  .n_channels = 4,
                                                                                  .audio = swelling_tone(2.0, 4, 0.5f),
                                                                                  .loaded_samples = 96000}));
    FileWidget& fw = probe.register_widget(
        std::make_unique<FileWidget>(QString::fromStdString(path), "quad_take.wav", QStringList{"Tarkel Quad"}));
    for (int i = 0; i < 2; ++i) {
        ProcessorPane& pp = probe.register_pane(fw);
        probe.panes().rebuild_source_list_for_proc(pp.proc_id());
        pp.set_selected_source("Delay and Sum");
    }
    probe.panes()._restretch_files();  // the file list in place of the drop hint
    probe.panes()._update_x_links();
    const ProcessorPane& steered = *fw.processor_panes().at(1);
    kits::ParamConfig values = *probe.panes().plugin_pane_cfg().find(steered.proc_id(), "Tarkel Quad", "Delay and Sum");
    values["Window"] = std::int64_t{1};
    values["Steer Azimuth"] = 30.0;
    probe.panes()._store_pane_cfg(steered.proc_id(), "Tarkel Quad", "Delay and Sum", values);
    float level = 0.8f;
    for (const ProcessorPane* pp : fw.processor_panes()) {
        const gui::PaneAudio audio = probe.panes()._pane_audio_for(*pp, fw);
        gui::testing::SliceAccess::proc_cache(probe.render()).put(*audio.key, swelling_tone(2.0, 1, level), 1.0);
        probe.render().refresh_proc(pp->proc_id());
        level = 0.4f;
    }
    probe.ui().chipset_combo->setCurrentIndex(1);  // m33: refreshes every track

    shown.seams.dialogs->file_names.push_back(
        QString::fromStdString((shown.seams.dir / "quad_take_Delay_and_Sum.wav").string()));
    probe.panes()._on_proc_export(fw.processor_panes().at(0)->proc_id());
    shown.seams.manual->run_all();  // the export's write, whose end the status bar shows
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

// A track's Export under way: the window's progress dialog, "Exporting quad_take_Channel_0.wav…"
// at 40 %, with its Cancel, over the window; cancelled once taken.
Picture export_progress() {
    ShownWindow shown({1280, 800});
    gui::testing::MainWindowProbe probe(*shown.window);
    const std::string path = (shown.seams.dir / "quad_take.wav").string();
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = path,
                                                                                  .basename = "quad_take.wav",
                                                                                  .sample_rate = 48000,
                                                                                  .n_channels = 1,
                                                                                  .audio = swelling_tone(2.0, 1, 0.5f),
                                                                                  .loaded_samples = 96000}));
    FileWidget& fw = probe.register_widget(
        std::make_unique<FileWidget>(QString::fromStdString(path), "quad_take.wav", QStringList{"External"}));
    ProcessorPane& pp = probe.register_pane(fw);
    probe.panes().rebuild_source_list_for_proc(pp.proc_id());
    probe.panes()._restretch_files();
    const gui::PaneAudio audio = probe.panes()._pane_audio_for(pp, fw);
    gui::testing::SliceAccess::proc_cache(probe.render()).put(*audio.key, swelling_tone(2.0, 1, 0.8f), 1.0);
    probe.render().refresh_proc(pp.proc_id());
    shown.seams.dialogs->file_names.push_back(
        QString::fromStdString((shown.seams.dir / "quad_take_Channel_0.wav").string()));
    probe.panes()._on_proc_export(pp.proc_id());
    // The write waits on the test's launcher; the dialog shows after its delay.
    auto* dialog = shown.window->findChild<QProgressDialog*>();
    if (!dialog) throw Error("the export showed no progress dialog");
    views::set_progress_value(*dialog, 40);
    if (!views::testing::pump_until([&] { return dialog->isVisible(); }))
        throw Error("the export's progress dialog did not show");
    views::testing::pump_for(std::chrono::milliseconds(50));
    Picture picture = centred_over(*shown.window, *dialog);
    if (auto* cancel = dialog->findChild<QPushButton*>()) cancel->click();
    shown.seams.manual->run_all();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return picture;
}

// A recorder slot on the sound card with two tracks, the first one heard live: its monitor button
// pressed, the status bar naming the monitored mode.
QImage live_monitor() {
    ShownWindow shown({1200, 560});
    gui::testing::MainWindowProbe probe(*shown.window);
    input_devices(probe);
    probe.ui().input_device_combo->setCurrentIndex(0);  // the two-channel sound card
    const std::string key = "<live>/Recording 1";
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = key,
                                                                                  .basename = "Recording 1",
                                                                                  .sample_rate = 48000,
                                                                                  .n_channels = 2,
                                                                                  .audio = swelling_tone(2.0, 2, 0.5f),
                                                                                  .key = key,
                                                                                  .loaded_samples = 96000}));
    const FileWidget& fw =
        probe.files()._create_file_widget(key, *probe.files().registry().find(key), false, true, "External");
    probe.panes()._on_add_processor_clicked(key);
    gui::testing::SliceAccess::track(fw).monitor_btn()->click();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

kits::MetricsCell bench_cell(std::optional<double> mcps, std::optional<std::int64_t> retval, std::int64_t heap) {
    kits::MetricsCell c;
    c.mcps = mcps;
    c.retval = retval;
    if (mcps) {
        c.heap_kb = heap;
        c.stack_kb = 6;
        c.text_kb = 48;
        c.data_kb = 3;
        c.bss_kb = 2;
        c.ram_kb = heap + 6 + 48 + 3 + 2;
    }
    return c;
}

kits::ComparisonRow bench_row(std::string id, std::string label, std::string cls, std::optional<double> clock,
                              std::optional<kits::MetricsCell> cell, std::string core, std::string board) {
    kits::PlatformDetails details{{"Core", core}, {"Board", board}, {"MCU", id}};
    if (clock) details.emplace_back("ClockMHz", foundation::format_g(*clock));
    kits::ComparisonRow r{id, label, details, cls, clock, cell, {}};
    if (cell && cell->mcps && clock) r.cpu_load_pct = *cell->mcps * 100.0 / *clock;
    return r;
}

// A track's Benchmarks window over the main window: a green, an amber and a red load, memory
// that does not fit, a failed run and a platform without a run, sorted by the load column with
// the Cortex-M chip on; or, without rows, its empty state.
QImage benchmarks_window(bool with_rows) {
    ShownWindow shown({1500, 700});
    BenchmarksWindow window(shown.window.get());
    views::testing::BenchmarksWindowProbe probe(window);
    std::vector<kits::ComparisonRow> rows;
    if (with_rows)
        rows = {
            bench_row("rt1062", "Cortex-M7 (RT1062)", "Cortex-M", 600.0, bench_cell(68.0, 1, 24), "Cortex-M7",
                      "MIMXRT1062-EVK"),
            bench_row("stm32h7", "Cortex-M7 (STM32H743)", "Cortex-M", 480.0, bench_cell(331.0, 1, 24), "Cortex-M7",
                      "NUCLEO-H743ZI"),
            bench_row("m33", "Cortex-M33 (RA6M5)", "Cortex-M", 200.0, bench_cell(171.0, 1, 20), "Cortex-M33",
                      "EK-RA6M5"),
            bench_row("m4", "Cortex-M4 (STM32F4)", "Cortex-M", 168.0, bench_cell(std::nullopt, -4, 0), "Cortex-M4",
                      "STM32F4-DISCO"),
            bench_row("m55", "Cortex-M55 (Alif E3)", "Cortex-M", 400.0, bench_cell(std::nullopt, 0, 0), "Cortex-M55",
                      "Alif AppKit E3"),
            bench_row("m0", "Cortex-M0+ (RP2040)", "Cortex-M", 133.0, std::nullopt, "Cortex-M0+", "Raspberry Pi Pico"),
            bench_row("a53", "Cortex-A53", "Cortex-A", 1200.0, bench_cell(74.0, 1, 96), "Cortex-A53", "Raspberry Pi 3"),
            bench_row("hifi4", "HiFi4", "Xtensa HiFi", 600.0, bench_cell(52.0, 1, 32), "Xtensa HiFi4",
                      "i.MX RT600 EVK"),
        };
    window.set_data(rows, {"Tarkel Quad", "Delay and Sum", "Window: Hann · Steer: 30°"});
    if (with_rows) {
        probe.click_header(2);
        probe.chip("Cortex-M")->click();
    }
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(100));
    return window.grab().toImage();
}

// The rows the shipped stand-in tables give Tarkel Quad's Delay and Sum at 16 kHz: each platform's
// note says its figures are estimates.
std::vector<kits::ComparisonRow> stand_in_rows() {
    const std::string note = "nominal core and clock; " + std::string(kits::STAND_IN_NOTE);
    std::vector<kits::ComparisonRow> rows;
    for (const auto& [id, core, clock, mcps] : {std::tuple{"cortex_m7_600", "Arm Cortex M7", 600.0, 13.244},
                                                {"cortex_m33_160", "Arm Cortex M33", 160.0, 18.210},
                                                {"cortex_a53_1200", "Arm Cortex A53", 1200.0, 9.933},
                                                {"hifi5_600", "Xtensa HiFi 5", 600.0, 7.450}}) {
        kits::ComparisonRow row = bench_row(id, core, core, clock, bench_cell(mcps, 1, 0), core, "");
        row.details = {{"Core", core}, {"MCU", "-"}, {"ClockMHz", foundation::format_g(clock)}, {"Note", note}};
        rows.push_back(std::move(row));
    }
    return rows;
}

// One track over the shipped stand-in tables, the M7 platform chosen: "stand-in" beside its CPU
// and RAM figures.
QImage stand_in_track() {
    ProcessorPane pane(views::PANE_COLORS[0]);
    pane.set_options({{"Delay and Sum", QString(), QString("Tarkel Quad"), std::nullopt, false}});
    pane.set_selected_source("Delay and Sum");
    pane.set_benchmarks(stand_in_rows(), {"Tarkel Quad", "Delay and Sum", ""}, "cortex_m7_600");
    pane.resize(1300, 160);
    pane.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return pane.grab().toImage();
}

// The Benchmarks window over the shipped stand-in tables: "stand-in" at the right of the chips.
QImage stand_in_benchmarks_window() {
    ShownWindow shown({1500, 700});
    BenchmarksWindow window(shown.window.get());
    window.set_data(stand_in_rows(), {"Tarkel Quad", "Delay and Sum", ""});
    window.resize(1400, 360);
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(100));
    return window.grab().toImage();
}

}  // namespace

std::vector<PictureScene> track_scenes() {
    return {
        // Two configured tracks of one recording with their summaries, the m33 platform's figures
        // and the Polar Pattern button, and "Exported …" for the first in the status bar.
        {"track_metrics", track_metrics},
        // A track's Export under way: the window's progress dialog with its Cancel.
        {"export_progress", export_progress},
        // A recorder slot's first track monitored live: its monitor button green, its Settings greyed and the
        // status bar naming its mode.
        {"live_monitor", live_monitor},
        // A track's Benchmarks window: bars green, amber and red by load, the rows without figures
        // saying why across the figure columns, sorted by load with the Cortex-M chip on.
        {"benchmarks_window", [] { return benchmarks_window(true); }},
        // The same window for a mode without benchmarks: "No benchmarks for this mode."
        {"benchmarks_window_empty", [] { return benchmarks_window(false); }},
        // A track and its Benchmarks window over the stand-in tables the build ships: "stand-in"
        // beside the CPU and RAM figures and in the window.
        {"track_metrics_stand_in", stand_in_track},
        {"benchmarks_window_stand_in", stand_in_benchmarks_window},
    };
}

}  // namespace tarkel::tools
