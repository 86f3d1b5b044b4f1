// Opening a recording in the window: a 60 s, 12-channel, 48 kHz WAV dropped on a test window
// (fake seams, offscreen, real worker threads), timed until its block and first track exist and
// until the track shows the first 10 s chunk the load worker read, against libsndfile alone
// opening the file and reading that chunk in the same run (the limit). Target: the first chunk
// within 100 ms and within 3 times the limit.
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "gui/tests/main_window_probe.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

using namespace tarkel;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 48000;
constexpr int CHANNELS = 12;
constexpr std::size_t FRAMES = 60 * RATE;
constexpr std::size_t CHUNK_FRAMES = 10 * RATE;

const std::filesystem::path& recording() {
    static const tarkel::testing::TempDir dir;
    static const std::filesystem::path path = [] {
        signal::AudioBuffer audio = signal::AudioBuffer::matrix(FRAMES, CHANNELS);
        for (std::size_t f = 0; f < FRAMES; ++f)
            for (std::size_t c = 0; c < CHANNELS; ++c) audio(f, c) = 0.001f * static_cast<float>((f + 7 * c) % 1000);
        const std::filesystem::path wav = dir / "open_60s_12ch.wav";
        audio::write_float_sound_file(wav, audio, RATE);
        return wav;
    }();
    return path;
}

enum class Until { block, first_chunk };

// One drop per iteration on a fresh window, timed from the drop to the moment asked. The block is
// put on External, so its first track shows raw channels as they load.
void run_open(benchmark::State& state, Until until) {
    const std::filesystem::path& wav = recording();
    for (auto _ : state) {
        gui::testing::TestSeams seams(gui::testing::Launching::threads);
        MainWindow window(seams.deps());
        gui::testing::MainWindowProbe probe(window);
        probe.ctx().status_sink = [](const QString&) {};
        QCoreApplication::processEvents();

        const Clock::time_point start = Clock::now();
        probe.files()._handle_drop({wav.string()}, false, QString("External"));
        if (probe.ctx()._file_widgets.empty() || probe.ctx()._file_widgets.back()->processor_panes().empty())
            throw std::runtime_error("the recording made no block with a track");
        const ProcessorPane& pane = *probe.ctx()._file_widgets.back()->processor_panes().front();
        if (until == Until::first_chunk) {
            const Clock::time_point bound = start + std::chrono::seconds(30);
            while (!pane.plot()->raw() && Clock::now() < bound)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!pane.plot()->raw()) throw std::runtime_error("the first chunk never showed");
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void run_libsndfile_first_chunk(benchmark::State& state) {
    const std::filesystem::path& wav = recording();
    std::vector<float> chunk(CHUNK_FRAMES * CHANNELS);
    for (auto _ : state) {
        audio::SoundFileReader reader(wav);
        benchmark::DoNotOptimize(reader.read(chunk));
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenApplication<QApplication> application("bench_gui_open");

    benchmark::RegisterBenchmark("open/block_and_first_track", run_open, Until::block)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open/first_chunk_shown", run_open, Until::first_chunk)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open/libsndfile_first_10s_chunk", run_libsndfile_first_chunk)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::run_benchmarks(argc, argv, reporter)) return 1;

    using foundation::format_g;
    auto time = [&](const char* name) { return reporter.seconds(name).value_or(0.0); };
    const double block = time("open/block_and_first_track");
    const double first = time("open/first_chunk_shown");
    const double limit = time("open/libsndfile_first_10s_chunk");
    foundation::write_out("\ntargets:\n");
    if (block > 0) foundation::write_out("  block and first track: " + format_g(block * 1e3, 3) + " ms\n");
    if (first > 0)
        foundation::write_out("  first chunk shown: " + format_g(first * 1e3, 3) +
                              " ms (within 100 ms: " + bench::verdict(first <= 0.1) + ")\n");
    if (first > 0 && limit > 0)
        foundation::write_out("  first chunk shown / libsndfile reading it " + format_g(first / limit, 3) +
                              " (at most 3: " + bench::verdict(first / limit <= 3.0) + ")\n");
    return 0;
}
