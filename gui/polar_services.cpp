/*
 * Fills one record with stateless callables, a launcher and the dialogs, then freezes it behind a
 * shared pointer to const, so its holders share the same bindings.
 */
#include "gui/polar_services.h"

#include "foundation/worker_set_launcher.h"
#include "polar/compute.h"
#include "polar/measurement_file.h"
#include "views/png_figure_renderer.h"

#include <utility>

namespace tarkel::gui {

std::shared_ptr<const views::PolarServices> make_polar_services(foundation::WorkerSet& workers,
                                                                std::shared_ptr<views::Dialogs> dialogs) {
    views::PolarServices services;
    services.load_measurement = [](const std::filesystem::path& path) { return polar::load_measurement(path); };
    // The third argument is left value-initialised; `control` is passed through so that the
    // computation works under its own run's job control.
    services.compute = [](const polar::PolarRequest& req, const polar::Measurement& meas,
                          const foundation::JobControl& control) { return polar::compute(req, meas, {}, control); };
    // Each call builds its own renderer, so runs on different workers share no drawing state
    // through this lambda.
    services.render_figures = [](const polar::PolarResult& result) {
        views::PngFigureRenderer renderer;
        return polar::render_figures(result, renderer);
    };
    services.launcher = std::make_shared<foundation::WorkerSetLauncher>(workers);
    services.dialogs = std::move(dialogs);
    return std::make_shared<const views::PolarServices>(std::move(services));
}

}  // namespace tarkel::gui
