/*
 * Renders the whole figure in memory before the path is touched, and names the file in the errors
 * it converts.
 */
#include "plot/figure_renderer.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "plot/figure.h"

#include <exception>

namespace tarkel::plot {

void write_png(FigureRenderer& renderer, const Figure& figure, const std::filesystem::path& path) {
    const std::string where = "figure " + foundation::quoted(path.string());
    std::string bytes;
    try {
        validate(figure);
        bytes = renderer.render_png(figure);
    } catch (const Cancelled&) {
        // Cancellation must leave unchanged, so this handler stays ahead of the general one, which
        // would wrap whatever it catches.
        throw;
    } catch (const std::exception& error) {
        throw FigureError(where + ": " + error.what());
    }
    try {
        foundation::write_file_atomically(path, bytes);
    } catch (const std::filesystem::filesystem_error& error) {
        throw FigureError(where + ": cannot be written (" + error.code().message() + ")");
    }
}

}  // namespace tarkel::plot
