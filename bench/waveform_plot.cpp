// The track plot's work per update, against what bounds it: a 300 s stereo take at 48 kHz redrawn
// as min/max strokes (as each chunk of a render lands) against one bare pass over the same samples
// for their minimum and maximum; the spectrogram view of 100 s entered with nothing cached (as a
// chunk lands while it shows) against the computation alone; and the view entered again from its
// cache. After the table it prints the ratios and whether each target is met; and, without a
// target, the block summaries a file load works out for each 10 s chunk of 12 channels as it
// reads them. Offscreen.
#include "views/waveform_plot.h"

#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "plot/envelope.h"
#include "plot/spectrogram.h"
#include "signal/audio_buffer.h"
#include "views/plot_painter.h"

#include <benchmark/benchmark.h>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace tarkel;

constexpr int RATE = 48000;

signal::AudioBuffer noise(std::size_t frames, std::size_t channels) {
    std::mt19937 gen(7);
    std::normal_distribution<float> level(0.0f, 0.2f);
    signal::AudioBuffer out = signal::AudioBuffer::matrix(frames, channels);
    for (float& s : out.samples()) s = level(gen);
    return channels == 1 ? std::move(out).as_vector() : out;
}

const signal::AudioBuffer& take_300s() {
    static const signal::AudioBuffer take = noise(300u * RATE, 2);
    return take;
}

const signal::AudioBuffer& recording_100s() {
    static const signal::AudioBuffer recording = noise(100u * RATE, 1);
    return recording;
}

// A plot as a pane shows it: 1500 x 160 on screen, so its lanes know their pixel size.
struct ShownPlot {
    WaveformPlot plot;
    ShownPlot() {
        plot.resize(1500, 160);
        plot.show();
        QApplication::processEvents();
    }
};

void run_waveform_redraw(benchmark::State& state) {
    const signal::AudioBuffer& take = take_300s();  // made before timing starts
    ShownPlot shown;
    for (auto _ : state) {
        shown.plot.set_audio(take, RATE);
        benchmark::DoNotOptimize(shown.plot.curve().y);
    }
}

void run_minmax_pass(benchmark::State& state) {
    const signal::AudioBuffer& take = take_300s();
    for (auto _ : state) {
        for (std::size_t c = 0; c < 2; ++c) {
            float lo = take(0, c);
            float hi = lo;
            for (std::size_t f = 0; f < take.frames(); ++f) {
                lo = std::min(lo, take(f, c));
                hi = std::max(hi, take(f, c));
            }
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
}

// What a file load's reader does after each 10 s chunk of a 12-channel recording: every column's
// block summaries of the chunk, in one pass over its interleaved rows.
void run_load_chunk_summary(benchmark::State& state) {
    static const signal::AudioBuffer chunk = noise(10u * RATE, 12);
    for (auto _ : state) {
        plot::EnvelopeSummary::Feed feed(chunk.channels());
        benchmark::DoNotOptimize(feed.feed({chunk.data(), chunk.frames(), chunk.channels()}));
    }
}

void run_spectrogram_entered(benchmark::State& state) {
    const signal::AudioBuffer& recording = recording_100s();
    ShownPlot shown;
    shown.plot.set_view_mode("spectrogram");
    for (auto _ : state) {
        shown.plot.set_audio(recording, RATE);  // drops the cache: computes again
        benchmark::DoNotOptimize(shown.plot.spec_img().data);
    }
}

void run_spectrogram_computed(benchmark::State& state) {
    const signal::AudioBuffer& recording = recording_100s();
    for (auto _ : state) {
        const plot::Spectrogram result = plot::_compute_spectrogram(recording.samples(), RATE);
        benchmark::DoNotOptimize(result.Sxx_log);
    }
}

void run_spectrogram_from_cache(benchmark::State& state) {
    ShownPlot shown;
    shown.plot.set_audio(recording_100s(), RATE);
    shown.plot.set_view_mode("spectrogram");
    for (auto _ : state) {
        shown.plot.set_view_mode("spectrogram");  // runs the whole switch again, from the cache
        benchmark::DoNotOptimize(shown.plot.spec_img().data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenApplication<QApplication> application("bench_waveform_plot");
    views::set_plot_defaults();

    benchmark::RegisterBenchmark("waveform/redraw_300s_stereo", run_waveform_redraw)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("waveform/minmax_pass_300s_stereo", run_minmax_pass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("waveform/load_chunk_summary_10s_12ch", run_load_chunk_summary)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("spectrogram/entered_100s", run_spectrogram_entered)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("spectrogram/computed_100s", run_spectrogram_computed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("spectrogram/from_cache_100s", run_spectrogram_from_cache)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using bench::at_most;
                   using bench::median_of;
                   using foundation::format_g;
                   const std::vector<double> redraw = reporter.rounds("waveform/redraw_300s_stereo");
                   const std::vector<double> over_pass =
                       reporter.ratio_rounds("waveform/redraw_300s_stereo", "waveform/minmax_pass_300s_stereo");
                   const std::vector<double> entered = reporter.rounds("spectrogram/entered_100s");
                   const std::vector<double> entered_over =
                       reporter.ratio_rounds("spectrogram/entered_100s", "spectrogram/computed_100s");
                   const std::vector<double> cached =
                       reporter.ratio_rounds("spectrogram/from_cache_100s", "spectrogram/computed_100s");
                   out.write("\ntargets:\n");
                   if (!over_pass.empty())
                       out.write("  redraw of a 300 s stereo take / one min-max pass over it " +
                                 format_g(median_of(over_pass), 3) +
                                 " (at most 2: " + out.verdict({{"redraw / min-max pass", over_pass, at_most(2.0)}}) +
                                 "); " + format_g(median_of(redraw) * 1e3, 3) +
                                 " ms, within a render's 0.3 s redraw interval: " +
                                 out.verdict({{"redraw of 300 s", redraw, at_most(0.3)}}) + "\n");
                   if (!entered_over.empty())
                       out.write("  spectrogram view entered: " + format_g(median_of(entered) * 1e3, 3) + " ms, " +
                                 format_g(median_of(entered_over), 3) +
                                 " times its computation (within a render's 0.3 s redraw interval: " +
                                 out.verdict({{"spectrogram view entered", entered, at_most(0.3)}}) + ")\n");
                   if (!cached.empty())
                       out.write("  spectrogram view from its cache / computation " + format_g(median_of(cached), 3) +
                                 " (at most 0.2: " +
                                 out.verdict({{"spectrogram from cache / computed", cached, at_most(0.2)}}) + ")\n");
               })
               ? 0
               : 1;
}
