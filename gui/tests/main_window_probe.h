#pragma once
#include "doa/doa_take.h"
#include "foundation/tests/test_support.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/main_window.h"
#include "gui/model/tests/fake_sample_library.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "polar/polar_index.h"
#include "views/tests/qt_test_support.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Main windows in tests and screenshot scenes: the seams a test window is built over, and a probe
// that reaches each slice's state through the window's slice accessors.
namespace tarkel::gui::testing {

/// How a test window starts its workers.
enum class Launching { manual, threads };

/// Benchmark tables without a platform, built without their loading lines.
[[nodiscard]] std::shared_ptr<const kits::BenchmarkData> no_benchmarks();
/// Benchmark tables of two platforms, "rt" ("Arm Cortex M7 (RT1062)") then "m33", from files
/// written under `dir`, built without their loading lines.
[[nodiscard]] std::shared_ptr<const kits::BenchmarkData> two_benchmark_platforms(const std::filesystem::path& dir);
/// The same two platforms measuring Tarkel Quad's Delay and Sum at 48000 Hz with each Window
/// option: 10 (Uniform) and 30 (Hann) MCPS on rt, 20 and 40 on m33, frames of 256 samples.
[[nodiscard]] std::shared_ptr<const kits::BenchmarkData> quad_benchmarks(const std::filesystem::path& dir);

/// A measurement index that knows the (ABI group, mode) pairs it is given, each with measurement 7.
class FixedPolarIndex final : public polar::PolarIndex {
public:
    explicit FixedPolarIndex(std::vector<std::pair<std::string, std::string>> known) : known_(std::move(known)) {}
    [[nodiscard]] std::optional<polar::PolarEntry> entry_for(std::string_view tarkel,
                                                             std::string_view mode) const override;

private:
    std::vector<std::pair<std::string, std::string>> known_;
};

/// Fakes for every seam of a window: the audio layer's fake backend under this system's device
/// rules (its calls made on the caller's thread, so a test sees a stream as soon as it was asked
/// for; the audio layer's and the live windows' own tests drive the owner's threads), a manual launcher (or real threads), a fake clock, scripted dialogs, a settings file of
/// its own and a fixed resident set. Outlives its windows.
struct TestSeams {
    explicit TestSeams(Launching launching = Launching::manual);

    /// Deps over these fakes; each call hands out the same objects.
    [[nodiscard]] Deps deps();

    std::shared_ptr<audio::testing::FakeBackend> backend =
        std::make_shared<audio::testing::FakeBackend>(audio::CallThread::caller);
    /// The device rules the window runs; another system's for a test of that system.
    audio::PlatformRules platform_rules = audio::current_rules();
    std::shared_ptr<views::testing::ManualLauncher> manual;  // null with Launching::threads
    std::shared_ptr<foundation::Launcher> launcher;
    std::shared_ptr<views::testing::FakeClock> clock = std::make_shared<views::testing::FakeClock>();
    std::shared_ptr<views::testing::ScriptedDialogs> dialogs = std::make_shared<views::testing::ScriptedDialogs>();
    tarkel::testing::TempDir dir;
    std::filesystem::path settings_path = dir / "settings.ini";
    /// An installed build or a run from the source tree, the updater (none by default), the
    /// information dialogs (none by default) and the benchmark results table (none by default).
    bool installed_build = false;
    std::shared_ptr<updater::Updater> updater;
    std::function<std::unique_ptr<QDialog>(InfoDialogKind, QWidget*)> info_dialog;
    std::function<std::optional<std::filesystem::path>()> benchmark_results_path = [] {
        return std::optional<std::filesystem::path>();
    };
    /// The benchmark tables; empty ones (no platform) by default.
    std::shared_ptr<const kits::BenchmarkData> benchmarks = no_benchmarks();
    /// Where shipped manuals are found: an empty program folder of the seams' own by default.
    foundation::ShippedFolders shipped_folders =
        foundation::shipped_folders_for(true, dir / "program", dir / "program");
    /// The sample library: a fake over a cache folder of the seams' own, listing nothing unless a
    /// test publishes or lays out files.
    std::shared_ptr<FakeSampleLibrary> samples = [this] {
        auto library = std::make_shared<FakeSampleLibrary>();
        library->cache = dir / "sample_cache";
        return library;
    }();
    /// The memory report's resident set: a fixed 50 MiB unless a test says otherwise.
    std::function<std::optional<std::uint64_t>()> resident_set_bytes = [] {
        return std::optional<std::uint64_t>(std::uint64_t{50} << 20);
    };
    /// The camera take beside a recording: the program's own loader unless a test fakes one.
    std::function<std::shared_ptr<const doa::DoaTake>(const std::filesystem::path&)> load_take = doa::load_take;
    /// The development channel's calibration registration: counted here and registering nothing,
    /// unless a test says otherwise.
    std::shared_ptr<int> dod_registrations = std::make_shared<int>(0);
    std::function<void()> register_bundled_dod = [count = dod_registrations] { ++*count; };
    /// The hot-plug trigger's folder and the ALSA process folder: missing folders of the seams'
    /// own unless a test makes them, so no window watches the machine's sound devices.
    std::filesystem::path alsa_dev_dir = dir / "snd";
    std::filesystem::path proc_asound_dir = dir / "asound";
    /// The Core Audio functions of a window on macOS rules: none unless a test fakes them.
    std::function<std::optional<CoreAudioFunctions>()> coreaudio_functions = [] {
        return std::optional<CoreAudioFunctions>();
    };
    /// The track Settings dialog: it ends without Save unless a test scripts it.
    TrackSettingsEditor track_settings_editor = [](const auto&, const auto&, QWidget*, const auto&) {
        return std::optional<TrackSettingsAnswer>();
    };
    /// The boards' serial consoles (the stand-in that finds no port unless a test fakes one) and
    /// the Dunt firmware dialog (none by default).
    std::shared_ptr<QuonnConsole> quonn_console = no_quonn_console();
    std::function<std::unique_ptr<QDialog>(QWidget*)> dunt_update_dialog;
    /// Listing a calibration file as a kit: the program's registry unless a test fakes it; the
    /// later tools' dialogs and windows, none by default.
    std::function<std::string(const std::filesystem::path&)> load_dod_calibration = load_dod_into_program_registry;
    DodCalibrationDialogRun dod_calibration_dialog;
    DodGenerator dod_generator;
    AmbisonicsWindowFactory ambisonics_window;
    TranscriptionWindowFactory transcription_window;
};

/// The window's slices and shared state, as tests and scenes read and arrange them.
class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow& window) : window_(window) {}

    [[nodiscard]] MainWindow& window() { return window_; }
    [[nodiscard]] WindowContext& ctx() { return window_.context(); }
    [[nodiscard]] PanesSlice& panes() { return window_.panes(); }
    [[nodiscard]] FilesSlice& files() { return window_.files(); }
    [[nodiscard]] RenderSlice& render() { return window_.render(); }
    [[nodiscard]] PlaybackSlice& playback() { return window_.playback(); }
    [[nodiscard]] DevicesSlice& devices() { return window_.devices(); }
    [[nodiscard]] RecorderSlice& recorder() { return window_.recorder(); }
    [[nodiscard]] PluginsSlice& plugins() { return window_.plugins(); }
    [[nodiscard]] LaunchersSlice& launchers() { return window_.launchers(); }
    [[nodiscard]] ShellSlice& shell() { return window_.shell(); }
    [[nodiscard]] WindowUi& ui() { return ctx().ui; }

    /// The widgets of the file area in display order (the file widgets).
    [[nodiscard]] std::vector<QWidget*> file_area_widgets();
    /// The file widgets in display order, to drive as the slices do through the pane lookups (the
    /// files slice hands them out const).
    [[nodiscard]] const std::vector<FileWidget*>& blocks();

    /// Puts `record` into the registry under its key, as a finished load leaves it (its file
    /// widget and panes are not made here).
    void register_file(std::shared_ptr<LoadedFile> record);
    /// Appends `widget` to the window's file widgets and to the file area, which takes it over, as
    /// the track registry places a new block; of its wiring only its echo-reference pane's double
    /// and right clicks reach the window.
    FileWidget& register_widget(std::unique_ptr<FileWidget> widget);
    /// Adds a track pane to `widget` (the next colour, or `color`) and enters its id in the pane
    /// tables with nothing to show and no source options, as a new track starts; its clicks reach
    /// playback as the window connects them.
    ProcessorPane& register_pane(FileWidget& widget, const std::optional<std::string>& color = std::nullopt);

    /// Runs the kits of the window's start that `seams`' manual launcher keeps (none for a window
    /// that had none to bring in) and pumps until the window has them, or `bound` passes.
    bool bring_in_kits(TestSeams& seams, std::chrono::milliseconds bound = std::chrono::seconds(30));

    /// Waits for the recordings the window is opening (a drop, Swap Recording, Undo) to be in:
    /// their openings run here when the window's launcher is a manual one, on their own threads
    /// otherwise; pumps until none is left (their blocks built and their loads started, not run),
    /// or `bound` passes.
    bool opened(std::chrono::milliseconds bound = std::chrono::seconds(30));

    /// Nothing in flight: no worker of the window is still running.
    [[nodiscard]] bool idle() { return ctx().workers.running() == 0; }
    /// Pumps events until idle(), the drain has reaped every worker and every recording being
    /// opened is in, or `bound` passes.
    bool settle(std::chrono::milliseconds bound = std::chrono::seconds(30));
    /// The same while `running` workers are meant to go on (a take being captured): until exactly
    /// that many run and every other has been reaped.
    bool settle_leaving(std::size_t running, std::chrono::milliseconds bound = std::chrono::seconds(30));

private:
    MainWindow& window_;
};

}  // namespace tarkel::gui::testing
