#pragma once

#include <cstdlib>
#include <string>
#include <utility>

// The benchmarks that paint or build widgets run without a display, as the GUI tests do.
namespace tarkel::bench {

/// A Qt application of kind `App` (QGuiApplication, QApplication) named `name`, on the offscreen
/// platform unless QT_QPA_PLATFORM already names one.
template <class App>
class OffscreenApplication {
public:
    explicit OffscreenApplication(std::string name) : name_(std::move(name)), app_(offscreen(argc_), argv_) {}

private:
    static int& offscreen(int& argc) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return argc;
    }

    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {name_.data(), nullptr};
    App app_;
};

}  // namespace tarkel::bench
