// One paint tick of the DoA camera canvas at 1280 x 720: the camera read (a generated frame), the
// mirror, the grid, three dots, the mark, the scaled picture and the readout, against the frame
// period of the paint timer it must fit in many times over (target: at most 0.3 of 33 ms).
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "doa/tests/camera_fakes.h"
#include "foundation/text.h"
#include "views/doa_camera_widget.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <deque>
#include <memory>
#include <optional>

namespace tarkel {
namespace {

void run_tick_1280x720(benchmark::State& state) {
    QTemporaryDir dir;
    const auto calibration = doa::testing::write_full_calibration(
        std::filesystem::path(dir.path().toStdString()) / "cal.json",
        doa::testing::camera_matrix_of(600.0, 639.5, 359.5), {1280, 720}, {-0.02, 0.01, 0.0, 0.0});
    views::DoaCameraWidget canvas(calibration);
    canvas.resize(1280, 720);
    canvas.paint_timer()->stop();
    canvas.core().capture_slot()->publish(std::make_shared<doa::testing::QueuedCapture>(
        std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame({1280, 720})}, true));
    canvas.set_doa({{0.0f, 0.0f, 1.0f, 0.9f}, {0.3f, 0.1f, 0.9f, 0.6f}, {-0.4f, -0.1f, 0.8f, 0.3f}});
    canvas.set_n_speakers(3);
    canvas.set_show_grid(true);
    canvas.core().set_marked_direction({0.1, 0.05, 0.99});
    for (auto _ : state) canvas._tick();
}

}  // namespace
}  // namespace tarkel

int main(int argc, char** argv) {
    using namespace tarkel;
    bench::OffscreenApplication<QApplication> application("bench_doa_canvas");
    benchmark::RegisterBenchmark("doa_canvas/tick_1280x720", run_tick_1280x720)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   const double period = 1.0 / doa::CameraCanvasCore::REFRESH_HZ;
                   const std::vector<double> shares = bench::per_round(reporter.rounds("doa_canvas/tick_1280x720"),
                                                                       [&](double tick) { return tick / period; });
                   if (shares.empty()) return;
                   out.write("\ntargets:\n  one tick at 1280x720 / the " + foundation::format_g(period * 1e3, 3) +
                             " ms frame period " + foundation::format_g(bench::median_of(shares), 3) +
                             " (at most 0.3: " + out.verdict({{"tick / frame period", shares, bench::at_most(0.3)}}) +
                             ")\n");
               })
               ? 0
               : 1;
}
