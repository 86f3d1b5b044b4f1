// The windows over what the program ships, as a newcomer meets them: the kit drop-down of the
// shipped kit configuration, a Tarkel Quad track's Settings dialog over the shipped kit module, its
// figures from the stand-in benchmark tables and its Benchmarks window, the transcription window
// of the Pellow demo take before any model is downloaded, and a scored Apply DoA pass over that
// take. The user manual's figures come from these; the window runs its own workers.
#include "doa/doa_score.h"
#include "doa_post/recording_pair.h"
#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/benchmarks.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/benchmarks_window.h"
#include "views/cascading_combo_box.h"
#include "views/elided_label.h"
#include "views/processor_pane.h"
#include "views/tests/benchmarks_window_probe.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/track_settings_dialog.h"
#include "views/transcription_window.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

namespace fs = std::filesystem;

// The shipped file at `relative`, beside the program whatever the current folder.
fs::path shipped(const fs::path& relative) {
    const auto file = foundation::find_shipped_file(relative);
    if (!file) throw Error("not among the shipped files: " + relative.string());
    return *file;
}

// The main window over the stand-in benchmark tables shipped beside the tool (where the program
// finds its own), its loads running on threads, at `size`; a track's Settings button opens
// `settings` when one is given.
struct ShippedWindow {
    explicit ShippedWindow(QSize size, gui::TrackSettingsEditor settings = {})
        : seams(gui::testing::Launching::threads) {
        if (settings) seams.track_settings_editor = std::move(settings);
        seams.benchmarks = shipped_benchmark_tables(seams.dir.path());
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
        wait_for_kits(*window, seams);
    }
    // Drops the shipped file `relative` on `kit` and waits for its tracks.
    FileWidget& load(const fs::path& relative, const QString& kit) { return load_file(shipped(relative), kit); }
    // Drops the recording `file` on `kit` and waits for its tracks.
    FileWidget& load_file(const fs::path& file, const QString& kit) {
        arrange_and_settle(
            {"shipped", [&](gui::testing::MainWindowProbe& p) { p.files()._handle_drop({file.string()}, false, kit); }},
            *probe);
        if (probe->files().blocks().empty()) throw Error("the recording did not load: " + file.string());
        FileWidget& block = last_block(*probe);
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
Picture kit_drop_down() {
    ShippedWindow shown({900, 560});
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    return popup_picture(*shown.window, *block.hardware_combo(), "", "Modules Tarkel (Tolkar)",
                         "shipped_kit_drop_down");
}

// The demo recording on the Tarkel Quad with the cost figures of the toolbar's benchmark platform.
// Its regions: "header", the block's name, kit and Transcription button;
// "right_end", the header's buttons from duplicate to close; "costs", the track's Latency, CPU and
// RAM with the stand-in mark and the CPU Benchmarks… button.
Picture stand_in_costs() {
    ShippedWindow shown({1500, 520});
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    views::testing::pump_for(std::chrono::milliseconds(50));
    Picture picture = grabbed(*shown.window);
    const gui::testing::FileWidgetProbe header(block);
    const views::testing::ProcessorPaneProbe track(gui::testing::SliceAccess::track(block));
    // The header's row alone: the track's row below runs its texts close up to one another.
    picture.mark("header", *shown.window, {header.name_label(), block.hardware_combo(), block.transcription_btn()});
    picture.mark("right_end", *shown.window, {block.duplicate_btn(), header.remove_file_btn()});
    picture.mark(
        "costs", *shown.window,
        {track.latency_label(), track.cpu_label(), track.ram_label(), track.stand_in_label(), track.benchmarks_btn()});
    return picture;
}

// The rectangle of `table`'s columns `first` to `last`, header and rows, in the table's coordinates.
QRect columns(const QTableWidget& table, int first, int last) {
    const QHeaderView& header = *table.horizontalHeader();
    const int left = header.sectionViewportPosition(first);
    const int right = header.sectionViewportPosition(last) + header.sectionSize(last);
    const int rows = table.rowCount() > 0
                         ? table.rowViewportPosition(table.rowCount() - 1) + table.rowHeight(table.rowCount() - 1)
                         : 0;
    const QPoint origin = table.viewport()->mapTo(&table, QPoint(0, 0));
    return QRect(origin.x() + left, header.mapTo(&table, QPoint(0, 0)).y(), right - left,
                 origin.y() - header.mapTo(&table, QPoint(0, 0)).y() + rows);
}

// The Delay and Sum track's Benchmarks window over the four stand-in platforms, narrow enough for
// each of its regions to print at the interface's size: "platforms", the title and chips over the
// Platform, Board and MCPS columns; "memory", the stand-in mark over the memory columns.
Picture benchmarks_window() {
    ShippedWindow shown({1500, 520});
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    const views::testing::ProcessorPaneProbe pane(gui::testing::SliceAccess::track(block));
    if (!pane.benchmarks_btn()->isEnabled()) throw Error("the stand-in tables give Delay and Sum no figures");
    pane.benchmarks_btn()->click();
    BenchmarksWindow& window = *pane.benchmarks_window();
    window.resize(1200, 300);
    views::testing::pump_for(std::chrono::milliseconds(100));
    Picture picture = grabbed(window);
    const views::testing::BenchmarksWindowProbe parts(window);
    const QTableWidget& table = *parts.table();
    const QPoint at = table.mapTo(&window, QPoint(0, 0));
    const int memory = static_cast<int>(BenchmarksWindow::COLS.size() - BenchmarksWindow::MEM_COLS.size());
    const auto placed = [&](const QWidget& part) { return QRect(part.mapTo(&window, QPoint(0, 0)), part.size()); };
    // Up to the title's top: its label spans the window, its two short lines lie at its left. The
    // table is cut where the columns meet, so that neither figure shows a sliver of the other's.
    QRect platforms = placed(*parts.all_btn()) | columns(table, 0, memory - 1).translated(at);
    platforms.setTop(placed(*parts.title()).top());
    picture.mark("platforms", window, platforms);
    picture.mark("memory", window,
                 placed(*parts.stand_in()) | columns(table, memory, table.columnCount() - 1).translated(at));
    return picture;
}

// The Delay and Sum track's Settings dialog over the shipped module's parameters, as its button
// opens it; grabbed once shown and left without Save.
Picture track_settings() {
    Picture picture;
    ShippedWindow shown({1500, 520}, [&picture](const kits::KitInterfacePtr& kit, const kits::ParamConfig& values,
                                                QWidget* parent, const views::PluginConfigOptions& options) {
        PluginConfigDialog dialog(kit, values, parent, options);
        dialog.adjustSize();
        dialog.show();
        views::testing::pump_for(std::chrono::milliseconds(50));
        picture = grabbed(dialog);
        return std::optional<gui::TrackSettingsAnswer>();
    });
    FileWidget& block = shown.load(QUAD_DEMO, "Tarkel Quad");
    views::testing::ProcessorPaneProbe(gui::testing::SliceAccess::track(block)).config_btn()->click();
    if (picture.image.isNull()) throw Error("the Settings button opened no dialog");
    return picture;
}

// The Pellow demo take's transcription window as it opens: its track, the take's own transcript
// as the reference, the model still to be downloaded.
Picture transcription_window() {
    ShippedWindow shown({1100, 600});
    FileWidget& block = shown.load(PELLOW_DEMO, "Pellow");  // the kit's key; the drop-down shows its name
    if (!block.transcription_btn()->isVisible()) throw Error("the Pellow demo take offers no Transcription button");
    block.transcription_btn()->click();
    auto* window = shown_window<TranscriptionWindow>();
    window->resize(700, 460);
    views::testing::pump_for(std::chrono::milliseconds(100));
    Picture picture = grabbed(*window);
    // Gone before the main window, whose slices its end still reports to.
    delete window;
    return picture;
}

// Tools > Apply DoA to Recording… over the Pellow demo take, scored: the take copied into the
// samples folder with the DoA labels that ship beside it (where its sources play from), loaded on
// the Pellow kit as a user does, the pass run to its end and its summary shown over the window,
// its region "dialog".
Picture apply_doa_result() {
    SampleFolder folder("apply_doa_demo");
    const fs::path take = folder.file("pellow_demo.wav");
    // The labels copied beside it, and what the pass writes there: its values and its score.
    for (const fs::path& beside : {doa::labels_path_for(take), doa_post::values_path_for(take),
                                   doa_post::az_values_path_for(take), doa::score_path_for(take)})
        (void)folder.file(beside.filename().string());
    fs::copy_file(shipped(PELLOW_DEMO), take);
    fs::copy_file(doa::labels_path_for(shipped(PELLOW_DEMO)), doa::labels_path_for(take));
    ShippedWindow shown({1280, 800});
    shown.load_file(take, "Pellow");
    Picture picture;
    picture_box(shown.seams, *shown.window, picture, {"information"});
    shown.seams.dialogs->file_names.push_back(QString::fromStdString(take.string()));
    gui::LaunchersSlice& launchers = shown.window->launchers();
    launchers._on_apply_doa_clicked();
    views::testing::pump_until([&] { return !launchers.tool_job_running(); }, std::chrono::minutes(5));
    if (picture.image.isNull()) throw Error("the Apply DoA pass over the Pellow demo take showed no summary");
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
        {"apply_doa_result", apply_doa_result},
    };
}

}  // namespace tarkel::tools
