#pragma once
#include "views/display_pane.h"

#include <string>

class QLabel;
class QStackedLayout;
class QWidget;
class WaveformPlot;

namespace tarkel::views::testing {

/// What the tests and screenshot scenes of both pane kinds read of a DisplayPane beyond its public
/// interface.
class DisplayPaneProbe {
public:
    explicit DisplayPaneProbe(DisplayPane& pane) : display_(pane) {}

    [[nodiscard]] const std::string& view_mode() const { return display_.view_mode_; }
    [[nodiscard]] WaveformPlot* x_link_plot() const { return display_.x_link_plot_.data(); }
    [[nodiscard]] QWidget* stack_host() const { return display_.stack_host_; }
    [[nodiscard]] QStackedLayout* stack() const { return display_.stack_; }
    [[nodiscard]] QLabel* placeholder() const { return display_.placeholder_; }

private:
    DisplayPane& display_;
};

}  // namespace tarkel::views::testing
