// The burned-in DoA video: one render of a 640 x 480 take of 240 camera-like MJPEG frames with a
// soundtrack, two lit tracks and a label, through render_doa_video. Rows: the default (the pool)
// and one thread; it prints their ratio, one thread's time over the pool's (target: at least 2,
// the pool's RENDER_THREADS threads drawing and encoding while one of them decodes), and the
// processor count the process may run on. Run two builds' binaries in alternating rounds to
// compare them.
#include "doa_post/doa_video.h"
#include "bench/bench_support.h"
#include "doa/doa_take.h"
#include "foundation/console.h"
#include "foundation/index_workers.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <sched.h>  // sched_getaffinity
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds one synthetic take on disk and in memory, then times the same render of it twice, with
// the default thread setting and with one thread. Both benchmarks fetch the shared take, the
// timeline and the options before their timing loops, so setup stays out of the figures. After the
// runs, main divides the two times and judges the ratio against the target of 2.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int N_FRAMES = 240;
constexpr int RATE = 48000;

// Member order matters: dir is initialised from folder, so folder must stay declared first.
struct BenchTake {
    tarkel::bench::TempFolder folder;
    fs::path dir = folder.path();
    tarkel::doa::DoaTake take;
    std::vector<float> sound;
    BenchTake() {
        take.video_path = dir / "take.avi";
        take.audio_path = dir / "take.wav";
        take.sample_rate = RATE;
        take.frame_size = {WIDTH, HEIGHT};
        // The writer is local to the constructor, so its destructor closes the video before any
        // render can open it.
        cv::VideoWriter writer(take.video_path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               30.0, cv::Size(WIDTH, HEIGHT), true);
        if (!writer.isOpened()) throw std::runtime_error("the video writer did not open");
        // The fixed seed gives every run the same noise, and so the same pictures to encode.
        std::mt19937 random(405);
        std::normal_distribution<double> noise(0.0, 6.0);
        cv::Mat image(HEIGHT, WIDTH, CV_8UC3);
        for (int n = 0; n < N_FRAMES; ++n) {
            // The n term changes the first channel from frame to frame. saturate_cast clips rather
            // than wraps: at x = 639, n = 239 the sum is 213 + 239 = 452 before noise, stored as
            // 255.
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x)
                    image.at<cv::Vec3b>(y, x) =
                        cv::Vec3b(cv::saturate_cast<std::uint8_t>(x / 3 + n + noise(random)),
                                  cv::saturate_cast<std::uint8_t>(y / 2 + noise(random)),
                                  cv::saturate_cast<std::uint8_t>(128 + (x - y) / 8 + noise(random)));
            // Each written frame gets one time. The sine shifts neighbouring times by at most
            // about 9 ms against each other, less than the 33.3 ms step, so the times keep rising.
            writer.write(image);
            // A camera's irregular capture times around 30 fps.
            take.frame_times.push_back(0.01 + n / 30.0 + 0.006 * std::sin(1.7 * n));
        }
        // About 8.2 s of sound, which outlasts the last frame time near 7.98 s. It stays in memory
        // and reaches the renderer through options().
        sound.assign(static_cast<std::size_t>(RATE * (N_FRAMES / 30.0 + 0.2)), 0.0f);
        for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    }
};

const BenchTake& bench_take() {
    // Built on the first call and kept until exit, so references and spans into it stay valid for
    // both benchmarks.
    static const BenchTake take;
    return take;
}

// One entry per 4800 samples up to 9 s gives 90 entries, a second more than the frames cover. In
// each track the fourth number is the length of the first three: sqrt(0.95² + 0.2²) is about 0.97.
tarkel::doa::DoaTimeline two_tracks() {
    tarkel::doa::DoaTimeline timeline;
    for (std::int64_t s = 0; s < (N_FRAMES / 30 + 1) * RATE; s += RATE / 10)
        timeline.push_back({s, {{0.95f, 0.0f, -0.2f, 0.97f}, {0.0f, 0.0f, 0.8f, 0.8f}}});
    return timeline;
}

tarkel::doa_post::RenderOptions options(const BenchTake& t) {
    tarkel::doa_post::RenderOptions o;
    o.mtx = tarkel::doa::Matrix3{{{500.0, 0.0, 320.0}, {0.0, 500.0, 240.0}, {0.0, 0.0, 1.0}}};
    o.dist = tarkel::doa::Distortion{0.0, 0.0, 0.0, 0.0};
    o.calib_size = {WIDTH, HEIGHT};
    o.n_speakers = 2;
    // This span borrows t.sound without copying, so t must outlive the returned options.
    o.soundtrack = std::span<const float>(t.sound);
    o.labels = std::vector<tarkel::doa::Label>{
        {.start = 1.0, .end = 5.0, .name = "gt1", .xyz = tarkel::doa::Vec3{-0.3, 0.2, 0.9}}};
    return o;
}

void BM_RenderDefault(benchmark::State& state) {
    const BenchTake& t = bench_take();
    const tarkel::doa::DoaTimeline timeline = two_tracks();
    const tarkel::doa_post::RenderOptions o = options(t);
    for (auto _ : state) benchmark::DoNotOptimize(render_doa_video(t.take, timeline, t.dir / "out.avi", o));
}
// Wall time is needed because the calling thread's processor time would miss work done on other
// threads.
BENCHMARK(BM_RenderDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderOneThread(benchmark::State& state) {
    const BenchTake& t = bench_take();
    const tarkel::doa::DoaTimeline timeline = two_tracks();
    tarkel::doa_post::RenderOptions o = options(t);
    // The only setting that differs from BM_RenderDefault, so the ratio reflects the thread count
    // alone.
    o.threads = 1;
    for (auto _ : state) benchmark::DoNotOptimize(render_doa_video(t.take, timeline, t.dir / "out.avi", o));
}
BENCHMARK(BM_RenderOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns 0 when the affinity query fails. The count can be below the machine's when the process
// is pinned to some processors.
std::size_t allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv) {
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   // The strings must match the benchmark function names. The slower side comes
                   // first: 900 ms over 300 ms would give 3, which meets the target.
                   const std::vector<double> speedups = reporter.ratio_rounds("BM_RenderOneThread", "BM_RenderDefault");
                   if (!speedups.empty())
                       out.write("\none thread / pool of " + std::to_string(tarkel::doa_post::RENDER_THREADS) + ": " +
                                 tarkel::foundation::format_g(tarkel::bench::median_of(speedups), 3) +
                                 " (at least 2: " +
                                 out.verdict({{"one thread / pool", speedups, tarkel::bench::at_least(2.0)}}) + ")\n");
                   out.write("processors the process may run on: " + std::to_string(allowed_cpus()) +
                             ", hardware threads: " + std::to_string(tarkel::foundation::machine_cores()) + "\n");
               })
               ? 0
               : 1;
}
