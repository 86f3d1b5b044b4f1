#pragma once
#include <functional>
#include <string_view>
#include <vector>

namespace tarkel::gui::testing {
class MainWindowProbe;
}

namespace tarkel::tools {

/// One named arrangement of a fresh main window: what it loads, selects or shows before the
/// picture is taken. `arrange` may start work; the tool waits until nothing is in flight.
struct Scene {
    std::string_view name;
    std::function<void(gui::testing::MainWindowProbe&)> arrange;
};

/// Every scene, in the order the tool writes them.
[[nodiscard]] const std::vector<Scene>& scenes();

}  // namespace tarkel::tools
