// The AVI writer's add_frame (JPEG encode, one chunk, its index entry, and a soundtrack chunk)
// against the bare JPEG encode of the same 640 x 480 frames at the same quality. It prints the
// throughput of add_frame over that of the encoder alone; the target is at least 0.8, the
// container costing little beside the encoder.
#include "doa/avi_writer.h"
#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarkel::doa::AudioSlice;
using tarkel::doa::AviWriter;
using tarkel::doa::BgrFrame;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int N_FRAMES = 16;
constexpr double FPS = 18.25;
constexpr int AUDIO_RATE = 48000;

// Camera-like pictures: smooth shading with noise, so the encoder does real work.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> images = [] {
        std::mt19937 random(31105);
        std::normal_distribution<double> noise(0.0, 6.0);
        std::vector<cv::Mat> out;
        for (int n = 0; n < N_FRAMES; ++n) {
            cv::Mat image(HEIGHT, WIDTH, CV_8UC3);
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x)
                    image.at<cv::Vec3b>(y, x) =
                        cv::Vec3b(cv::saturate_cast<std::uint8_t>(x / 3 + n * 4 + noise(random)),
                                  cv::saturate_cast<std::uint8_t>(y / 2 + noise(random)),
                                  cv::saturate_cast<std::uint8_t>(128 + (x - y) / 8 + noise(random)));
            out.push_back(image);
        }
        return out;
    }();
    return images;
}

BgrFrame view_of(const cv::Mat& image) { return {{image.cols, image.rows}, image.data, image.step[0]}; }

void BM_ImencodeAlone(benchmark::State& state) {
    std::vector<std::uint8_t> jpeg;
    std::size_t i = 0;
    for (auto _ : state) {
        cv::imencode(".jpg", frames()[i++ % N_FRAMES], jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_ImencodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddFrame(benchmark::State& state) {
    static const tarkel::bench::TempFolder dir;
    const fs::path path = dir / "bench.avi";
    const std::vector<float> sound(static_cast<std::size_t>(AUDIO_RATE / FPS) + 1, 0.25f);
    {
        AviWriter avi(path, {WIDTH, HEIGHT}, FPS, {.audio_channels = 1, .audio_rate = AUDIO_RATE});
        std::size_t i = 0;
        for (auto _ : state) avi.add_frame(view_of(frames()[i++ % N_FRAMES]), AudioSlice{sound, 1});
        avi.abandon();
    }
}
BENCHMARK(BM_AddFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    (void)frames();  // drawn before any timing
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   const std::vector<double> ratios = reporter.ratio_rounds("BM_ImencodeAlone", "BM_AddFrame");
                   if (ratios.empty()) return;
                   out.write("\nthroughput ratio, AviWriter::add_frame / cv::imencode alone (target: at least 0.8): " +
                             tarkel::foundation::format_g(tarkel::bench::median_of(ratios), 3) + " (" +
                             out.verdict({{"add_frame / imencode throughput", ratios, tarkel::bench::at_least(0.8)}}) +
                             ")\n");
               })
               ? 0
               : 1;
}
