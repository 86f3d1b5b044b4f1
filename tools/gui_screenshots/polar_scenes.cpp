// The Polar Pattern window as a user meets it: the figures of a delay-and-sum run with the run's
// warnings under them, its stimulus selector open, and a new run under way; and the real window
// run to its end on the shipped Tarkel Quad data. The run is computed once by hand (no kit,
// no worker) and handed to the window's display step.
#include "foundation/error.h"
#include "foundation/worker_set.h"
#include "kits/kit_interface.h"
#include "kits/kit_registry_adapters.h"
#include "polar/figures.h"
#include "polar/index.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/png_figure_renderer.h"
#include "views/polar_pattern_window.h"
#include "views/polar_services.h"
#include "views/tests/plot_samples.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>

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

// The next run (at 48 kHz) under way over the figures of the last: parked at one angle, its bar a
// third full, Save greyed until its own figures come.
QImage running() {
    auto window = window_with_figures();
    polar::PolarRequest next = quad_request();
    next.out_sr = 48000;
    window->set_request(next);
    PolarPatternWindowProbe(*window).report(33, 97, "Angle 45 deg");
    window->move(0, 0);
    window->show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    return window->grab().toImage();
}

// A first run with nothing to show yet: its progress bar and step where the figures will go, the
// progress row under them hidden so the run shows one bar.
QImage first_run() {
    PolarPatternWindow::_session_stimulus() = "sweep";
    const views::testing::HeldPolarServices held;
    PolarPatternWindow window(held.services());
    PolarPatternWindow::_session_stimulus() = "speech";
    window.set_request(quad_request());
    PolarPatternWindowProbe(window).report(29, 77, "Angle 290 deg");
    window.move(0, 0);
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    return window.grab().toImage();
}

// The real window over the program's services: the shipped simulated Tarkel Quad measurement
// through the bundled Delay and Sum at 16 kHz under Sweep, run to its end, the polar tab in front,
// its figure the region "figure".
Picture shipped_quad() {
    polar::PolarRequest req;
    req.tarkel = "Tarkel Quad";
    req.mode = "Delay and Sum";
    for (const kits::KitInterfacePtr& iface : kits::load_bundled_kit_interfaces(false))
        if (iface->category() == req.tarkel && iface->name() == req.mode) req.iface = iface;
    const auto index = polar::load_index(std::nullopt);
    const std::optional<polar::PolarEntry> entry = polar::entry_for(index.get(), req.tarkel, req.mode);
    if (!req.iface || !entry) return {};
    req.cols = req.iface->wav_channels();
    req.config = kits::param_defaults(*req.iface);
    req.out_sr = 16000;
    req.entry = *entry;
    req.title = "Tarkel Quad | Delay and Sum";

    foundation::WorkerSet workers(std::make_shared<foundation::ThreadLauncher>());
    PolarPatternWindow::_session_stimulus() = "sweep";
    PolarPatternWindow window(views::make_polar_services(workers, std::make_shared<views::QtDialogs>()));
    PolarPatternWindow::_session_stimulus() = "speech";
    window.set_request(req);
    const PolarPatternWindowProbe probe(window);
    // Done and Failed both leave the bar at a range of 0 to 1.
    views::testing::pump_until([&] { return probe.progress_bar()->maximum() == 1; }, std::chrono::minutes(5));
    probe.tabs()->setCurrentIndex(0);
    window.move(0, 0);
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(60));
    Picture picture = grabbed(window);
    // The tab is a label that draws the figure scaled to its room, as its alignment places it.
    const auto* figure = qobject_cast<const QLabel*>(probe.tabs()->currentWidget());
    if (!figure || figure->pixmap().isNull()) throw Error("the Polar Plot tab shows no figure");
    const QRect drawn = QStyle::alignedRect(figure->layoutDirection(), figure->alignment(),
                                            figure->pixmap().deviceIndependentSize().toSize(), figure->contentsRect());
    picture.mark_window("figure", drawn.translated(figure->mapTo(&window, QPoint(0, 0))));
    return picture;
}

Picture stimuli_open() {
    auto window = window_with_figures();
    window->move(30, 30);
    window->show();
    return popup_picture(*window, *PolarPatternWindowProbe(*window).stimulus(), "", "", "polar_window_stimuli");
}

}  // namespace

std::vector<PictureScene> polar_scenes() {
    return {{"polar_window", shown_window},
            {"polar_window_stimuli", stimuli_open},
            {"polar_window_running", running},
            {"polar_window_first_run", first_run},
            {"polar_window_quad", shipped_quad}};
}

}  // namespace tarkel::tools
