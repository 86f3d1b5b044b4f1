// Opening a recording in the window as a user does: the program's own window (production seams,
// offscreen, real workers, its settings in a folder of its own) shown and settled in a fresh
// process, then a drop event carrying the file sent to the window's drop target. The clock starts
// at the drop event, so the handler's own work counts; a 1 ms timer on the GUI thread records the
// longest time between its turns (the handler is one turn) until the load has ended and every
// result is handled. Each window is a fresh process, so each drop is its session's first and pays
// every first-use cost; its other side, libsndfile alone opening the same file in a fresh process,
// reading its first 10 s chunk and then streaming it whole through that reused buffer, runs beside
// it, the order alternating from pair to pair. A round is several such pairs (3 by default,
// TARKEL_BENCH_ROUND_PAIRS) and its figures the median of theirs: a single fresh process moves by
// half between two of them on this shared machine, mostly as the window's first turn (its block's
// build) does, which no longer round could steady. A round of one pair, unrecorded, goes first for
// each recording, so that the first recorded pair does not read a page cache the recording's write
// left cold for whichever side reads it first. The stall and memory verdicts take the worst of
// every process; the ratio verdicts the median of the rounds' ratios.
//
// Three recordings of 12 channels at 48 kHz: 60 s of float samples; 20 minutes and an hour of
// 16-bit samples, all zeros but for a second of tone at the start of each minute, written sparse
// so they cost the disk nothing (TARKEL_BENCH_LONG_MINUTES sets the long one's length). Each file
// reports three stalls: the first drop's, until its first chunk shows, the whole load's, and the
// close's that follows it. Targets: the first drop's at most 50 ms, the whole load's at most 50 ms
// (60 s and 20 minutes) and 100 ms (the hour) in every round, the close's at most 50 ms; the first
// chunk shown within 100 ms and within 3 times libsndfile reading it; the hour's load within 1.5
// times the streaming and its peak resident set at most 1.02 times its samples as float32 plus the
// empty window. The hour is also named on the command line of a window just shown, handed to the
// drop entry on the event loop's first turn as start-up does: its longest stall from the loop's
// start to the first chunk, at most 50 ms, counts the window's first layout and paint with the
// load's start. (TarkelStudioCli's read of a long recording is bench_cli_read's.)
//
// TARKEL_BENCH_ROUNDS sets the rounds of each recording (5 by default).
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/program_window.h"
#include "bench/sparse_recording.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/subprocess.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "gui/drop_targets.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "views/processor_pane.h"
#include "views/tests/gui_stall_meter.h"
#include "views/waveform_plot.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 48000;
constexpr int CHANNELS = 12;
constexpr std::size_t CHUNK_FRAMES = 10 * RATE;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int rounds() { return tarkel::bench::env_count("TARKEL_BENCH_ROUNDS", 5); }
int round_pairs() { return tarkel::bench::env_count("TARKEL_BENCH_ROUND_PAIRS", 3); }
int long_minutes() { return tarkel::bench::env_count("TARKEL_BENCH_LONG_MINUTES", 60); }

// ---- the recordings ----

const tarkel::testing::TempDir& recordings_dir() {
    static const tarkel::testing::TempDir dir;
    return dir;
}

std::filesystem::path float_recording() {
    const std::filesystem::path wav = recordings_dir() / "open_60s_12ch.wav";
    if (std::filesystem::exists(wav)) return wav;
    const std::size_t frames = 60 * RATE;
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(frames, CHANNELS);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < CHANNELS; ++c) audio(f, c) = 0.001f * static_cast<float>((f + 7 * c) % 1000);
    audio::write_float_sound_file(wav, audio, RATE);
    return wav;
}

// 16-bit PCM of `minutes`, sparse on disk and read once through.
std::filesystem::path sparse_recording(int minutes) {
    const std::filesystem::path wav = recordings_dir() / ("long_" + std::to_string(minutes) + "min_12ch.wav");
    if (!std::filesystem::exists(wav))
        bench::write_sparse_recording(wav, minutes, CHANNELS, RATE, bench::SparseSamples::pcm16);
    return wav;
}

// ---- the two sides, each in a process of its own ----

// How the window is handed the recording: dropped on the settled window, or named on the command
// line, which start-up hands to the same drop entry on the event loop's first turn.
enum class Handed { drop, command_line };

// The program's window is handed `wav`; prints "first_chunk= load= drop_stall= stall= peak=
// close_stall=": seconds to the first chunk shown and to the load's end, the longest stall until
// that chunk shows and over the whole load, the resident set over the samples as float32, and the
// longest stall over the half second after the user closes the loaded file. From the command line
// the clock starts as the event loop would, once the window is shown and nothing has turned, so the
// window's first layout and paint count with the load's start, as a user starting the program
// feels them; its first chunk is timed from the drop entry, as libsndfile's is from its open.
int window_side(const std::filesystem::path& wav, Handed handed) {
    bench::ProgramWindow program("bench_gui_open");
    MainWindow* window = &program.window();
    gui::testing::MainWindowProbe probe(*window);
    if (handed == Handed::drop)
        program.show_settled();
    else
        window->show();
    auto* target = window->findChild<gui::EmptyHintWidget*>();
    if (!target) throw std::runtime_error("the empty window shows no drop target");
    const std::uint64_t empty_window = foundation::resident_set_bytes().value_or(0);
    bench::reset_peak_rss();

    QEventLoop loop;
    std::optional<double> first_chunk;
    double handed_at = 0.0;        // the meter's seconds when the drop entry took the file
    Clock::duration drop_stall{};  // the longest until the first chunk shows
    // The meter's own turns check for the load's end: it is named in its initializer.
    views::testing::GuiStallMeter meter([&] {
        const std::shared_ptr<const gui::LoadedFile>* registered = probe.files().registry().find(wav.string());
        if (!registered) return;
        if (!first_chunk && !probe.files().blocks().empty()) {
            const auto& panes = probe.files().blocks().back()->processor_panes();
            // Drawn up to rows the loader read (a track shows its buffer before any arrive).
            const WaveformPlot* plot = panes.empty() ? nullptr : panes.front()->plot();
            if (plot && plot->raw() && plot->valid_end().value_or(1) > 0) {
                first_chunk = meter.elapsed_seconds() - handed_at;
                drop_stall = meter.longest();
            }
        }
        if (!(*registered)->loading() && probe.ctx().workers.running() == 0 && probe.render().pending_results().empty())
            loop.quit();
    });
    if (handed == Handed::drop) {
        bench::drop_file(*target, wav, [&meter] { meter.start(); });
    } else {
        meter.start();
        // As start-up arms it: a 0 ms timer, the loop's first turn.
        QTimer::singleShot(0, window, [&] {
            handed_at = meter.elapsed_seconds();
            window->shell()._on_drop({QString::fromStdString(wav.string())}, gui::FirstChunk::in_turn);
        });
    }
    QTimer::singleShot(std::chrono::minutes(20), &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) throw std::runtime_error("the load did not end within 20 minutes");
    const double load_s = meter.elapsed_seconds();
    meter.stop();
    const Clock::duration longest = meter.longest();
    const std::shared_ptr<const gui::LoadedFile>* registered = probe.files().registry().find(wav.string());
    const double float32 = static_cast<double>((*registered)->audio().byte_size());
    const double peak = (static_cast<double>(bench::peak_rss()) - static_cast<double>(empty_window)) / float32;
    // The user closes the recording: its block and track widgets go over the next turns.
    views::testing::GuiStallMeter close_meter;
    close_meter.start();
    probe.files()._on_file_remove_requested(wav.string());
    {
        QEventLoop settle;
        QTimer::singleShot(std::chrono::milliseconds(500), &settle, &QEventLoop::quit);
        settle.exec();
    }
    close_meter.stop();
    std::printf("first_chunk=%.9g load=%.9g drop_stall=%.9g stall=%.9g peak=%.9g close_stall=%.9g\n",
                first_chunk.value_or(-1.0), load_s,
                std::chrono::duration<double>(first_chunk ? drop_stall : longest).count(),
                std::chrono::duration<double>(longest).count(), peak, close_meter.longest_seconds());
    return 0;
}

// libsndfile's own calls, not the program's reader, which reads some files past the library.
class LibsndfileStream {
public:
    explicit LibsndfileStream(const std::filesystem::path& wav)
        : file_(sf_open(wav.c_str(), SFM_READ, &info_), &sf_close) {
        if (!file_) throw std::runtime_error(wav.string() + ": " + sf_strerror(nullptr));
    }
    // The next frames into `chunk`, as many as it holds: the frames read, 0 at the end.
    sf_count_t read(std::vector<float>& chunk) {
        return sf_readf_float(file_.get(), chunk.data(), static_cast<sf_count_t>(chunk.size()) / info_.channels);
    }

private:
    SF_INFO info_{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file_;
};

// libsndfile alone: opens `wav` and reads its first 10 s chunk, then streams the rest through the
// same buffer; prints "first_chunk= stream=" (seconds from the open).
int libsndfile_side(const std::filesystem::path& wav) {
    std::vector<float> chunk(CHUNK_FRAMES * CHANNELS);
    const Clock::time_point start = Clock::now();
    LibsndfileStream stream(wav);
    benchmark::DoNotOptimize(stream.read(chunk));
    benchmark::ClobberMemory();
    const double first_chunk = seconds_since(start);
    while (stream.read(chunk) > 0) benchmark::ClobberMemory();
    std::printf("first_chunk=%.9g stream=%.9g\n", first_chunk, seconds_since(start));
    return 0;
}

// "name=value" pairs of a side's line.
std::map<std::string, double> run_side(const char* side, const std::filesystem::path& wav) {
    const foundation::ProcessOutcome outcome = foundation::run_process(
        {std::filesystem::canonical("/proc/self/exe").string(), side, wav.string()}, std::chrono::minutes(30));
    if (!outcome.succeeded())
        throw std::runtime_error(std::string(side) + " failed: " + outcome.stderr_tail.substr(0, 2000));
    std::map<std::string, double> values;
    std::istringstream words(outcome.stdout_tail.substr(outcome.stdout_tail.rfind("first_chunk=")));
    for (std::string word; words >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
    return values;
}

// ---- paired rounds ----

struct Rounds {
    Handed handed = Handed::drop;
    std::vector<double> drop_stalls, stalls, first_chunks, first_chunk_ratios, load_ratios, peaks, close_stalls;
};
std::map<std::string, Rounds> g_rounds;

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
double highest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// One round per iteration: round_pairs() pairs of the window handed the file and libsndfile's
// read of the same file, each side in a fresh process, the window first in every other pair and in
// the first of every round, so that the rounds are alike (run after libsndfile's stream, the
// window's 60 s load took 1.7 times as long as run first); after a pair that is not kept.
void paired_drop(benchmark::State& state, const std::string& label, Handed handed, std::filesystem::path (*make)()) {
    const std::filesystem::path wav = make();
    Rounds& kept = g_rounds[label];
    kept = {};
    kept.handed = handed;
    const char* side = handed == Handed::drop ? "--window-side" : "--command-line-side";
    bool window_first = true;
    using Sides = std::pair<std::map<std::string, double>, std::map<std::string, double>>;
    const auto pair = [&]() -> Sides {
        Sides sides;
        auto& [window, alone] = sides;
        if (window_first) {
            window = run_side(side, wav);
            alone = run_side("--libsndfile-side", wav);
        } else {
            alone = run_side("--libsndfile-side", wav);
            window = run_side(side, wav);
        }
        window_first = !window_first;
        return sides;
    };
    (void)pair();
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> window, alone;
        window_first = true;
        for (int p = 0; p < round_pairs(); ++p) {
            const auto [one_window, one_alone] = pair();
            for (const auto& [name, value] : one_window) window[name].push_back(value);
            for (const auto& [name, value] : one_alone) alone[name].push_back(value);
            kept.drop_stalls.push_back(one_window.at("drop_stall"));
            kept.stalls.push_back(one_window.at("stall"));
            kept.peaks.push_back(one_window.at("peak"));
            kept.close_stalls.push_back(one_window.at("close_stall"));
        }
        const double first_chunk = median(window["first_chunk"]);
        kept.first_chunks.push_back(first_chunk);
        kept.first_chunk_ratios.push_back(first_chunk / median(alone["first_chunk"]));
        kept.load_ratios.push_back(median(window["load"]) / median(alone["stream"]));
        state.SetIterationTime(median(window["load"]));
    }
}

std::filesystem::path twenty_minutes() { return sparse_recording(20); }
std::filesystem::path long_one() { return sparse_recording(long_minutes()); }

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--window-side") return window_side(argv[2], Handed::drop);
        if (argc == 3 && std::string(argv[1]) == "--command-line-side")
            return window_side(argv[2], Handed::command_line);
        if (argc == 3 && std::string(argv[1]) == "--libsndfile-side") return libsndfile_side(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    const std::string long_label = std::to_string(long_minutes()) + " min";
    benchmark::RegisterBenchmark("drop/60s_float/paired_round", paired_drop, std::string("60 s"), Handed::drop,
                                 &float_recording)
        ->UseManualTime()
        ->Iterations(rounds())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("drop/20min_16bit/paired_round", paired_drop, std::string("20 min"), Handed::drop,
                                 &twenty_minutes)
        ->UseManualTime()
        ->Iterations(rounds())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("drop/long_16bit/paired_round", paired_drop, long_label, Handed::drop, &long_one)
        ->UseManualTime()
        ->Iterations(rounds())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("command_line/long_16bit/paired_round", paired_drop,
                                 long_label + " from the command line", Handed::command_line, &long_one)
        ->UseManualTime()
        ->Iterations(rounds())
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::run_benchmarks(argc, argv, reporter, bench::Rounds::paired_inside)) return 1;

    using foundation::format_g;
    const auto ms = [](double seconds) { return format_g(seconds * 1e3, 3) + " ms"; };
    foundation::write_out("\ntargets (12 channels at 48 kHz, " + std::to_string(rounds()) + " rounds of " +
                          std::to_string(round_pairs()) + " pairs each, alternating with libsndfile):\n");
    for (const auto& [label, kept] : g_rounds) {
        if (kept.stalls.empty()) continue;
        const bool hour = label.starts_with(long_label);
        const auto stall_line = [&](const char* what, const std::vector<double>& stalls, double limit) {
            foundation::write_out("  " + label + ", " + what + ": " + ms(highest(stalls)) +
                                  " in the worst round, median " + ms(median(stalls)) + " (at most " + ms(limit) +
                                  ": " + bench::verdict_now(highest(stalls) <= limit, {}) + ")\n");
        };
        stall_line(kept.handed == Handed::drop ? "first drop's longest GUI-thread stall, to its first chunk"
                                               : "longest GUI-thread stall from start to its first chunk",
                   kept.drop_stalls, 0.05);
        stall_line("longest GUI-thread stall over the whole load", kept.stalls, hour ? 0.1 : 0.05);
        stall_line("longest GUI-thread stall closing it", kept.close_stalls, 0.05);
        foundation::write_out(
            "  " + label + ", first chunk shown: " + ms(median(kept.first_chunks)) + " (within 100 ms: " +
            bench::verdict_now(median(kept.first_chunks) <= 0.1,
                               {bench::recorded_side(label + " first chunk", kept.first_chunks)}) +
            "), against libsndfile reading it " + format_g(median(kept.first_chunk_ratios), 3) + " (at most 3: " +
            bench::verdict_now(median(kept.first_chunk_ratios) <= 3.0,
                               {bench::recorded_side(label + " first chunk / libsndfile", kept.first_chunk_ratios)}) +
            ")\n");
        if (!hour) continue;
        foundation::write_out(
            "  " + label + ", window load / libsndfile streaming " + format_g(median(kept.load_ratios), 3) +
            " (at most 1.5: " +
            bench::verdict_now(median(kept.load_ratios) <= 1.5,
                               {bench::recorded_side(label + " load / streaming", kept.load_ratios)}) +
            ")\n");
        foundation::write_out(
            "  " + label + ", peak resident set / float32 samples " + format_g(highest(kept.peaks), 3) +
            " in the worst round (at most 1.02: " + bench::verdict_now(highest(kept.peaks) <= 1.02, {}) + ")\n");
    }
    return 0;
}
