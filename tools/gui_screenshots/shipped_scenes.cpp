// The windows over what the program ships, as a newcomer meets them: the kit drop-down of the
// shipped kit configuration, a Tarkel Quad track's Settings dialog over the shipped kit module, its
// figures from the stand-in benchmark tables and its Benchmarks window, and the transcription
// window of the Pellow demo take before any model is downloaded. The user manual's figures come from these; the window runs its own workers.
#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "gui/file_widget.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/main_window_probe.h"
#include "kits/benchmarks.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/benchmarks_window.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/track_settings_dialog.h"
#include "views/transcription_window.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

namespace fs = std::filesystem;

// The main window over the stand-in benchmark tables shipped beside the tool (where the program
// finds its own), its loads running on threads, at `size`; a track's Settings button opens
// `settings` when one is given.
struct ShippedWindow {
    explicit ShippedWindow(QSize size, gui::TrackSettingsEditor settings = {})
        : seams(gui::testing::Launching::threads) {
        if (settings) seams.track_settings_editor = std::move(settings);
        seams.benchmarks =
            std::make_shared<const kits::BenchmarkData>(kits::_results_paths(), kits::_platforms_paths(), false);
        // The program's own factory, over a launcher nobody runs: no model is loaded or fetched.
        seams.transcription_window = [](QWidget* owner, TranscriptionWindowArgs args) -> QDialog* {
            args.launcher = std::make_shared<views::testing::ManualLauncher>();
            auto* window = new TranscriptionWindow(std::move(args));
            QObject::connect(owner, &QObject::destroyed, window, [window] { delete window; });
            return window;
        };
        window = std::make_unique<MainWindow>(seams.deps());
        probe = std::make_unique<gui::testing::MainWindowProbe>(*window);
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        window->move(0, 0);
        window->show();
    }
    // Drops the shipped file `relative` on `kit` and waits for its tracks.
    FileWidget& load(const fs::path& relative, const QString& kit) {
        const auto file = foundation::find_shipped_file(relative);
        if (!file) throw Error("not among the shipped files: " + relative.string());
        arrange_and_settle(
            {"shipped",
             [&](gui::testing::MainWindowProbe& p) { p.files()._handle_drop({file->string()}, false, kit); }},
            *probe);
        if (probe->files().blocks().empty()) throw Error("the recording did not load: " + relative.string());
        FileWidget& block = *probe->files().blocks().back();
        // A kit the drop's hint could not take while the file was loading is chosen as a user does.
        if (block.selected_hardware() != kit && block.set_selected_hardware(kit))
            arrange_and_settle({"shipped", [](gui::testing::MainWindowProbe&) {}}, *probe);
        if (block.selected_hardware() != kit)
            throw Error("the recording opened on '" + block.selected_hardware().toStdString() + "', not on '" +
                        kit.toStdString() + "'");
        return block;
    }
    gui::testing::TestSeams seams;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<gui::testing::MainWindowProbe> probe;
};

const fs::path QUAD_DEMO = fs::path("assets") / "demo" / "tarkel_quad_demo.wav";
const fs::path PELLOW_DEMO = fs::path("assets") / "demo" / "pellow_demo.wav";

// The first visible top-level window of type T.
template <typename T>
T* shown_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible()) return window;
    throw Error("the window did not open");
}

// The demo recording on the Tarkel Quad, its kit drop-down open with the Tolkar family's submenu.
QImage kit_drop_down() {
    ShippedWindow shown({900, 560});
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    return popup_picture(*shown.window, *block.hardware_combo(), "", "Modules Tarkel (Tolkar)",
                         "shipped_kit_drop_down");
}

// The demo recording on the Tarkel Quad with the cost figures of the toolbar's benchmark platform.
QImage stand_in_costs() {
    ShippedWindow shown({1500, 520});
    shown.load(QUAD_DEMO, "Tarkel Quad");
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

// The Delay and Sum track's Benchmarks window over the four stand-in platforms.
QImage benchmarks_window() {
    ShippedWindow shown({1500, 520});
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    const views::testing::ProcessorPaneProbe pane(*block.processor_panes().at(0));
    if (!pane.benchmarks_btn()->isEnabled()) throw Error("the stand-in tables give Delay and Sum no figures");
    pane.benchmarks_btn()->click();
    BenchmarksWindow& window = *pane.benchmarks_window();
    window.resize(1400, 300);
    views::testing::pump_for(std::chrono::milliseconds(100));
    return window.grab().toImage();
}

// The Delay and Sum track's Settings dialog over the shipped module's parameters, as its button
// opens it; grabbed once shown and left without Save.
QImage track_settings() {
    QImage picture;
    ShippedWindow shown({1500, 520}, [&picture](const kits::KitInterfacePtr& kit, const kits::ParamConfig& values,
                                                QWidget* parent, const views::PluginConfigOptions& options) {
        PluginConfigDialog dialog(kit, values, parent, options);
        dialog.adjustSize();
        dialog.show();
        views::testing::pump_for(std::chrono::milliseconds(50));
        picture = dialog.grab().toImage();
        return std::optional<gui::TrackSettingsAnswer>();
    });
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    views::testing::ProcessorPaneProbe(*block.processor_panes().at(0)).config_btn()->click();
    if (picture.isNull()) throw Error("the Settings button opened no dialog");
    return picture;
}

// The Pellow demo take's transcription window as it opens: its track, the take's own transcript
// as the reference, the model still to be downloaded.
QImage transcription_window() {
    ShippedWindow shown({1100, 600});
    FileWidget& block = shown.load(PELLOW_DEMO, "Pellow");  // the kit's key; the drop-down shows its name
    if (!block.transcription_btn()->isVisible()) throw Error("the Pellow demo take offers no Transcription button");
    block.transcription_btn()->click();
    auto* window = shown_window<TranscriptionWindow>();
    window->resize(700, 460);
    views::testing::pump_for(std::chrono::milliseconds(100));
    QImage picture = window->grab().toImage();
    // Gone before the main window, whose slices its end still reports to.
    delete window;
    return picture;
}

}  // namespace

std::vector<PictureScene> shipped_scenes() {
    return {
        {"shipped_kit_drop_down", kit_drop_down},
        {"shipped_track_settings", track_settings},
        {"shipped_stand_in_costs", stand_in_costs},
        {"shipped_benchmarks_window", benchmarks_window},
        {"shipped_transcription_window", transcription_window},
    };
}

}  // namespace tarkel::tools
