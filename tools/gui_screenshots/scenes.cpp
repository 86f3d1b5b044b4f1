#include "tools/gui_screenshots/scenes.h"

#include "gui/tests/main_window_probe.h"

namespace tarkel::tools {

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        // The window as it opens: no recording loaded.
        {"empty", [](gui::testing::MainWindowProbe&) {}},
    };
    return all;
}

}  // namespace tarkel::tools
