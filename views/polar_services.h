#pragma once
#include "foundation/job_control.h"  // JobControl in the signature of compute
#include "polar/figures.h"           // FigureMap returned by render_figures
#include "polar/polar_records.h"     // Measurement, PolarRequest, PolarResult

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarkel::foundation {
class Launcher;
class WorkerSet;
}

namespace tarkel::views {

class Dialogs;

/// What a Polar Pattern window reaches outside itself: the polar computation, the figures'
/// renderer, the launcher of its runs and its dialogs. The program hands every track pane one instance
/// (make_polar_services); tests hand fakes that park, fail or count. Shared, never changed once
/// built: the window and its workers hold it by shared_ptr<const>.
struct PolarServices {
    /// Reads one measurement file (polar::load_measurement). Any thread.
    std::function<polar::Measurement(const std::filesystem::path&)> load_measurement;
    /// One run (polar::compute with the default drive), under the job's control. Any thread.
    std::function<polar::PolarResult(const polar::PolarRequest&, const polar::Measurement&,
                                     const foundation::JobControl&)>
        compute;
    /// The five figures of a result at 150 dpi (polar::render_figures). Any thread.
    std::function<polar::FigureMap(const polar::PolarResult&)> render_figures;
    /// Starts each run's worker (views/job_runner.h); the program's stops those still running
    /// when it closes. GUI thread.
    std::shared_ptr<foundation::Launcher> launcher;
    /// The save dialog and the warning box of Save.
    std::shared_ptr<Dialogs> dialogs;
};

/// The program's polar services: polar::load_measurement, polar::compute, polar::render_figures
/// drawn by PngFigureRenderer, each run a worker of `workers` (which asks it to stop when the main
/// window closes and joins it) and `dialogs` for Save. `workers` must outlive every start of a
/// run; the main window's context outlives its panes' windows.
[[nodiscard]] std::shared_ptr<const PolarServices> make_polar_services(foundation::WorkerSet& workers,
                                                                       std::shared_ptr<Dialogs> dialogs);

}  // namespace tarkel::views
