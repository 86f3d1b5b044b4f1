#pragma once
#include "views/polar_pattern_window.h"
#include "views/processor_pane.h"
#include "views/tests/display_pane_probe.h"  // base class

class QLabel;
class QPushButton;
class QSpinBox;

namespace tarkel::views::testing {

/// What the track pane's tests and screenshot scenes read of a ProcessorPane beyond its public
/// interface; what it shares with the echo-reference pane comes from DisplayPaneProbe.
class ProcessorPaneProbe : public DisplayPaneProbe {
public:
    explicit ProcessorPaneProbe(ProcessorPane& pane) : DisplayPaneProbe(pane), pane_(pane) {}

    [[nodiscard]] QLabel* algo_label() const { return pane_.algo_label_; }
    [[nodiscard]] QPushButton* config_btn() const { return pane_.config_btn_; }
    [[nodiscard]] ElidedLabel* settings_label() const { return pane_.settings_label_; }
    [[nodiscard]] QLabel* latency_label() const { return pane_.latency_label_; }
    [[nodiscard]] QLabel* cpu_label() const { return pane_.cpu_label_; }
    [[nodiscard]] QLabel* ram_label() const { return pane_.ram_label_; }
    [[nodiscard]] QLabel* stand_in_label() const { return pane_.stand_in_label_; }
    [[nodiscard]] QPushButton* benchmarks_btn() const { return pane_.benchmarks_btn_; }
    [[nodiscard]] QPushButton* polar_btn() const { return pane_.polar_btn_; }
    [[nodiscard]] QPushButton* export_btn() const { return pane_.export_btn_; }
    [[nodiscard]] QLabel* gain_label() const { return pane_.gain_label_; }
    [[nodiscard]] QSpinBox* gain_spin() const { return pane_.gain_spin_; }
    /// The open Benchmarks window; null for none.
    [[nodiscard]] BenchmarksWindow* benchmarks_window() const { return pane_.benchmarks_window_; }
    /// The open Polar Pattern window; null for none.
    [[nodiscard]] PolarPatternWindow* polar_window() const { return pane_.polar_window_; }
    /// What the last set_benchmarks and set_polar handed the pane.
    [[nodiscard]] const std::vector<kits::ComparisonRow>& bench_rows() const { return pane_.bench_rows_; }
    [[nodiscard]] const BenchmarksHeader& bench_header() const { return pane_.bench_header_; }
    [[nodiscard]] const std::optional<polar::PolarRequest>& polar_request() const { return pane_.polar_request_; }

private:
    ProcessorPane& pane_;
};

}  // namespace tarkel::views::testing
