#pragma once
#include "audio/platform_support.h"         // PlatformRules held by value
#include "foundation/error.h"               // Cancelled in AmbisonicsWindowDone
#include "foundation/file_io.h"             // RenameCall, the take move's seam
#include "foundation/runtime_paths.h"       // ShippedFolders held by value
#include "gui/model/board_identity.h"       // the stand-in BoardIdentity held by default
#include "gui/model/coreaudio_listener.h"   // load_coreaudio_functions, the Core Audio seam's default
#include "gui/model/doa_take_seam.h"        // the stand-in DoaTakeSeam held by default
#include "gui/model/quonn_console.h"        // the stand-in QuonnConsole held by default
#include "gui/model/sample_library_seam.h"  // the library on disk held by default
#include "gui/model/window_constants.h"     // ALSA_DEV_DIR, the watched folder's default
#include "views/track_settings_dialog.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::ambisonics {
struct AmbisonicsTrack;
class InputChoice;
class OutputChoice;
class SourceSpan;
}
namespace tarkel::audio {
class AudioBackend;
}
namespace tarkel::doa {
struct DoaTake;
}
namespace tarkel::foundation {
class JobControl;
class Launcher;
}
namespace tarkel::kits {
class BenchmarkData;
}
namespace tarkel::updater {
class Updater;
}

namespace tarkel::views {
class Dialogs;
class DuntService;
}

class QDialog;
class QWidget;
struct TranscriptionWindowArgs;

namespace tarkel::gui {

/// What the Generate Calibration dialog was accepted with: the 3QUEST take folder, the ticked
/// capsules (0-based columns of the take's device recording, ascending), the calibration's name
/// (trimmed) and the .dod file to write.
struct DodCalibrationRequest {
    std::filesystem::path folder;
    std::vector<int> channels;
    std::string name;
    std::filesystem::path dest;
};

/// The Generate Calibration dialog run modally over `parent`, proposing `out_dir` for the file and
/// starting its take-folder picker at `start_dir` (empty: the picker's own start); the request
/// once Generate was pressed, none when it ended otherwise. GUI thread.
using DodCalibrationDialogRun = std::function<std::optional<DodCalibrationRequest>(
    QWidget* parent, const std::filesystem::path& out_dir, const std::filesystem::path& start_dir)>;
/// Calibrates the request's capsules of its take and writes the .dod file exactly at `dest`
/// (missing parent folders made); returns the path written. It reports its stages to `control`
/// (each stage's share done in ubf::product::CALIBRATION_STEPS) and leaves with tarkel::Cancelled,
/// writing nothing, once `control` is asked to stop. A request or take
/// it refuses throws a tarkel::Error whose message is the one-line reason; other failures throw
/// their own kinds. Runs on a worker thread, takes minutes and touches no widget.
using DodGenerator =
    std::function<std::filesystem::path(const DodCalibrationRequest&, const foundation::JobControl& control)>;
/// How the opening of an Ambisonics window ended: the window, tarkel::Cancelled for a preparation
/// the user cancelled, or the failure.
using AmbisonicsWindowDone = std::function<void(std::variant<QDialog*, Cancelled, std::exception_ptr>)>;
/// Reads a recording's source spans from its transcript sidecar; run on the preparation's worker.
using AmbisonicsSourcesRead = std::function<std::vector<ambisonics::SourceSpan>()>;
/// Opens a new Ambisonics window over `parent`, application-modal and deleted on close: the
/// recording to play (none: live inputs only) with the read of its source spans (empty: the track
/// keeps those it has), the input and output choices with the rows first selected. `done` gets
/// the window (which it connects and shows) or why there is none once the launcher's worker has
/// read the calibration tables and the source spans and prepared the recording, under the
/// preparation's dialog; a failure before the preparation may also throw.
using AmbisonicsWindowFactory = std::function<void(
    QWidget* parent, const std::optional<ambisonics::AmbisonicsTrack>& track, AmbisonicsSourcesRead read_sources,
    const std::vector<ambisonics::InputChoice>& inputs, const std::vector<ambisonics::OutputChoice>& outputs,
    int input_index, int output_index, AmbisonicsWindowDone done)>;
/// A new Transcription window for one recording (views/transcription_window.h's TranscriptionWindow
/// in the program): a parentless top-level QDialog with the slots resync() and
/// close_programmatically(), hidden (not deleted) by a user's close; `parent` is its owner only.
using TranscriptionWindowFactory = std::function<QDialog*(QWidget* parent, TranscriptionWindowArgs args)>;

/// The information dialogs of the Help menu.
enum class InfoDialogKind { changelog, licenses };

/// What the track Settings dialog hands back when it ends by Save: the edited values in row order
/// and the picked pipeline rate (0 without one).
struct TrackSettingsAnswer {
    views::PluginConfigResult values;
    int sample_rate = 0;
};
/// Runs the modal track Settings dialog on a kit interface (none: the rate alone), the track's
/// values and the options, parented to the widget; its answer after Save, none when it ends
/// otherwise. GUI thread.
using TrackSettingsEditor = std::function<std::optional<TrackSettingsAnswer>(
    const kits::KitInterfacePtr&, const kits::ParamConfig&, QWidget* parent, const views::PluginConfigOptions&)>;

/// The Generate Calibration dialog (views/dod_calibration_dialog.h) over `parent`, its pickers
/// through `dialogs`, run modally; the request once Generate was pressed.
[[nodiscard]] std::optional<DodCalibrationRequest> run_dod_calibration_dialog(views::Dialogs& dialogs, QWidget* parent,
                                                                              const std::filesystem::path& out_dir,
                                                                              const std::filesystem::path& start_dir);

/// ubf::dod_calibrate::generate_calibration of the request, into `dest` exactly.
[[nodiscard]] std::filesystem::path generate_dod_calibration(const DodCalibrationRequest& request,
                                                             const foundation::JobControl& control);

/// kits::kit_registry().load_dod_calibration(path).
[[nodiscard]] std::string load_dod_into_program_registry(const std::filesystem::path& path);

/// What the main window is built over: every seam through which it reaches time, threads, audio
/// devices and the system's rules for them, its settings file, the user's dialogs and the
/// process's memory figure. The program
/// passes production_deps(); tests pass fakes (views/tests/qt_test_support.h), so a window runs
/// offscreen without devices, threads of its own or a modal loop.
struct Deps {
    /// Monotonic seconds.
    std::function<double()> clock;
    /// Waits the given seconds (worker threads only).
    std::function<void(double)> sleep;
    /// Starts every worker of the window.
    std::shared_ptr<foundation::Launcher> launcher;
    /// Opens every audio stream of the window; outlives every player, monitor and broker.
    std::shared_ptr<audio::AudioBackend> audio_backend;
    /// What differs between systems in device discovery; tests hand another system's rules.
    audio::PlatformRules platform_rules = audio::current_rules();
    /// The settings file (INI).
    std::filesystem::path settings_path;
    /// Every file dialog and message box of the window.
    std::shared_ptr<views::Dialogs> dialogs;
    /// Bytes of the process's resident set for the memory report; none when the system would
    /// not say. GUI thread.
    std::function<std::optional<std::uint64_t>()> resident_set_bytes;
    /// The in-app updater, or none when this build has none (updater/updater.h); the start-up
    /// configures it.
    std::shared_ptr<updater::Updater> updater;
    /// Which Quonn board stands behind a capture device (the Input list's board ids); the
    /// stand-in knows no board. GUI thread.
    std::shared_ptr<const BoardIdentity> board_identity = no_board_identity();
    /// The sample library's manifest, cache, mirror and downloads; tests hand a fake over a folder.
    /// GUI thread.
    std::shared_ptr<SampleLibrarySeam> sample_library = sample_library_on_disk();
    /// The take video's writer and camera calibration reader. GUI thread.
    std::shared_ptr<DoaTakeSeam> doa_take_video = gui::doa_take_video();
    /// How a take the closing window keeps is moved into its folder: rename(2); a test hands one
    /// that fails as across file systems (foundation::move_file).
    foundation::RenameCall rename_file = ::rename;
    /// The camera take beside a recording, or null (doa::load_take; a test hands a fake take).
    /// GUI thread.
    std::function<std::shared_ptr<const doa::DoaTake>(const std::filesystem::path&)> load_take;
    /// Lists the shipped Vavoroziziv Uzizevirar calibrations as kits of the program's kit registry
    /// (kits::register_shipped_calibrations); the development channel's start. May throw.
    std::function<void()> register_bundled_dod;
    /// Whether this is an installed build (foundation::is_frozen()); a run from the source tree
    /// never calls the updater.
    bool installed_build = false;
    /// A new information dialog parented to the given window (ChangelogDialog, LicensesDialog in the
    /// program); none opens nothing. May throw views::TextFileError.
    std::function<std::unique_ptr<QDialog>(InfoDialogKind, QWidget* parent)> info_dialog;
    /// benchmark_results.csv as kits::results_path() finds it now, or none.
    std::function<std::optional<std::filesystem::path>()> benchmark_results_path;
    /// The benchmark tables whose platforms the toolbar offers; null for the process-wide ones
    /// (kits::BenchmarkData::instance()).
    std::shared_ptr<const kits::BenchmarkData> benchmarks;
    /// Where the shipped manuals are looked up.
    foundation::ShippedFolders shipped_folders = foundation::shipped_folders();
    /// The Linux hot-plug trigger's folder, and the kernel's ALSA folder whose open capture
    /// substreams hold a rescan back.
    std::filesystem::path alsa_dev_dir = std::filesystem::path(std::string(ALSA_DEV_DIR));
    std::filesystem::path proc_asound_dir = "/proc/asound";
    /// The Core Audio listener functions of the macOS trigger; none where there are none.
    std::function<std::optional<CoreAudioFunctions>()> coreaudio_functions = load_coreaudio_functions;
    /// The track Settings dialog (PluginConfigDialog in the program).
    TrackSettingsEditor track_settings_editor;
    /// The Quonn boards' serial consoles, for the raw-mode switch; the stand-in finds no port.
    /// GUI thread (a send blocks it).
    std::shared_ptr<QuonnConsole> quonn_console = no_quonn_console();
    /// A new Dunt firmware-update dialog parented to the given window, run modally by the Debug
    /// menu; none while this build has none (the menu entry is then disabled).
    std::function<std::unique_ptr<QDialog>(QWidget* parent)> dunt_update_dialog;
    /// Lists one Vavoroziziv Uzizevirar calibration file as a kit until the program ends and returns
    /// its kit label (kits::KitRegistry::load_dod_calibration on the program's registry); a file
    /// it refuses throws kits::KitRegistryError with the reason. On the GUI thread, or on a worker
    /// of the window while a window-modal dialog keeps every other change of the registry out.
    std::function<std::string(const std::filesystem::path&)> load_dod_calibration = load_dod_into_program_registry;
    /// Generate Vavoroziziv Uzizevirar Calibration's dialog and generator; while either is unset
    /// the Tools entry is hidden.
    DodCalibrationDialogRun dod_calibration_dialog;
    DodGenerator dod_generator;
    /// The Ambisonics window; while unset no block shows its Ambisonics button.
    AmbisonicsWindowFactory ambisonics_window;
    /// The Transcription window; while unset no block shows its Transcription button.
    TranscriptionWindowFactory transcription_window;
};

/// The Ambisonics window (views/ambisonics_window.h) over the audio backend. The track is given
/// its source spans and prepared (brought to the renderer's rate, its talker found) as a modal job
/// (views/job_runner.h)
/// started through `launcher`, behind an AmbisonicsPreparationDialog that follows its progress and
/// offers Cancel; the window is then built on the prepared track. A Cancel before the end was
/// delivered opens no window.
[[nodiscard]] AmbisonicsWindowFactory ambisonics_window_factory(std::shared_ptr<audio::AudioBackend> audio_backend,
                                                                std::shared_ptr<foundation::Launcher> launcher);

/// Where the program's Dunt service looks for the bootloader port and the firmware image; an empty
/// one is the flasher's own lookup (devices/dunt.h). A test hands the fake ROM loader's terminal
/// and an image in a folder of its own.
struct DuntLookups {
    std::function<std::optional<std::string>()> find_bootloader_port;
    std::function<std::optional<std::filesystem::path>()> find_firmware;
};

/// The Dunt flasher of devices/dunt as the update dialog reaches it: the lookups above, the connect
/// check and the flash job on the port by name.
[[nodiscard]] std::shared_ptr<views::DuntService> device_dunt_service(DuntLookups lookups = {});

/// Makes the Debug menu's Dunt firmware dialogs (views/dunt_update_dialog.h), each new one over
/// `dunt` (which may not be null).
[[nodiscard]] std::function<std::unique_ptr<QDialog>(QWidget* parent)> dunt_update_dialog_factory(
    std::shared_ptr<views::DuntService> dunt);

/// The steady clock, a real sleep, threads through foundation's launcher, the program's PortAudio
/// binding (bound when the program loaded, gui/entry.h) and this system's device rules, the
/// user's settings.ini, Qt's dialogs,
/// the system's resident-set figure (foundation/process_memory.h) and the shipped calibrations
/// registered with the program's kit registry.
[[nodiscard]] Deps production_deps(std::shared_ptr<audio::AudioBackend> audio_backend);

}  // namespace tarkel::gui
