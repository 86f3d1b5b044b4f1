// Opening a recording in the window: a 60 s, 12-channel, 48 kHz WAV dropped on a test window
// (fake seams, offscreen, real worker threads), timed until its block and first track exist and
// until the track shows the first 10 s chunk the load worker read, against libsndfile alone
// opening the file and reading that chunk in the same run (the limit). Target: the first chunk
// within 100 ms and within 3 times the limit.
//
// Then a long recording (an hour of 12 channels of 16-bit samples at 48 kHz, written sparse so it
// costs the disk nothing; TARKEL_BENCH_LONG_MINUTES sets another length), loaded once in the
// window and once by TarkelStudioCli's input read, each against libsndfile streaming the same
// file through a reused 10 s buffer: the window's longest GUI-thread stall while it loads (target
// at most 100 ms), its load time (target at most 1.5 times the streaming) and its peak resident
// set over the samples as float32 (target at most 1.02 plus the empty window); the CLI's read time
// against the streaming.
#include "audio/audio_backend.h"
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/tests/test_support.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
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

// ---- a long recording ----

int long_minutes() {
    const char* text = std::getenv("TARKEL_BENCH_LONG_MINUTES");
    const int minutes = text ? std::atoi(text) : 60;
    return minutes > 0 ? minutes : 60;
}

// 16-bit PCM, all zeros but for a second of tone at the start of each minute; sparse on disk.
const std::filesystem::path& long_recording() {
    static const tarkel::testing::TempDir dir;
    static const std::filesystem::path path = [] {
        const std::uint64_t frames = static_cast<std::uint64_t>(long_minutes()) * 60 * RATE;
        const std::uint64_t data = frames * CHANNELS * 2;
        std::string header = "RIFF";
        auto le = [&header](std::uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        le(36 + data, 4);
        header += "WAVEfmt ";
        le(16, 4);
        le(1, 2);
        le(CHANNELS, 2);
        le(RATE, 4);
        le(std::uint64_t{RATE} * CHANNELS * 2, 4);
        le(CHANNELS * 2, 2);
        le(16, 2);
        header += "data";
        le(data, 4);
        const std::filesystem::path wav = dir / "long_12ch.wav";
        std::ofstream out(wav, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::vector<char> tone(static_cast<std::size_t>(RATE) * CHANNELS * 2);
        for (std::size_t i = 0; i + 1 < tone.size(); i += 2) {
            const auto v = static_cast<std::int16_t>(9000.0 * std::sin(0.003 * static_cast<double>(i)));
            tone[i] = static_cast<char>(v & 0xFF);
            tone[i + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
        for (std::uint64_t at = 0; at + RATE <= frames; at += 60 * RATE) {
            out.seekp(static_cast<std::streamoff>(header.size() + at * CHANNELS * 2));
            out.write(tone.data(), static_cast<std::streamsize>(tone.size()));
        }
        out.seekp(static_cast<std::streamoff>(header.size() + data - 1));
        out.put('\0');
        out.close();
        // Read once through, so every reader below finds the file's pages cached alike, as a file
        // just copied or recorded would be; the first reader would otherwise pay for them alone.
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> block(std::size_t{8} << 20);
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {}
        return wav;
    }();
    return path;
}

// Peak resident set since the last reset, in bytes, from /proc/self/status (VmHWM).
std::uint64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct LongLoad {
    double longest_stall_s = 0.0;
    double peak_over_float32 = 0.0;
};
LongLoad long_load_result;

// The window loads the long recording into a raw track; a 1 ms timer on the GUI thread records
// the longest time between its ticks.
void run_long_load(benchmark::State& state) {
    const std::filesystem::path& wav = long_recording();
    for (auto _ : state) {
        gui::testing::TestSeams seams(gui::testing::Launching::threads);
        gui::Deps deps = seams.deps();
        // Real time: a track redraws as the load grows at most every so many seconds of it, so a
        // clock that never moves would leave the whole summary to the load's end.
        deps.clock = audio::monotonic_seconds;
        auto window = std::make_unique<MainWindow>(std::move(deps));
        gui::testing::MainWindowProbe probe(*window);
        probe.ctx().status_sink = [](const QString&) {};
        window->show();
        QCoreApplication::processEvents();
        const std::uint64_t empty_window = foundation::resident_set_bytes().value_or(0);
        reset_peak_rss();

        Clock::time_point last = Clock::now();
        Clock::duration longest{};
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        const Clock::time_point start = Clock::now();
        probe.files()._handle_drop({wav.string()}, false, QString("External"));
        tick.start();
        last = Clock::now();
        const gui::LoadedFile& lf = **probe.ctx()._files.find(wav.string());
        while (lf.loading.load() || probe.ctx().workers.running() > 0 || !probe.render()._pending_results.empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double load_s = std::chrono::duration<double>(Clock::now() - start).count();
        QCoreApplication::processEvents();
        tick.stop();
        const double float32 = static_cast<double>(lf.audio().byte_size());
        long_load_result = {std::chrono::duration<double>(longest).count(),
                            (static_cast<double>(peak_rss()) - static_cast<double>(empty_window)) / float32};
        state.SetIterationTime(load_s);
        window.reset();
    }
}

// libsndfile alone streaming the whole file through one reused 10 s buffer.
void run_libsndfile_stream(benchmark::State& state) {
    const std::filesystem::path& wav = long_recording();
    std::vector<float> chunk(CHUNK_FRAMES * CHANNELS);
    for (auto _ : state) {
        audio::SoundFileReader reader(wav);
        while (reader.read(chunk) > 0) benchmark::ClobberMemory();
    }
}

// TarkelStudioCli's input read: the whole file into the buffer it processes.
void run_cli_read(benchmark::State& state) {
    const std::filesystem::path& wav = long_recording();
    for (auto _ : state) {
        int rate = 0;
        const signal::AudioBuffer audio = audio::read_sound_file(wav, &rate);
        benchmark::DoNotOptimize(audio.first_sample());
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
    benchmark::RegisterBenchmark("long/libsndfile_streaming", run_libsndfile_stream)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("long/window_load", run_long_load)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("long/cli_input_read", run_cli_read)->Iterations(1)->Unit(benchmark::kMillisecond);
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
    const double stream = time("long/libsndfile_streaming");
    const double window_load = time("long/window_load");
    const double cli_read = time("long/cli_input_read");
    const std::string length = std::to_string(long_minutes()) + " min of 12 channels";
    if (window_load > 0) {
        foundation::write_out("  " + length + ", longest GUI-thread stall while loading: " +
                              format_g(long_load_result.longest_stall_s * 1e3, 3) + " ms (at most 100 ms: " +
                              bench::verdict(long_load_result.longest_stall_s <= 0.1) + ")\n");
        foundation::write_out("  " + length + ", peak resident set / float32 samples " +
                              format_g(long_load_result.peak_over_float32, 3) + " (at most 1.02: " +
                              bench::verdict(long_load_result.peak_over_float32 <= 1.02) + ")\n");
    }
    if (window_load > 0 && stream > 0)
        foundation::write_out("  " + length + ", window load / libsndfile streaming " +
                              format_g(window_load / stream, 3) + " (at most 1.5: " +
                              bench::verdict(window_load / stream <= 1.5) + ")\n");
    if (cli_read > 0 && stream > 0)
        foundation::write_out("  " + length + ", TarkelStudioCli input read / libsndfile streaming " +
                              format_g(cli_read / stream, 3) + "\n");
    return 0;
}
