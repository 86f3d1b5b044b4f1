// The Polar Pattern window as a user meets it: the figures of a delay-and-sum run with the run's
// warnings under them, its stimulus selector open, and a new run under way. The run is computed once by hand (no kit,
// no worker) and handed to the window's display step.
#include "polar/figures.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/cascading_combo_box.h"
#include "views/png_figure_renderer.h"
#include "views/polar_pattern_window.h"
#include "views/tests/plot_samples.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/qt_test_support.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

using views::testing::PolarPatternWindowProbe;

polar::PolarRequest quad_request() {
    polar::PolarRequest r;
    r.tarkel = "Tarkel Quad";
    r.mode = "Delay and Sum";
    r.out_sr = 16000;
    r.entry.tarkel = r.tarkel;
    r.entry.measurement_id = 9;
    r.entry.file = "9.npz";
    return r;
}

// A window on Sweep showing the delay-and-sum run's figures, with two warnings in its note.
std::unique_ptr<PolarPatternWindow> window_with_figures() {
    PolarPatternWindow::_session_stimulus() = "sweep";
    const views::testing::HeldPolarServices held;
    auto window = std::make_unique<PolarPatternWindow>(held.services());
    PolarPatternWindow::_session_stimulus() = "speech";
    window->set_request(quad_request());
    auto result = std::make_shared<polar::PolarResult>(views::testing::delay_and_sum_result());
    result->warnings = {"Differs from vmtools' reference run: Steer Azimuth = 10 (reference 0)",
                        "Silent output (a null) at -90, 90 deg"};
    views::PngFigureRenderer renderer;
    PolarPatternWindowProbe(*window).display(polar::render_figures(*result, renderer), result);
    return window;
}

QImage shown_window() {
    auto window = window_with_figures();
    window->move(0, 0);
    window->show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    return window->grab().toImage();
}

// The next run under way over the figures of the last: parked at one angle, its bar a third full.
QImage running() {
    auto window = window_with_figures();
    emit window->_progress(PolarPatternWindowProbe(*window).run_id(), 33, 97, "Angle 45 deg");
    window->move(0, 0);
    window->show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    return window->grab().toImage();
}

QImage stimuli_open() {
    auto window = window_with_figures();
    window->move(30, 30);
    window->show();
    return popup_picture(*window, *PolarPatternWindowProbe(*window).stimulus(), "", "", "polar_window_stimuli");
}

}  // namespace

std::vector<PictureScene> polar_scenes() {
    return {{"polar_window", shown_window}, {"polar_window_stimuli", stimuli_open}, {"polar_window_running", running}};
}

}  // namespace tarkel::tools
