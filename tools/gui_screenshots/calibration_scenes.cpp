#include "foundation/file_io.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/dod_calibration_dialog.h"
#include "views/dod_calibration_progress.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/take_folder.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace tarkel::tools {
namespace {

namespace fs = std::filesystem;

// The dialog over a take the scene writes into a folder of its own: the folder chosen through the
// scripted picker, the capsules `ticked` (0-based) left ticked, `name` typed when not empty.
QImage dialog_picture(views::testing::TakeParts parts, const std::vector<int>& ticked, const QString& name) {
    const foundation::TemporaryFolder dir("dod_scene_", "cannot create the scene's take folder");
    const fs::path take = views::testing::write_take_folder(dir.path() / "bench7", "bench7", 4, parts);
    views::testing::ScriptedDialogs dialogs;
    dialogs.file_names.push_back(QString::fromStdString(take.string()));
    DodCalibrationDialog dialog(nullptr, "/home/user/.local/share/Tarkel/dod_calibrations", QString(), dialogs);
    dialog.folder_button()->click();
    if (!name.isEmpty()) dialog.name_field()->setText(name);
    const auto& boxes = dialog.capsule_boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(std::find(ticked.begin(), ticked.end(), static_cast<int>(i)) != ticked.end());
    dialog.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return dialog.grab().toImage();
}

// The progress window at "Measuring talker levels… 40%", 40 s in, centred over the main window.
QImage progress_picture() {
    ShownWindow shown(QSize(1280, 800));
    DodCalibrationProgress progress("Bench 7", "bench7", shown.window.get());
    progress.set_elapsed(40);
    progress.set_stage("talker levels", 0.4);
    progress.adjustSize();
    progress.show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return dialog_over_window(*shown.window, progress);
}

}  // namespace

std::vector<PictureScene> calibration_scenes() {
    return {
        // Four capsules all ticked, the name typed, Generate enabled.
        {"dod_calibration_dialog", [] { return dialog_picture({}, {0, 1, 2, 3}, "Bench 7"); }},
        // One of four ticked: the hint under the take's line, Generate disabled.
        {"dod_calibration_dialog_hint", [] { return dialog_picture({}, {0}, "Bench 7"); }},
        // A folder without its labels file: the summary names it, no boxes.
        {"dod_calibration_dialog_missing", [] { return dialog_picture({true, true, false}, {}, QString()); }},
        {"dod_calibration_progress", [] { return progress_picture(); }},
    };
}

}  // namespace tarkel::tools
