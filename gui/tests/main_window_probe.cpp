#include "gui/tests/main_window_probe.h"

#include "gui/model/loaded_file.h"
#include "gui/tests/slice_access.h"
#include "kits/benchmarks.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"

#include <QtWidgets/QLayoutItem>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <fstream>
#include <utility>

namespace tarkel::gui::testing {

// Built on the first call and shared by later callers, which is sound because the data is const.
// Standard error is captured only while the tables load, since the guard ends with the lambda.
std::shared_ptr<const kits::BenchmarkData> no_benchmarks() {
    static const auto none = [] {
        const tarkel::testing::CapturedStderr quiet;  // "[benchmarks] no benchmark_results.csv found"
        return std::make_shared<const kits::BenchmarkData>(std::span<const std::filesystem::path>(),
                                                           std::span<const std::filesystem::path>(), false);
    }();
    return none;
}

namespace {

// Fourteen columns; the rows below are matched to them by position, so a column added here needs a
// field in each row.
constexpr const char* RESULTS_HEADER =
    "RetVal,Tarkel,Mode,Platform,Params,SampleRateHz,MCPS,HeapUsedBytes,StackUsedBytes,TextSectionBytes,"
    "DataSectionBytes,BssSectionBytes,FrameSizeSamples,AlgorithmicLatencySamples\n";

// Tables of the two platforms with these result rows, built without their loading lines.
std::shared_ptr<const kits::BenchmarkData> two_platforms_measuring(const std::filesystem::path& dir,
                                                                   const std::string& rows) {
    const std::vector<std::filesystem::path> results{dir / "benchmark_results.csv"};
    const std::vector<std::filesystem::path> platforms{dir / "benchmark_platforms.csv"};
    // Each stream is a temporary, closed and flushed at the end of its statement, so both files
    // are complete before BenchmarkData reads them. A second call with the same directory
    // overwrites them.
    std::ofstream(results[0]) << RESULTS_HEADER << rows;
    // The names rt and m33 are what the Platform column of the result rows refers to.
    std::ofstream(platforms[0]) << "Platform,Core,MCU,ClockMHz,Notes\nrt,Arm Cortex M7,NXP (RT1062),600,\n"
                                   "m33,Arm Cortex M33,Plain chip,100,\n";
    const tarkel::testing::CapturedStderr quiet;
    return std::make_shared<const kits::BenchmarkData>(results, platforms, false);
}

}  // namespace

// One row per platform with the fields after Platform left blank: enough for both platforms to
// appear, with no measurement to show.
std::shared_ptr<const kits::BenchmarkData> two_benchmark_platforms(const std::filesystem::path& dir) {
    return two_platforms_measuring(dir, "1,g,M,rt,,,,,,,,,,\n1,g,M,m33,,,,,,,,,,\n");
}

// The MCPS values all differ (10 and 30 on rt, 20 and 40 on m33, for Uniform and Hann), so a
// figure tells which platform and window it was taken from. Memory, frame size and latency are the
// same in each row.
std::shared_ptr<const kits::BenchmarkData> quad_benchmarks(const std::filesystem::path& dir) {
    return two_platforms_measuring(dir,
                                   "1,Tarkel Quad,Delay and Sum,rt,Window=Uniform,48000,10,2048,1024,,,,256,0\n"
                                   "1,Tarkel Quad,Delay and Sum,rt,Window=Hann,48000,30,2048,1024,,,,256,0\n"
                                   "1,Tarkel Quad,Delay and Sum,m33,Window=Uniform,48000,20,2048,1024,,,,256,0\n"
                                   "1,Tarkel Quad,Delay and Sum,m33,Window=Hann,48000,40,2048,1024,,,,256,0\n");
}

// Both names must match exactly. Every known pair gets the same measurement id and file name, so a
// test can check that an entry exists but not tell two entries apart by those fields.
std::optional<polar::PolarEntry> FixedPolarIndex::entry_for(std::string_view tarkel, std::string_view mode) const {
    for (const auto& [group, known_mode] : known_)
        if (group == tarkel && known_mode == mode)
            return polar::PolarEntry{.tarkel = group,
                                     .measurement_id = 7,
                                     .file = std::filesystem::path("7.npz"),
                                     .binary_input_order = {},
                                     .reference_params = {},
                                     .skipped_reason = std::nullopt};
    return std::nullopt;
}

// In manual mode both members point to one object: the window starts jobs through launcher and the
// test runs them through manual. Otherwise manual is left unset, which bring_in_kits() checks for.
TestSeams::TestSeams(Launching launching) {
    if (launching == Launching::manual) {
        manual = std::make_shared<views::testing::ManualLauncher>();
        launcher = manual;
    } else {
        launcher = std::make_shared<foundation::ThreadLauncher>();
    }
}

// Takes a snapshot: a seam must be set before this call, and assigning another value to it
// afterwards does not reach the Deps already returned. To change one later, a test writes to the
// window's own deps.
Deps TestSeams::deps() {
    Deps deps;
    // Both lambdas capture a copy of the clock pointer and not this, so now and sleep work on the
    // same clock and do not depend on the TestSeams object.
    deps.clock = [clock = clock] { return clock->now(); };
    deps.sleep = [clock = clock](double seconds) { clock->sleep(seconds); };
    deps.launcher = launcher;
    deps.audio_backend = backend;
    deps.platform_rules = platform_rules;
    deps.settings_path = settings_path;
    deps.dialogs = dialogs;
    deps.resident_set_bytes = resident_set_bytes;
    deps.load_take = load_take;
    deps.register_bundled_dod = register_bundled_dod;
    deps.installed_build = installed_build;
    deps.updater = updater;
    deps.info_dialog = info_dialog;
    deps.benchmark_results_path = benchmark_results_path;
    deps.benchmarks = benchmarks;
    deps.shipped_folders = shipped_folders;
    deps.sample_library = samples;
    deps.alsa_dev_dir = alsa_dev_dir;
    deps.proc_asound_dir = proc_asound_dir;
    deps.coreaudio_functions = coreaudio_functions;
    deps.track_settings_editor = track_settings_editor;
    deps.quonn_console = quonn_console;
    deps.dunt_update_dialog = dunt_update_dialog;
    deps.load_dod_calibration = load_dod_calibration;
    deps.dod_calibration_dialog = dod_calibration_dialog;
    deps.dod_generator = dod_generator;
    deps.ambisonics_window = ambisonics_window;
    deps.transcription_window = transcription_window;
    return deps;
}

const std::vector<FileWidget*>& MainWindowProbe::blocks() { return SliceAccess::blocks(files()); }

// Returns the widgets in layout order. Items without a widget, such as spacers, are skipped, and a
// missing layout gives an empty list.
std::vector<QWidget*> MainWindowProbe::file_area_widgets() {
    std::vector<QWidget*> widgets;
    QVBoxLayout* layout = ui().files_layout;
    for (int i = 0; layout && i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    return widgets;
}

void MainWindowProbe::register_file(std::shared_ptr<LoadedFile> record) {
    // The key is taken in its own statement because the order in which call arguments are
    // evaluated is unspecified: the record could be moved away before key() was called on it.
    std::string key = record->key();
    files().add_record(std::move(key), std::move(record));
}

// Places a block without adding a record for it, so code that looks its key up among the loaded
// files finds nothing unless register_file() was called too.
FileWidget& MainWindowProbe::register_widget(std::unique_ptr<FileWidget> widget) {
    // Ownership passes from the unique_ptr to Qt's widget tree here; from now on the block list
    // and the returned reference only point to the block.
    FileWidget* placed = widget.release();
    ui().files_layout->addWidget(placed);
    SliceAccess::append_block(files(), placed);
    placed->set_row_actions(&shell().row_actions());
    playback()._connect_echo_pane(*placed->echo_ref_pane());
    panes()._restretch_files();  // the file list in place of the drop hint, as the registry does
    return *placed;
}

ProcessorPane& MainWindowProbe::register_pane(FileWidget& widget, const std::optional<std::string>& color) {
    ProcessorPane* pane = widget.add_proc_pane(color, SliceAccess::key<PanesSlice>());
    // Seeds the new pane's id with no result and empty options, so the render and panes slices
    // both know the pane before its signals are connected.
    SliceAccess::proc_result(render())[pane->proc_id()] = std::nullopt;
    SliceAccess::proc_options(panes())[pane->proc_id()] = {};
    playback()._connect_pane(*pane);
    panes()._restretch_files();
    return *pane;
}

// A manual launcher holds the arrival job until it is run by name; with real threads pumping alone
// is enough. The job's own result is ignored, since the answer is whether the kits are in within
// the bound.
bool MainWindowProbe::bring_in_kits(TestSeams& seams, std::chrono::milliseconds bound) {
    if (seams.manual) (void)seams.manual->run_named("kit-arrival");
    return views::testing::pump_until([&] { return plugins().kits_in(); }, bound);
}

bool MainWindowProbe::opened(std::chrono::milliseconds bound) {
    // Repeats until no file-open job is left, so several queued openings are all run. With a
    // thread launcher the cast gives null and the loop is skipped.
    if (const auto manual = std::dynamic_pointer_cast<views::testing::ManualLauncher>(ctx().deps.launcher))
        while (manual->run_named("file-open")) {
        }
    return views::testing::pump_until([&] { return files().openings() == 0; }, bound);
}

bool MainWindowProbe::settle(std::chrono::milliseconds bound) { return settle_leaving(0, bound); }

// For tests that hold some workers back on purpose and want everything else finished. The count
// must match exactly, so if fewer than that many are running the wait also ends in false.
bool MainWindowProbe::settle_leaving(std::size_t running, std::chrono::milliseconds bound) {
    // A finished worker's last messages may still wait for the drain's next turn (it hands them
    // out under a time budget), and what they start (a load's end starts its renders) is in flight.
    return views::testing::pump_until(
        [&] {
            // size() counts finished workers not yet cleared away as well. With one job held,
            // running 1 and size 2 means another worker has ended but still has messages to hand
            // out, so pumping goes on.
            return ctx().workers.running() == running && ctx().workers.size() == running &&
                   render().pending_results().empty() && files().openings() == 0;
        },
        bound);
}

}  // namespace tarkel::gui::testing
