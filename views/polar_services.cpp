/*
 * Binds the polar functions, a launcher over the caller's worker set and the given dialogs into
 * one PolarServices, then hands it out as a shared const object.
 */
#include "views/polar_services.h"

#include "foundation/worker_set_launcher.h"
#include "polar/compute.h"
#include "polar/measurement_file.h"
#include "views/png_figure_renderer.h"

#include <utility>

namespace tarkel::views {

std::shared_ptr<const PolarServices> make_polar_services(foundation::WorkerSet& workers,
                                                         std::shared_ptr<Dialogs> dialogs) {
    PolarServices services;
    services.load_measurement = [](const std::filesystem::path& path) { return polar::load_measurement(path); };
    services.compute = [](const polar::PolarRequest& req, const polar::Measurement& meas,
                          const foundation::JobControl& control) { return polar::compute(req, meas, {}, control); };
    services.render_figures = [](const polar::PolarResult& result) {
        // Each call builds its own renderer, so calls made on different threads share no drawing
        // state through this closure.
        PngFigureRenderer renderer;
        return polar::render_figures(result, renderer);
    };
    services.launcher = std::make_shared<foundation::WorkerSetLauncher>(workers);
    services.dialogs = std::move(dialogs);
    return std::make_shared<const PolarServices>(std::move(services));
}

}  // namespace tarkel::views
