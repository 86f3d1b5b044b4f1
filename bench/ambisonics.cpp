// The ambisonic renderer on the audio thread and at a window's opening: one 1024-frame block
// through ViewRenderer::process_into in each mode and one output callback of the player in
// binaural mode (lock, render, gain, clip), each as a real-time factor (the block's 21.33 ms over
// its time; targets beam and stereo >= 40, binaural and the callback >= 25, on one core); the
// front estimate over a seven-minute take against the audio it renders (40 excerpts of 48 blocks,
// about 41 s; target >= 80); and the construction time (three bank designs), printed as it is.
#include "ambisonics/ambisonics_player.h"
#include "ambisonics/field_analysis.h"
#include "ambisonics/view_renderer.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
using namespace tarkel::ambisonics;

constexpr double BLOCK_S = 1024.0 / 48000.0;

/// A calibration table of `n` × `n` constant gains (the design cost does not depend on them).
CalibrationRecord table(std::size_t n) {
    CalibrationRecord record;
    // The 481 bins are the one-sided spectrum of the 960-point transform set below (960 / 2 + 1),
    // 50 Hz apart at 48 kHz, so the bin count and nfft have to change together.
    record.matrix = signal::NdArray<std::complex<double>>(signal::Shape{n, n, 481});
    // Ones on the diagonal and 0.1 elsewhere keep each matrix well away from singular: its
    // eigenvalues are 0.9 and 1 + 0.1 (n - 1), which is 1.2 for n = 3 and 1.3 for n = 4.
    for (std::size_t o = 0; o < n; ++o)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 481; ++k) record.matrix(o, i, k) = o == i ? 1.0 : 0.1;
    record.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    record.nfft = 960;
    record.sample_rate = 48000;
    return record;
}

std::unique_ptr<ViewRenderer> renderer(std::string_view mode) {
    return std::make_unique<ViewRenderer>(table(3), SAMPLE_RATE, mode, table(4));
}

/// frames × 4 capsules of a talker from 0.8 rad speaking 0.3 s in every 0.5 s over soft noise.
std::vector<float> take(std::size_t frames) {
    // The fixed seed makes every call draw the same sequence, so rounds and modes are compared on
    // the same input.
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> x(frames * 4);
    for (std::size_t t = 0; t < frames; ++t) {
        // At 48 kHz the cycle is 24000 frames with speech in the first 14400: frame 14399 still
        // speaks, 14400 is silent and 24000 speaks again. The single block BM_process takes
        // (frames 0 to 1023) is therefore speech throughout.
        const float s = (t % 24000) < 14400 ? 0.2f * normal(generator) : 0.0f;
        // Channel 0 carries the talker at full level, channels 1 and 2 scale it by cos 0.8 (about
        // 0.70) and sin 0.8 (about 0.72), and channel 3 gets noise alone. Each channel draws its
        // own noise, so only the talker is common to the first three.
        x[t * 4 + 0] = s + 0.01f * normal(generator);
        x[t * 4 + 1] = s * std::cos(0.8f) + 0.01f * normal(generator);
        x[t * 4 + 2] = s * std::sin(0.8f) + 0.01f * normal(generator);
        x[t * 4 + 3] = 0.01f * normal(generator);
    }
    return x;
}

// The renderer, the input and the output buffer are made before the loop, so neither construction
// nor allocation here enters the block's time. One renderer serves all the iterations of a run.
void BM_process(benchmark::State& state, std::string_view mode) {
    auto r = renderer(mode);
    const std::vector<float> block = take(1024);
    std::vector<float> out(2048);
    double yaw = 0.0;
    for (auto _ : state) {
        // The yaw advances by 0.001 rad before each call, so no two successive blocks are given
        // the same view and the time covers a turning view.
        r->process_into(signal::AudioView::matrix(block.data(), 1024, 4), yaw_matrix(yaw += 0.001), out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_construct(benchmark::State& state) {
    // The temporary renderer dies within the iteration, so the figure includes its destruction and
    // the filling of both calibration tables.
    for (auto _ : state) benchmark::DoNotOptimize(renderer(RENDER_BEAM));
}

/// Streams that are never driven by a device: the benchmark calls the output callback itself.
class CallbackBackend : public audio::AudioBackend {
public:
    CallbackBackend() : audio::AudioBackend(audio::OutputLimiting::on, audio::CallThread::caller) {}
    // Called here because the overrides and the stored callback still exist; once the base
    // destructor runs, virtual calls no longer reach this class.
    ~CallbackBackend() override { finish_calls(); }
    audio::OutputCallback output;
    struct Stream : audio::AudioStream {
        void start() override {}
        void stop() override {}
        void close() override {}
        double input_latency_s() const override { return 0.0; }
        bool ended() const override { return false; }
    };

protected:
    std::unique_ptr<audio::AudioStream> open_input_stream(const audio::InputStreamRequest&,
                                                          audio::InputCallback) override {
        throw audio::AudioDeviceError("no capture here");
    }
    std::unique_ptr<audio::AudioStream> open_output_stream(const audio::OutputStreamRequest&,
                                                           audio::OutputCallback callback) override {
        // Kept so that BM_output_callback can call it directly; until a stream has been opened,
        // `output` holds nothing to call.
        output = std::move(callback);
        return std::make_unique<Stream>();
    }
    bool query_output_format(std::optional<int>, int, double) override { return true; }
    std::vector<audio::HostApiInfo> query_host_apis() override { return {}; }
    std::vector<audio::DeviceInfo> query_devices() override { return {}; }
    bool query_input_format(int, std::optional<int>, double, audio::SampleFormat,
                            const std::optional<audio::RawInputSettings>&) override {
        return false;
    }
    void restart_library() override {}
};

void BM_output_callback(benchmark::State& state) {
    auto backend = std::make_shared<CallbackBackend>();
    AmbisonicsPlayer player(backend, renderer(RENDER_BINAURAL));
    const std::size_t frames = 48000 * 60;
    std::vector<float> samples = take(frames);
    player.load(signal::AudioBuffer::matrix(std::move(samples), 4));
    // After SkipWithError the timing loop below runs no iteration, so a callback that was never
    // stored is not called.
    if (!player.play()) state.SkipWithError("the output did not open");
    std::vector<float> out(2048);
    for (auto _ : state) {
        // The minute of audio holds about 2812 blocks, far fewer than a long run may ask for, so
        // playback restarts at the end. The check is timed with every callback, the seek only when
        // it happens.
        if (player.finished()) player.seek(0);
        benchmark::DoNotOptimize(backend->output(out.data(), 1024, 0));
    }
}

void BM_estimate_front(benchmark::State& state) {
    // This is 20,160,000 frames of four floats, about 323 MB, built once per run outside the
    // timing.
    const std::vector<float> samples = take(7 * 60 * 48000);
    auto r = renderer(RENDER_BEAM);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            estimate_front(signal::AudioView::matrix(samples.data(), samples.size() / 4, 4), r.get()));
}

}  // namespace

int main(int argc, char** argv) {
    // The summary looks figures up by these names, so the prefix and the mode's text must match
    // its target list.
    for (const std::string_view mode : RENDER_MODES)
        benchmark::RegisterBenchmark(("process/" + std::string(mode)).c_str(), BM_process, mode)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("output_callback/binaural", BM_output_callback)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("estimate_front/7min", BM_estimate_front)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("construct", BM_construct)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using foundation::format_g;
                   out.write("\nreal-time factor of one 1024-frame block (21.33 ms of audio over its time):\n");
                   const std::pair<std::string, double> targets[] = {{"process/beam", 40.0},
                                                                     {"process/stereo", 40.0},
                                                                     {"process/binaural", 25.0},
                                                                     {"output_callback/binaural", 25.0}};
                   for (const auto& [name, target] : targets) {
                       const std::vector<double> factors =
                           bench::per_round(reporter.rounds(name), [](double seconds) { return BLOCK_S / seconds; });
                       // A benchmark the command line filtered out has no rounds, and its line is
                       // left out rather than judged.
                       if (factors.empty()) continue;
                       out.write("  " + name + ": " + format_g(bench::median_of(factors), 3) +
                                 " (target >= " + format_g(target, 3) + ", " +
                                 out.verdict({{name, factors, bench::at_least(target)}}) + ")\n");
                   }
                   const std::vector<double> fronts = reporter.rounds("estimate_front/7min");
                   if (!fronts.empty()) {
                       // 40 × 48 blocks of 1024 frames come to 40.96 s, so the target of 80 allows
                       // at most 512 ms per estimate.
                       const double rendered_s = 40.0 * 48.0 * BLOCK_S;
                       const std::vector<double> factors =
                           bench::per_round(fronts, [&](double seconds) { return rendered_s / seconds; });
                       out.write("estimate_front over 7 minutes: " + format_g(bench::median_of(fronts) * 1000.0, 4) +
                                 " ms, " + format_g(bench::median_of(factors), 3) + " x the " +
                                 format_g(rendered_s, 3) + " s of audio it renders (target >= 80, " +
                                 out.verdict({{"estimate_front/7min", factors, bench::at_least(80.0)}}) + ")\n");
                   }
                   // The median over the rounds, printed without a verdict, so it never keeps the
                   // passes going.
                   if (const auto seconds = reporter.seconds("construct"))
                       out.write("renderer construction (three bank designs): " + format_g(*seconds * 1000.0, 4) +
                                 " ms\n");
               })
               ? 0
               : 1;
}
