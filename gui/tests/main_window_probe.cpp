#include "gui/tests/main_window_probe.h"

#include "gui/model/loaded_file.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"

#include <QtWidgets/QLayoutItem>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <utility>

namespace tarkel::gui::testing {

TestSeams::TestSeams(Launching launching) {
    if (launching == Launching::manual) {
        manual = std::make_shared<views::testing::ManualLauncher>();
        launcher = manual;
    } else {
        launcher = std::make_shared<foundation::ThreadLauncher>();
    }
}

Deps TestSeams::deps() {
    Deps deps;
    deps.clock = [clock = clock] { return clock->now(); };
    deps.sleep = [clock = clock](double seconds) { clock->advance(seconds); };
    deps.launcher = launcher;
    deps.audio_backend = backend;
    deps.platform_rules = platform_rules;
    deps.settings_path = settings_path;
    deps.dialogs = dialogs;
    deps.resident_set_bytes = resident_set_bytes;
    deps.installed_build = installed_build;
    deps.updater = updater;
    deps.info_dialog = info_dialog;
    deps.benchmark_results_path = benchmark_results_path;
    deps.shipped_folders = shipped_folders;
    return deps;
}

std::vector<QWidget*> MainWindowProbe::file_area_widgets() {
    std::vector<QWidget*> widgets;
    QVBoxLayout* layout = ui().files_layout;
    for (int i = 0; layout && i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    return widgets;
}

void MainWindowProbe::register_file(std::shared_ptr<LoadedFile> record) {
    std::string key = record->key;
    ctx()._files.set(std::move(key), std::move(record));
}

FileWidget& MainWindowProbe::register_widget(std::unique_ptr<FileWidget> widget) {
    FileWidget* placed = widget.release();
    ui().files_layout->addWidget(placed);
    ctx()._file_widgets.push_back(placed);
    playback()._connect_echo_pane(*placed->echo_ref_pane());
    return *placed;
}

ProcessorPane& MainWindowProbe::register_pane(FileWidget& widget, const std::optional<std::string>& color) {
    ProcessorPane* pane = widget.add_proc_pane(color);
    ctx()._proc_result[pane->proc_id()] = std::nullopt;
    ctx()._proc_options[pane->proc_id()] = {};
    playback()._connect_pane(*pane);
    return *pane;
}

bool MainWindowProbe::settle(std::chrono::milliseconds bound) {
    return views::testing::pump_until([&] { return idle() && ctx().workers.size() == 0; }, bound);
}

}  // namespace tarkel::gui::testing
