// Two of the window's long jobs over an hour, each started as a user starts it, against the work the
// window once did for them on its GUI thread:
//
// - the echo reference: an hour of two-channel 44.1 kHz 16-bit noise (bench/noise_recording.h)
//   picked as a recorder slot's AEC Speaker Playback, timed from the pick (the file dialog's
//   answer) until the source is the slot's, the read, the mean and the resampling on a worker;
//   beside it the whole read, the mean and the one-shot resampling of the same file at once.
// - a pane's Export: an hour of one channel of noise at 48 kHz, a render in the window's cache,
//   exported from the Export click until the status says it was, written block by block on a
//   worker; beside it the copy and the whole write of the same samples.
// - Record on a slot whose AEC Speaker Playback is an hour of noise at 16 kHz (a speech clip's
//   rate), the take at 48 kHz, nothing made ahead (the worst case: Record pressed as the source
//   arrives), timed from the click until the take has started and holds its reference; the
//   reference resampled on a worker (the played signal and the player's sharing its samples)
//   while Record waits on the event loop. Beside it the same conversions, the played signal and
//   the player's copy at once, as Record once ran them on its GUI thread. Only its stall is held
//   to a target.
//
// Each side runs in a fresh process, the window's on the window over fakes (no audio device, no
// display) with real workers. A round is a pair of them, the order alternating from round to
// round, one a pass of the program. Each side reports its time, how far its peak resident set grew
// above what the process held before the job (the window built, the render cached), and for the
// window its GUI thread's longest stall (a 1 ms timer's longest gap, until half a second after the
// job's end, so its last redraw counts). Targets: every round's longest stall at most 33 ms; the
// echo reference's growth at most its source (4 bytes a frame at 48 kHz) and 64 MB, the export's at
// most 64 MB; and each job within 1.5 times the whole path's time. TARKEL_BENCH_LONG_MINUTES sets
// the length (60). The recordings and exports lie in a folder of the temporary folder, removed at
// the end or when a signal ends the program (bench::TempFolder).
#include "audio/echo_calibration.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/offscreen_application.h"
#include "bench/side_process.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/recorder_slice.h"
#include "gui/startup.h"
#include "gui/tests/loopback_kit.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "signal/resampler.h"
#include "views/processor_pane.h"
#include "views/tests/gui_stall_meter.h"

#include <benchmark/benchmark.h>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ECHO_RATE = 44100;
constexpr int ECHO_CHANNELS = 2;
constexpr int EXPORT_RATE = 48000;
const std::string SLOT = "<live>/Recording 1";
const std::string RECORDING = "/bench/hour.wav";
constexpr int RECORD_SOURCE_RATE = 16000;
constexpr int TAKE_RATE = 48000;

int long_minutes() { return bench::env_count("TARKEL_BENCH_LONG_MINUTES", 60); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const bench::TempFolder& work_dir() {
    static const bench::TempFolder dir;
    return dir;
}

fs::path echo_recording() {
    const fs::path wav = work_dir() / "reference.wav";
    if (!fs::exists(wav))
        bench::write_noise_recording(wav, long_minutes(), ECHO_CHANNELS, ECHO_RATE, bench::NoiseSamples::pcm16, 0.3f);
    return wav;
}

// `into` (one channel, contiguous) filled with noise ten seconds at `rate` at a time, as a render's
// chunks are written, the seeds counting from `first_seed`.
signal::AudioBuffer noise_into(signal::AudioBuffer into, int rate, std::uint32_t first_seed) {
    const std::size_t chunk = 10 * static_cast<std::size_t>(rate);
    for (std::size_t at = 0; at < into.frames(); at += chunk) {
        const std::vector<float> noise = bench::lcg_noise(std::min(chunk, into.frames() - at),
                                                          static_cast<std::uint32_t>(at / chunk) + first_seed, 0.3f);
        std::copy(noise.begin(), noise.end(), into.data() + at);
    }
    return into;
}

// The pane's render: an hour of one channel.
signal::AudioBuffer hour_render() {
    const std::size_t frames = static_cast<std::size_t>(long_minutes()) * 60 * EXPORT_RATE;
    return noise_into(signal::AudioBuffer::matrix(frames, 1), EXPORT_RATE, 1);
}

// A registered recording's record: `frames` zero frames of `channels` under `key`.
std::shared_ptr<gui::LoadedFile> record_of(const std::string& key, int channels, int rate, std::size_t frames) {
    return std::make_shared<gui::LoadedFile>(
        gui::LoadedFile::Fields{.path = key,
                                .basename = key.substr(key.rfind('/') + 1),
                                .sample_rate = rate,
                                .n_channels = channels,
                                .audio = signal::AudioBuffer::matrix(frames, static_cast<std::size_t>(channels)),
                                .key = key,
                                .loaded_samples = static_cast<std::int64_t>(frames)});
}

// ---- the sides, each in a process of its own; each prints "time= stall= grown=" ----

void print_side(double time_s, double stall_s, std::uint64_t before) {
    const std::uint64_t peak = foundation::peak_resident_set_bytes().value_or(0);
    std::printf("time=%.9g stall=%.9g grown=%.9g\n", time_s, stall_s,
                peak > before ? static_cast<double>(peak - before) : 0.0);
}

// The window over fakes with real workers, shown and settled, its data in a folder of its own.
struct BenchWindow {
    BenchWindow() {
        gui::set_interface_looks();
        window.resize(1500, 800);
        window.show();
        window.context().status_sink = [this](const QString& text) { statuses.push_back(text.toStdString()); };
        window.context().timed_status_sink = [this](const QString& text, int) {
            statuses.push_back(text.toStdString());
        };
    }
    void settle() {
        if (!probe.settle()) throw std::runtime_error("the window did not settle");
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(1), &idle, &QEventLoop::quit);
        idle.exec();
    }
    // Runs the job `start` begins until `ended` holds and half a second more, under the stall meter;
    // prints the side's line.
    void run(const std::function<void()>& start, const std::function<bool()>& ended) {
        const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
        foundation::reset_peak_resident_set();
        QEventLoop loop;
        std::optional<double> end_s;
        views::testing::GuiStallMeter meter([&] {
            if (!end_s && ended()) {
                end_s = meter.elapsed_seconds();
                QTimer::singleShot(std::chrono::milliseconds(500), &loop, &QEventLoop::quit);
            }
        });
        QTimer::singleShot(std::chrono::minutes(20), &loop, [&loop] { loop.exit(1); });
        meter.start();
        start();
        if (loop.exec() != 0) throw std::runtime_error("the job did not end within 20 minutes");
        meter.stop();
        print_side(*end_s, meter.longest_seconds(), before);
    }

    static bool private_folders(const bench::TempFolder& home) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, (home / name).c_str(), 1);
        return true;
    }

    const bench::TempFolder home;
    const bool own_folders = private_folders(home);
    bench::OffscreenApplication<QApplication> application{"bench_gui_long_jobs"};
    gui::testing::TestSeams seams{gui::testing::Launching::threads};
    MainWindow window{seams.deps()};
    gui::testing::MainWindowProbe probe{window};
    std::vector<std::string> statuses;
};

int echo_window_side(const fs::path& wav) {
    BenchWindow shown;
    const gui::testing::LoopbackKit kit;
    shown.probe.register_file(record_of(SLOT, 12, 48000, 0));
    (void)shown.probe.files()._create_file_widget(SLOT, gui::testing::SliceAccess::record(shown.probe.files(), SLOT),
                                                  true, true, kit.family);
    shown.settle();
    const gui::LoadedFile& slot = gui::testing::SliceAccess::record(shown.probe.files(), SLOT);
    shown.run([&] { (void)shown.probe.recorder()._set_echo_reference(SLOT, wav.string()); },
              [&] { return slot.echo_ref_source().has_value(); });
    return 0;
}

int echo_whole_side(const fs::path& wav) {
    const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
    foundation::reset_peak_resident_set();
    const Clock::time_point start = Clock::now();
    int rate = 0;
    const signal::AudioBuffer read = audio::read_sound_file(wav, &rate);
    signal::AudioBuffer mono = signal::AudioBuffer::vector(read.frames());
    for (std::size_t f = 0; f < read.frames(); ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < read.channels(); ++c) sum += read(f, c);
        mono(f, 0) = static_cast<float>(sum / static_cast<double>(read.channels()));
    }
    const signal::AudioBuffer source = signal::resample_oneshot(mono.view(), rate, 48000);
    benchmark::DoNotOptimize(source.data());
    const double time_s = seconds_since(start);
    print_side(time_s, time_s, before);
    return 0;
}

int export_window_side(const fs::path& out) {
    BenchWindow shown;
    shown.probe.register_file(record_of(RECORDING, 1, EXPORT_RATE, 4800));
    FileWidget& fw = shown.probe.register_widget(std::make_unique<FileWidget>(
        QString::fromStdString(RECORDING), QStringLiteral("hour.wav"), QStringList{"External"}));
    ProcessorPane& pane = shown.probe.register_pane(fw);
    shown.probe.panes().rebuild_source_list_for_proc(pane.proc_id());
    shown.settle();
    const gui::PaneAudio audio = shown.probe.panes()._pane_audio_for(pane, fw);
    if (!audio.key) throw std::runtime_error("the pane has no render key");
    gui::testing::SliceAccess::proc_cache(shown.probe.render()).put(*audio.key, hour_render(), 1.0);
    shown.seams.dialogs->file_names.push_back(QString::fromStdString(out.string()));
    const std::string done = "Exported " + out.filename().string();
    shown.run([&] { shown.probe.panes()._on_proc_export(pane.proc_id()); },
              [&] { return !shown.statuses.empty() && shown.statuses.back() == done; });
    fs::remove(out);
    return 0;
}

int export_whole_side(const fs::path& out) {
    const signal::AudioBuffer render = hour_render();
    const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
    foundation::reset_peak_resident_set();
    const Clock::time_point start = Clock::now();
    const signal::AudioBuffer copy = render.copy();
    audio::write_float_sound_file(out, copy, EXPORT_RATE);
    const double time_s = seconds_since(start);
    print_side(time_s, time_s, before);
    fs::remove(out);
    return 0;
}

// The slot's source: an hour of noise at RECORD_SOURCE_RATE, a plain vector as its read leaves it.
signal::AudioBuffer record_source() {
    const std::size_t frames = static_cast<std::size_t>(long_minutes()) * 60 * RECORD_SOURCE_RATE;
    return noise_into(signal::AudioBuffer::vector(frames), RECORD_SOURCE_RATE, 7);
}

int record_window_side() {
    BenchWindow shown;
    const gui::testing::LoopbackKit kit;
    gui::SelectedInput& input = gui::testing::SliceAccess::input(shown.probe.devices());
    input.device_idx = 5;
    input.channels = 12;
    input.rate = TAKE_RATE;
    input.is_quonn = false;
    shown.seams.backend->table = audio::testing::linux_device_table();
    shown.probe.register_file(record_of(SLOT, 12, TAKE_RATE, 0));
    gui::LoadedFile& slot = gui::testing::SliceAccess::record(shown.probe.files(), SLOT);
    (void)shown.probe.files()._create_file_widget(SLOT, slot, true, true, kit.family);
    gui::testing::SliceAccess::fields(slot).echo_ref_path = "/bench/speech.wav";
    gui::testing::SliceAccess::fields(slot).echo_ref_source = record_source();
    gui::testing::SliceAccess::fields(slot).echo_ref_source_sr = RECORD_SOURCE_RATE;
    shown.probe.recorder()._refresh_echo_ref_panes();
    shown.settle();
    // The AEC Speaker's player is made inside Record (over the signal the worker made); the take's
    // capture then fails on the fake device, on the fake clock, within the half second that counts.
    shown.run([&] { shown.probe.recorder()._on_recorder_record_clicked(SLOT); },
              [&] { return shown.probe.recorder().recording_path() && slot.take_echo_ref(); });
    return 0;
}

int record_whole_side() {
    const signal::AudioBuffer source = record_source();
    const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
    foundation::reset_peak_resident_set();
    const Clock::time_point start = Clock::now();
    const signal::AudioBuffer reference = signal::resample_oneshot(source.view(), RECORD_SOURCE_RATE, TAKE_RATE);
    const signal::AudioBuffer played =
        signal::AudioBuffer::vector(audio::playback_signal(reference.samples(), TAKE_RATE));
    const signal::AudioBuffer player = played.copy();
    benchmark::DoNotOptimize(player.data());
    const double time_s = seconds_since(start);
    print_side(time_s, time_s, before);
    return 0;
}

// A side's "time= stall= grown=".
std::map<std::string, double> run_side(const std::string& side, const fs::path& file) {
    return bench::side_figures({side, file.string()}, "time");
}

// ---- paired rounds ----

struct Job {
    std::string label;
    std::string window_side, whole_side;
    std::function<fs::path()> input;
    // What the window's growth may be; none: only its stall is held to a target.
    std::optional<double> growth_bound;
    // What its stall line calls the stall; none: the line's own words.
    std::optional<std::string> stall_name = std::nullopt;
};

struct Kept {
    std::vector<double> stalls, window_grown, whole_grown, window_times, whole_times;
};
std::map<std::string, Kept> g_kept;

void paired(benchmark::State& state, const Job& job) {
    const fs::path input = job.input();
    Kept& kept = g_kept[job.label];
    static std::map<std::string, bool> window_first;
    bool& first = window_first.try_emplace(job.label, true).first->second;
    try {
        for (auto _ : state) {
            std::map<std::string, double> window, whole;
            if (first) {
                window = run_side(job.window_side, input);
                whole = run_side(job.whole_side, input);
            } else {
                whole = run_side(job.whole_side, input);
                window = run_side(job.window_side, input);
            }
            first = !first;
            bench::LoadRange::of_this_process().sample();
            kept.stalls.push_back(window.at("stall"));
            kept.window_grown.push_back(window.at("grown"));
            kept.whole_grown.push_back(whole.at("grown"));
            kept.window_times.push_back(window.at("time"));
            kept.whole_times.push_back(whole.at("time"));
            state.SetIterationTime(window.at("time"));
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3) {
            const std::string side = argv[1];
            if (side == "--echo-window") return echo_window_side(argv[2]);
            if (side == "--echo-whole") return echo_whole_side(argv[2]);
            if (side == "--export-window") return export_window_side(argv[2]);
            if (side == "--export-whole") return export_whole_side(argv[2]);
            if (side == "--record-window") return record_window_side();
            if (side == "--record-whole") return record_whole_side();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    const double source_bytes = long_minutes() * 60.0 * 48000 * sizeof(float);
    const std::vector<Job> jobs{
        {"echo reference", "--echo-window", "--echo-whole", echo_recording, source_bytes + 64e6},
        {"pane export", "--export-window", "--export-whole", [] { return work_dir() / "export.wav"; }, 64e6},
        {"Record", "--record-window", "--record-whole", [] { return work_dir().path(); }, std::nullopt,
         "longest GUI-thread stall at Record with " +
             (long_minutes() == 60 ? std::string("an hour-long") : "a " + std::to_string(long_minutes()) + "-minute") +
             " echo reference"},
    };
    for (const Job& job : jobs)
        benchmark::RegisterBenchmark(("long_jobs/" + job.label).c_str(), paired, job)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using bench::at_most;
                   using bench::median_of;
                   using foundation::format_g;
                   using bench::ms;
                   const auto mb = [](double bytes) { return format_g(bytes / 1e6, 4) + " MB"; };
                   const std::string length = std::to_string(long_minutes()) + " min";
                   out.write("\ntargets (" + length + ", each round a pair alternating with the whole path):\n");
                   for (const Job& job : jobs) {
                       const Kept& kept = g_kept[job.label];
                       if (kept.stalls.empty()) {
                           out.write("  " + job.label + ", " + length + ": " +
                                     out.not_measured("long_jobs/" + job.label) + "\n");
                           continue;
                       }
                       const std::vector<double> ratios =
                           bench::per_round(kept.window_times, kept.whole_times,
                                            [](double window, double whole) { return window / whole; });
                       out.write("  " +
                                 (job.stall_name ? *job.stall_name
                                                 : job.label + ", " + length + ": longest GUI-thread stall") +
                                 ", median " + ms(median_of(kept.stalls)) + ", " + ms(bench::highest_of(kept.stalls)) +
                                 " in the worst of " + std::to_string(kept.stalls.size()) +
                                 " rounds (the worst at most 33 ms: " +
                                 out.verdict({{job.label + " stall ms", bench::in_ms(kept.stalls),
                                               bench::in_every_round(at_most(33.0))}}) +
                                 "); the whole path held the GUI thread " + ms(median_of(kept.whole_times)) + "\n");
                       if (!job.growth_bound) {
                           out.write("  " + job.label + ", " + length + ": peak resident set grew " +
                                     mb(median_of(kept.window_grown)) + ", " +
                                     mb(bench::highest_of(kept.window_grown)) +
                                     " in the worst round (no target), the whole path's " +
                                     mb(bench::highest_of(kept.whole_grown)) + "\n");
                           continue;
                       }
                       out.write("  " + job.label + ", " + length + ": " + format_g(median_of(kept.window_times), 3) +
                                 " s, against the whole path's " + format_g(median_of(kept.whole_times), 3) +
                                 " s: " + format_g(median_of(ratios), 3) + " (at most 1.5: " +
                                 out.verdict({{job.label + " window / whole path", ratios, at_most(1.5)}}) + ")\n");
                       out.write("  " + job.label + ", " + length + ": peak resident set grew " +
                                 mb(median_of(kept.window_grown)) + ", " + mb(bench::highest_of(kept.window_grown)) +
                                 " in the worst round (at most " + mb(*job.growth_bound) + ": " +
                                 out.verdict({{job.label + " growth", kept.window_grown, at_most(*job.growth_bound)}}) +
                                 "), the whole path's " + mb(bench::highest_of(kept.whole_grown)) + "\n");
                   }
               })
               ? 0
               : 1;
}
