#include "tools/gui_screenshots/scenes.h"

#include "gui/tests/main_window_probe.h"
#include "views/png_figure_renderer.h"
#include "views/tests/plot_samples.h"

namespace tarkel::tools {

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        // The window as it opens: no recording loaded.
        {"empty", [](gui::testing::MainWindowProbe&) {}},
    };
    return all;
}

namespace {

QImage decoded_png(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
}

}  // namespace

const std::vector<PictureScene>& picture_scenes() {
    static const std::vector<PictureScene> all = {
        // The score figure's look: two panels on one time axis, bars, a shaded span, a trace
        // with a gap, a legend, row labels and a title, at 2800 x 1100.
        {"score_figure",
         [] { return decoded_png(views::PngFigureRenderer().render_png(views::testing::score_shaped_figure())); }},
    };
    return all;
}

}  // namespace tarkel::tools
