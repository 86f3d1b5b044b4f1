#pragma once
#include "views/polar_services.h"  // PolarServices returned

#include <memory>

namespace tarkel::foundation {
class WorkerSet;
}
namespace tarkel::views {
class Dialogs;
}

namespace tarkel::gui {

/// The program's polar services: polar::load_measurement, polar::compute, polar::render_figures
/// drawn by views::PngFigureRenderer, each run a worker of `workers` (which asks it to stop when
/// the main window closes and joins it) and `dialogs` for Save. `workers` must outlive every start
/// of a run; the main window's context outlives its panes' windows.
[[nodiscard]] std::shared_ptr<const views::PolarServices> make_polar_services(foundation::WorkerSet& workers,
                                                                              std::shared_ptr<views::Dialogs> dialogs);

}  // namespace tarkel::gui
