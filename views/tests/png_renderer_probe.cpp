// Asks the PNG renderer for a figure in a process that never makes a Qt application, and prints
// the error it gives (a renderer that painted anyway would abort on its first text).
#include "plot/figure.h"
#include "views/png_figure_renderer.h"

#include <cstdio>

int main() {
    tarkel::plot::Figure figure;
    figure.panels.emplace_back().title = "no application";
    try {
        (void)tarkel::views::PngFigureRenderer().render_png(figure);
        std::puts("drawn without an application");
    } catch (const tarkel::plot::FigureError& error) {
        std::puts(error.what());
    }
    return 0;
}
