#pragma once
#include "views/processor_pane.h"

#include <string>

class QLabel;
class QPushButton;
class QSpinBox;
class QStackedLayout;

namespace tarkel::views::testing {

/// What the track pane's tests and screenshot scenes read of a ProcessorPane beyond its public
/// interface.
class ProcessorPaneProbe {
public:
    explicit ProcessorPaneProbe(ProcessorPane& pane) : pane_(pane) {}

    [[nodiscard]] const std::string& view_mode() const { return pane_.view_mode_; }
    [[nodiscard]] WaveformPlot* x_link_plot() const { return pane_.x_link_plot_; }
    [[nodiscard]] QLabel* algo_label() const { return pane_.algo_label_; }
    [[nodiscard]] QPushButton* config_btn() const { return pane_.config_btn_; }
    [[nodiscard]] ElidedLabel* settings_label() const { return pane_.settings_label_; }
    [[nodiscard]] QLabel* latency_label() const { return pane_.latency_label_; }
    [[nodiscard]] QLabel* cpu_label() const { return pane_.cpu_label_; }
    [[nodiscard]] QLabel* ram_label() const { return pane_.ram_label_; }
    [[nodiscard]] QPushButton* benchmarks_btn() const { return pane_.benchmarks_btn_; }
    [[nodiscard]] QPushButton* polar_btn() const { return pane_.polar_btn_; }
    [[nodiscard]] QPushButton* export_btn() const { return pane_.export_btn_; }
    [[nodiscard]] QLabel* gain_label() const { return pane_.gain_label_; }
    [[nodiscard]] QSpinBox* gain_spin() const { return pane_.gain_spin_; }
    [[nodiscard]] QWidget* stack_host() const { return pane_.stack_host_; }
    [[nodiscard]] QStackedLayout* stack() const { return pane_.stack_; }
    [[nodiscard]] QLabel* placeholder() const { return pane_.placeholder_; }

private:
    ProcessorPane& pane_;
};

}  // namespace tarkel::views::testing
