// Opening a recording in the window as a user does, each side in a fresh process that pays every
// first-use cost: dropped on the program's own window (production seams, offscreen, real workers,
// its settings in a folder of its own) once it has shown and settled, the clock starting at the
// drop event so that the handler's own work counts; or named on the command line of the program's
// whole start-up (its entry, its load-time work, the window built and shown), the clock starting as
// the event loop first turns, so that the window's first layout and paint count with the load's
// start as a user starting the program feels them. A 1 ms timer on the GUI thread records the
// longest time between its turns until the load has ended and every result is handled. Its other
// side, libsndfile alone opening the same file in a fresh process, reading its first 10 s as the
// window's first chunk and then streaming the rest in 64 Ki-frame blocks (its documentation's
// way), runs beside it in each round, the order turning from round to round; the first round of
// each recording is not kept, so that no kept round reads a page cache the recording's write left
// cold for whichever side reads it first.
//
// Three recordings of 12 channels at 48 kHz, noise in every sample written densely
// (bench/noise_recording.h): a minute of float samples; 20 minutes and an hour of 16-bit samples
// (TARKEL_BENCH_LONG_MINUTES sets the long one's length). Each reports three stalls: the first
// drop's, until its first chunk shows, the whole load's, and the close's that follows it; each
// round's figure is its process's longest. Targets, the stalls' in every round: the first drop's at
// most 50 ms, the whole load's at most 50 ms (a minute and 20 minutes) and 100 ms (the hour
// dropped), the close's at most 50 ms; the hour named on the command line no stall over 33 ms, to
// its first chunk or over its load; the first chunk shown within 100 ms and within 3 times
// libsndfile reading it; the hour's load within 1.5 times libsndfile's and its peak resident set at
// most 1.02 times its samples as float32 plus the window before the load. (TarkelStudioCli's read
// of a long recording is bench_cli_read's.)
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/program_window.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/subprocess.h"
#include "foundation/text.h"
#include "gui/entry.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "updater/updater.h"
#include "views/processor_pane.h"
#include "views/tests/gui_stall_meter.h"
#include "views/waveform_plot.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 48000;
constexpr int CHANNELS = 12;
constexpr std::size_t FIRST_CHUNK_FRAMES = 10 * RATE;  // the window's first chunk
constexpr std::size_t BLOCK_FRAMES = 64 * 1024;        // libsndfile's reads after it

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int long_minutes() { return tarkel::bench::env_count("TARKEL_BENCH_LONG_MINUTES", 60); }

// ---- the recordings ----

const tarkel::bench::TempFolder& recordings_dir() {
    static const tarkel::bench::TempFolder dir;
    return dir;
}

std::filesystem::path recording(int minutes, bench::NoiseSamples samples) {
    const std::filesystem::path wav =
        recordings_dir() / ("open_" + std::to_string(minutes) + "min_12ch_" +
                            (samples == bench::NoiseSamples::pcm16 ? "16bit" : "float") + ".wav");
    if (!std::filesystem::exists(wav)) bench::write_noise_recording(wav, minutes, CHANNELS, RATE, samples, 0.3f);
    return wav;
}

// ---- the two sides, each in a process of its own ----

// Watches one load in the program's window: from start() the GUI thread's stalls, the first chunk
// the track draws and the load's end; then the user closes the recording, and half a second later
// the side prints "first_chunk= load= drop_stall= stall= peak= close_stall=": seconds to the first
// chunk shown (from handed()) and to the load's end, the longest stall until that chunk shows and
// over the whole load, the peak resident set over the samples as float32 (less what the process
// held at start()), and the longest stall over that half second. Then `done` runs.
class LoadWatch {
public:
    LoadWatch(MainWindow& window, std::filesystem::path wav, std::function<void()> done)
        : probe_(window), wav_(std::move(wav)), done_(std::move(done)), meter_([this] { on_turn(); }) {}

    void start() {
        before_ = foundation::resident_set_bytes().value_or(0);
        foundation::reset_peak_resident_set();
        meter_.start();
    }
    /// The drop entry takes the file now.
    void handed() { handed_at_ = meter_.elapsed_seconds(); }

private:
    void on_turn() {
        if (closing_) return;
        const std::shared_ptr<const gui::LoadedFile> registered = probe_.files().registry().find(wav_.string());
        if (!registered) return;
        if (!first_chunk_ && !probe_.files().blocks().empty()) {
            const auto& panes = probe_.files().blocks().back()->processor_panes();
            // Drawn up to rows the loader read (a track shows its buffer before any arrive).
            const WaveformPlot* plot = panes.empty() ? nullptr : panes.front()->plot();
            if (plot && plot->raw() && plot->valid_end().value_or(1) > 0) {
                first_chunk_ = meter_.elapsed_seconds() - handed_at_;
                drop_stall_ = meter_.longest_seconds();
            }
        }
        if (registered->loading() || probe_.ctx().workers.running() != 0 || !probe_.render().pending_results().empty())
            return;
        closing_ = true;
        load_s_ = meter_.elapsed_seconds();
        meter_.stop();
        stall_ = meter_.longest_seconds();
        peak_ =
            (static_cast<double>(foundation::peak_resident_set_bytes().value_or(0)) - static_cast<double>(before_)) /
            static_cast<double>(registered->audio().byte_size());
        // The user closes the recording: its block and track widgets go over the next turns.
        close_meter_.start();
        probe_.files()._on_file_remove_requested(wav_.string());
        QTimer::singleShot(std::chrono::milliseconds(500), [this] {
            close_meter_.stop();
            std::printf("first_chunk=%.9g load=%.9g drop_stall=%.9g stall=%.9g peak=%.9g close_stall=%.9g\n",
                        first_chunk_.value_or(-1.0), load_s_, first_chunk_ ? drop_stall_ : stall_, stall_, peak_,
                        close_meter_.longest_seconds());
            std::fflush(stdout);
            done_();
        });
    }

    gui::testing::MainWindowProbe probe_;
    std::filesystem::path wav_;
    std::function<void()> done_;
    views::testing::GuiStallMeter meter_, close_meter_;
    std::uint64_t before_ = 0;
    double handed_at_ = 0.0, load_s_ = 0.0, drop_stall_ = 0.0, stall_ = 0.0, peak_ = 0.0;
    std::optional<double> first_chunk_;
    bool closing_ = false;
};

// Fails the side whose load has not ended in 20 minutes.
void bound_the_load(QObject* context) {
    QTimer::singleShot(std::chrono::minutes(20), context, [] {
        std::fprintf(stderr, "the load did not end within 20 minutes\n");
        std::_Exit(1);
    });
}

// `wav` dropped on the settled window.
int drop_side(const std::filesystem::path& wav) {
    bench::ProgramWindow program("bench_gui_open");
    MainWindow& window = program.window();
    program.show_settled();
    QEventLoop loop;
    LoadWatch watch(window, wav, [&loop] { loop.quit(); });
    bound_the_load(&loop);
    watch.start();
    program.drop_files({wav}, [&watch] { watch.handed(); });
    loop.exec();
    return 0;
}

// The program's whole start-up with `wav` on its command line, watched from the event loop's first
// turn until the window closes the file; then the program quits as its user would.
std::unique_ptr<LoadWatch> g_command_line_watch;
std::filesystem::path g_command_line_wav;

// The main window once the event loop turns, watched from then on; again on the next turn while
// there is none.
void watch_from_the_first_turn() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        MainWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* main = dynamic_cast<MainWindow*>(widget)) window = main;
        if (!window) return watch_from_the_first_turn();
        g_command_line_watch =
            std::make_unique<LoadWatch>(*window, g_command_line_wav, [] { QCoreApplication::quit(); });
        bound_the_load(window);
        g_command_line_watch->start();
    });
}

int command_line_side(const std::filesystem::path& wav) {
    const bench::PrivateHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_command_line_wav = wav;
    qAddPreRoutine(watch_from_the_first_turn);
    gui::StartupHooks hooks;
    hooks.make_updater = [](std::string_view) { return nullptr; };
    hooks.before_drop = [](const QStringList&) {
        if (!g_command_line_watch) throw std::runtime_error("the drop came before the event loop's first turn");
        g_command_line_watch->handed();
    };
    std::string program = std::filesystem::canonical("/proc/self/exe").string(), file = wav.string();
    char* argv[] = {program.data(), file.data(), nullptr};
    int argc = 2;
    const int status = gui::program_main(argc, argv, gui::make_portaudio_backend, hooks);
    g_command_line_watch.reset();
    return status;
}

// libsndfile's own calls, not the program's reader, which reads some files past the library.
class LibsndfileStream {
public:
    explicit LibsndfileStream(const std::filesystem::path& wav)
        : file_(sf_open(wav.c_str(), SFM_READ, &info_), &sf_close) {
        if (!file_) throw std::runtime_error(wav.string() + ": " + sf_strerror(nullptr));
    }
    // The next frames into `samples`, as many as it holds: the frames read, 0 at the end.
    sf_count_t read(std::vector<float>& samples) {
        return sf_readf_float(file_.get(), samples.data(), static_cast<sf_count_t>(samples.size()) / info_.channels);
    }

private:
    SF_INFO info_{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file_;
};

// libsndfile alone: opens `wav` and reads its first 10 s, then the rest in 64 Ki-frame blocks;
// prints "first_chunk= stream=" (seconds from the open).
int libsndfile_side(const std::filesystem::path& wav) {
    std::vector<float> first(FIRST_CHUNK_FRAMES * CHANNELS), block(BLOCK_FRAMES * CHANNELS);
    const Clock::time_point start = Clock::now();
    LibsndfileStream stream(wav);
    benchmark::DoNotOptimize(stream.read(first));
    benchmark::ClobberMemory();
    const double first_chunk = seconds_since(start);
    while (stream.read(block) > 0) benchmark::ClobberMemory();
    std::printf("first_chunk=%.9g stream=%.9g\n", first_chunk, seconds_since(start));
    return 0;
}

// "name=value" pairs of a side's line.
std::map<std::string, double> run_side(const char* side, const std::filesystem::path& wav) {
    const foundation::ProcessOutcome outcome = foundation::run_process(
        {std::filesystem::canonical("/proc/self/exe").string(), side, wav.string()}, std::chrono::minutes(30));
    const std::size_t line = outcome.stdout_tail.rfind("first_chunk=");
    if (!outcome.succeeded() || line == std::string::npos)
        throw std::runtime_error(std::string(side) + " failed: " + outcome.stderr_tail.substr(0, 2000));
    std::map<std::string, double> values;
    std::istringstream words(outcome.stdout_tail.substr(line));
    for (std::string word; words >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
    return values;
}

// ---- paired rounds ----

// How the window is handed the recording.
enum class Handed { drop, command_line };

struct Opening {
    std::string label;
    Handed handed;
    int minutes;
    bench::NoiseSamples samples;
    double load_stall_limit;  // seconds
};

// Each round's figures of an opening.
struct Rounds {
    std::vector<double> drop_stalls, stalls, close_stalls, first_chunks, first_chunk_ratios, load_ratios, peaks;
};
std::map<std::string, Rounds> g_rounds;

// One round per iteration: the window handed the file and libsndfile's read of the same file, each
// side in a fresh process, the window first in every other round; the first round is not kept.
void paired_open(benchmark::State& state, const Opening& opening) {
    const std::filesystem::path wav = recording(opening.minutes, opening.samples);
    static std::set<std::string> warmed;
    static std::map<std::string, bool> window_first;
    const char* side = opening.handed == Handed::drop ? "--drop-side" : "--command-line-side";
    const auto pair = [&] {
        bool& first = window_first.try_emplace(opening.label, true).first->second;
        std::map<std::string, double> window, alone;
        if (first) {
            window = run_side(side, wav);
            alone = run_side("--libsndfile-side", wav);
        } else {
            alone = run_side("--libsndfile-side", wav);
            window = run_side(side, wav);
        }
        first = !first;
        return std::pair{window, alone};
    };
    try {
        if (warmed.insert(opening.label).second) (void)pair();
        Rounds& kept = g_rounds[opening.label];
        for (auto _ : state) {
            const auto [window, alone] = pair();
            kept.drop_stalls.push_back(window.at("drop_stall"));
            kept.stalls.push_back(window.at("stall"));
            kept.close_stalls.push_back(window.at("close_stall"));
            kept.peaks.push_back(window.at("peak"));
            kept.first_chunks.push_back(window.at("first_chunk"));
            kept.first_chunk_ratios.push_back(window.at("first_chunk") / alone.at("first_chunk"));
            kept.load_ratios.push_back(window.at("load") / alone.at("stream"));
            bench::LoadRange::of_this_process().sample();
            state.SetIterationTime(window.at("load"));
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--drop-side") return drop_side(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--command-line-side") return command_line_side(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--libsndfile-side") return libsndfile_side(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    const std::string hour = std::to_string(long_minutes()) + " min";
    static const std::vector<Opening> openings{
        {"1 min float", Handed::drop, 1, bench::NoiseSamples::float32, 0.05},
        {"20 min", Handed::drop, 20, bench::NoiseSamples::pcm16, 0.05},
        {hour, Handed::drop, long_minutes(), bench::NoiseSamples::pcm16, 0.1},
        {hour + " from the command line", Handed::command_line, long_minutes(), bench::NoiseSamples::pcm16, 0.033},
    };
    for (const Opening& opening : openings)
        benchmark::RegisterBenchmark(("open/" + opening.label).c_str(), paired_open, opening)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {.least = 5},
               [&](bench::Summary& out) {
                   using foundation::format_g;
                   using bench::ms;
                   out.write("\ntargets (12 channels at 48 kHz, each round a fresh process beside libsndfile's):\n");
                   for (const Opening& opening : openings) {
                       const auto found = g_rounds.find(opening.label);
                       if (found == g_rounds.end() || found->second.stalls.empty()) {
                           out.write("  " + opening.label + ": " + out.not_measured("open/" + opening.label) + "\n");
                           continue;
                       }
                       const Rounds& kept = found->second;
                       const std::string& label = opening.label;
                       const bool command_line = opening.handed == Handed::command_line;
                       const auto stall_line = [&](const std::string& what, const std::vector<double>& stalls,
                                                   double limit) {
                           out.write("  " + label + ", " + what + ": median " + ms(bench::median_of(stalls)) + ", " +
                                     ms(bench::highest_of(stalls)) + " in the worst of " +
                                     std::to_string(stalls.size()) + " rounds (the worst at most " + ms(limit) + ": " +
                                     out.verdict({{label + " " + what + " ms", bench::in_ms(stalls),
                                                   bench::in_every_round(bench::at_most(limit * 1e3))}}) +
                                     ")\n");
                       };
                       stall_line(command_line ? "longest GUI-thread stall from start to its first chunk"
                                               : "first drop's longest GUI-thread stall, to its first chunk",
                                  kept.drop_stalls, command_line ? 0.033 : 0.05);
                       stall_line("longest GUI-thread stall over the whole load", kept.stalls,
                                  opening.load_stall_limit);
                       stall_line("longest GUI-thread stall closing it", kept.close_stalls, 0.05);
                       out.write("  " + label + ", first chunk shown: " + ms(bench::median_of(kept.first_chunks)) +
                                 " (within 100 ms: " +
                                 out.verdict({{label + " first chunk ms", bench::in_ms(kept.first_chunks),
                                               bench::at_most(100.0)}}) +
                                 "), against libsndfile reading its first 10 s " +
                                 format_g(bench::median_of(kept.first_chunk_ratios), 3) + " (at most 3: " +
                                 out.verdict({{label + " first chunk / libsndfile", kept.first_chunk_ratios,
                                               bench::at_most(3.0)}}) +
                                 ")\n");
                       if (opening.minutes != long_minutes()) continue;
                       out.write("  " + label + ", window load / libsndfile streaming it in 64 Ki-frame blocks " +
                                 format_g(bench::median_of(kept.load_ratios), 3) + " (at most 1.5: " +
                                 out.verdict({{label + " load / streaming", kept.load_ratios, bench::at_most(1.5)}}) +
                                 ")\n");
                       out.write("  " + label + ", peak resident set / float32 samples " +
                                 format_g(bench::median_of(kept.peaks), 4) + ", " +
                                 format_g(bench::highest_of(kept.peaks), 4) + " in the worst round (at most 1.02: " +
                                 out.verdict({{label + " peak / float32", kept.peaks, bench::at_most(1.02)}}) + ")\n");
                   }
               })
               ? 0
               : 1;
}
