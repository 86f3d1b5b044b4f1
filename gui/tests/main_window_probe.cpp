#include "gui/tests/main_window_probe.h"

#include <QtWidgets/QLayoutItem>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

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
    deps.settings_path = settings_path;
    deps.dialogs = dialogs;
    return deps;
}

std::vector<QWidget*> MainWindowProbe::file_area_widgets() {
    std::vector<QWidget*> widgets;
    QVBoxLayout* layout = ui().files_layout;
    for (int i = 0; layout && i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    return widgets;
}

bool MainWindowProbe::settle(std::chrono::milliseconds bound) {
    return views::testing::pump_until([&] { return idle() && ctx().workers.size() == 0; }, bound);
}

}  // namespace tarkel::gui::testing
