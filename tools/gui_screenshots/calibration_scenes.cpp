#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "foundation/error.h"
#include "foundation/tests/test_support.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/kit_registry.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/dod_calibration_dialog.h"
#include "views/dod_calibration_progress.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/take_folder.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

namespace fs = std::filesystem;

// The dialog, saving into the program's calibration folder, over a take the scene writes into the
// samples folder: the folder chosen through the scripted picker, the capsules `ticked` (0-based)
// left ticked, `name` typed when not empty.
Picture dialog_picture(views::testing::TakeParts parts, const std::vector<int>& ticked, const QString& name) {
    SampleFolder take_folder("bench7");
    for (const char* written : {"bench7_dut.wav", "bench7_reference.wav", "bench7_labels.txt"})
        (void)take_folder.file(written);
    const fs::path take = views::testing::write_take_folder(take_folder.path(), "bench7", 4, parts);
    views::testing::ScriptedDialogs dialogs;
    dialogs.file_names.push_back(QString::fromStdString(take.string()));
    DodCalibrationDialog dialog(nullptr, kits::user_dod_dir(), QString(), dialogs);
    dialog.folder_button()->click();
    if (!name.isEmpty()) dialog.name_field()->setText(name);
    const auto& boxes = dialog.capsule_boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(std::find(ticked.begin(), ticked.end(), static_cast<int>(i)) != ticked.end());
    dialog.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return grabbed(dialog);
}

// The progress window at "Measuring talker levels… 40%", 40 s in, centred over the main window.
Picture progress_picture() {
    ShownWindow shown(QSize(1280, 800));
    DodCalibrationProgress progress("Bench 7", "bench7", shown.window.get());
    progress.set_elapsed(40);
    progress.set_stage("talker levels", 0.4);
    progress.adjustSize();
    progress.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return centred_over(*shown.window, progress);
}

// File > Load Vavoroziziv Uzizevirar Calibration of two files, the first being read: the progress
// window over the main window, its worker held until the window goes.
Picture loading_picture() {
    ShownWindow shown(QSize(1280, 800));
    gui::testing::MainWindowProbe probe(*shown.window);
    probe.launchers()._load_dod_paths(
        {(shown.seams.dir / "Bench 7.dod").string(), (shown.seams.dir / "Desk.dod").string()});
    auto* dialog = shown.window->findChild<QProgressDialog*>();
    if (!dialog) throw Error("the loading shows no progress window");
    views::testing::pump_for(std::chrono::milliseconds(50));
    return centred_over(*shown.window, *dialog);
}

// File > Load Vavoroziziv Uzizevirar Calibration of `paths`, which lists them on a worker, to the
// loading's report.
void load_calibrations(gui::testing::MainWindowProbe& probe, const std::vector<std::string>& paths) {
    probe.launchers()._load_dod_paths(paths);
    if (!views::testing::pump_until([&] { return !probe.launchers().tool_job_running(); }, std::chrono::seconds(30)))
        throw Error("the calibrations' loading did not end");
}

// File > Load Vavoroziziv Uzizevirar Calibration of 1,500 files that are not there: the warning
// names the first ten with the registry's reason and counts the rest, which the log lists, in a
// box that fits the screen with its OK button.
Picture many_refused_picture() {
    ShownWindow shown(QSize(1280, 800));
    gui::testing::MainWindowProbe probe(*shown.window);
    QImage picture;
    picture_warnings(shown, picture);
    std::vector<std::string> paths;
    for (int i = 1; i <= 1500; ++i)
        paths.push_back((shown.seams.dir / ("Bench session take " + std::to_string(i) + ".dod")).string());
    probe.launchers()._load_dod_paths(paths);
    // The loading runs on one of the window's workers, which the scene's launcher keeps.
    while (shown.seams.manual->run_named("dod-load")) {
    }
    if (!views::testing::pump_until([&] { return !probe.launchers().tool_job_running(); }, std::chrono::seconds(30)))
        throw Error("the calibrations' loading did not end");
    if (picture.isNull()) throw Error("the loading showed no warning");
    return picture;
}

}  // namespace

void calibration_loaded(gui::testing::MainWindowProbe& probe) {
    using namespace calibration::testing;
    probe.ctx()._is_dev_channel = true;
    constexpr int rate = 16000;
    const std::string key = "/recordings/bench7.wav";
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(rate, 2);
    // A 220 Hz tone swelling twice a second, the second capsule a little quieter.
    for (std::size_t f = 0; f < audio.frames(); ++f) {
        const double t = static_cast<double>(f) / rate;
        const double tone = std::sin(2 * M_PI * 220 * t) * (0.5 - 0.5 * std::cos(2 * M_PI * 2 * t));
        for (std::size_t c = 0; c < 2; ++c) audio(f, c) = static_cast<float>((0.5 - 0.1 * c) * tone);
    }
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = key,
                                                                                  .basename = "bench7.wav",
                                                                                  .sample_rate = rate,
                                                                                  .n_channels = 2,
                                                                                  .audio = audio,
                                                                                  .key = key,
                                                                                  .loaded_samples = rate}));
    probe.files()._create_file_widget(key, *probe.files().registry().find(key));
    FileWidget& block = gui::testing::SliceAccess::block(probe.files(), key);
    // The registry reads the files again when it refreshes its listing: they stay for the run, in a
    // folder named for it, which the next run sweeps when this one was ended by a signal.
    static const tarkel::testing::TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"Bench 7", "Desk"}) {
        const fs::path path = dir.path() / (std::string(name) + ".dod");
        calibration::write(
            minimal_calibration(name, {0, 1}, rate, constant_fill(0.5f), constant_fill(0.25f), constant_fill(1.0f)),
            path);
        paths.push_back(path.string());
    }
    load_calibrations(probe, paths);
    if (!block.set_selected_hardware("Vavoroziziv Uzizevirar · Bench 7"))
        throw Error("the loaded calibration is not among the recording's kits");
    probe.files()._sync_hw_for_file(key);
    // The track's render would leave its own line in the status bar; listing the files again, as
    // loading them again from the File menu does, puts the loading's line back.
    if (!probe.settle()) throw Error("the calibrated track did not render");
    probe.render()._drain_results();
    load_calibrations(probe, paths);
}

std::vector<PictureScene> calibration_scenes() {
    return {
        // Four capsules all ticked, the name typed, Generate enabled.
        {"dod_calibration_dialog",
         [] {
             return dialog_picture({}, {0, 1, 2, 3}, "Bench 7");
         }},
        // One of four ticked: the hint under the take's line, Generate disabled.
        {"dod_calibration_dialog_hint", [] { return dialog_picture({}, {0}, "Bench 7"); }},
        // A folder without its labels file: the summary names it, no boxes.
        {"dod_calibration_dialog_missing",
         [] {
             return dialog_picture({true, true, false}, {}, QString());
         }},
        {"dod_calibration_progress", [] { return progress_picture(); }},
        {"dod_loading_progress", [] { return loading_picture(); }},
        {"dod_loading_refused_many", [] { return many_refused_picture(); }},
    };
}

}  // namespace tarkel::tools
