// What a user's folders of 1,000 kits cost where the user meets them, against the same moments with
// no kits:
//
// - the window's start with three recordings named (dropped as the window shows, so they wait for
//   the kits and come in with them) over a plugins folder holding one kit module of 1,000
//   interfaces, each its own family in the kit drop-down, against the same start over an empty
//   plugins folder; and on the development channel over a calibration folder of 1,000 calibration
//   files, each a kit of its own, against the same start with none. The figure is the longest time
//   the GUI thread held its event loop from the show until the kits are in and the three
//   recordings are loaded, their blocks and kit drop-downs filled and their renders done. Each
//   side is a fresh process of the program's own window (production seams, offscreen, real
//   workers, its settings and data in a folder of its own); a 1 ms timer on the GUI thread records
//   the longest gap between two of its turns.
// - TarkelStudioCli's whole run of half a second of two channels through a kit of the module named
//   by --plugin, against the same run through "External" with no plug-in: the process's wall time.
//
// A round runs each side of a moment once, the order turning from round to round. Targets: each
// start's stall at most 100 ms over the start without the kits in the same round, judged on the
// worst round (a stall is a worst case, and one round's is what its user felt); the command line's
// run at most 100 ms longer.
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/program_window.h"
#include "bench/quiet_process.h"
#include "bench/side_process.h"
#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "foundation/text.h"
#include "gui/plugins_slice.h"
#include "gui/render_slice.h"
#include "gui/tests/main_window_probe.h"
#include "views/tests/gui_stall_meter.h"

#include <sndfile.h>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
namespace fs = std::filesystem;

constexpr int KITS = 1000;

// ---- the inputs, made once by the parent ----

const bench::TempFolder& inputs_dir() {
    static const bench::TempFolder dir;
    return dir;
}

// The start's recordings in `folder`, made there the first time: a minute of two channels at 48 kHz
// each, which every kit of the module takes.
std::vector<fs::path> recordings(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (int i = 1; i <= 3; ++i) {
        const fs::path wav = folder / ("recording" + std::to_string(i) + ".wav");
        if (!fs::exists(wav)) bench::write_noise_recording(wav, 1, 2, 48000, bench::NoiseSamples::pcm16, 0.3f);
        paths.push_back(wav);
    }
    return paths;
}

// The command line's input: half a second of two channels at 48 kHz.
fs::path clip() {
    const fs::path wav = inputs_dir() / "clip.wav";
    if (fs::exists(wav)) return wav;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(wav.c_str(), SFM_WRITE, &info), &sf_close);
    const std::vector<float> noise = bench::lcg_noise(2 * 24000, 7, 0.3f);
    if (!file || sf_writef_float(file.get(), noise.data(), 24000) != 24000)
        throw std::runtime_error("cannot write " + wav.string());
    return wav;
}

// The calibration folder of `folder`, made there the first time: 1,000 calibrations of two
// capsules, each a kit of its own ("Bench Desk 0000" to "Bench Desk 0999").
fs::path calibrations(const fs::path& folder) {
    const fs::path dir = folder / "calibrations";
    if (fs::exists(dir)) return dir;
    fs::create_directories(dir.string() + ".part");
    for (int i = 0; i < KITS; ++i) {
        const std::string number = foundation::literal_int(10'000 + i).substr(1);
        calibration::write(calibration::testing::minimal_calibration(
                               "Bench Desk " + number, {0, 1}, 16000, calibration::testing::constant_fill(0.5f),
                               calibration::testing::constant_fill(0.25f), calibration::testing::constant_fill(1.0f)),
                           fs::path(dir.string() + ".part") / ("desk" + number + ".dod"));
    }
    fs::rename(dir.string() + ".part", dir);
    return dir;
}

// ---- the window's start, in a process of its own ----

// The starts, by name: what the user's folders hold, and the release channel.
struct Start {
    bool kit_module = false;    // the plugins folder holds the module of 1,000 kits
    bool calibrations = false;  // the calibration folder holds 1,000 calibrations
    bool development = false;
};
const std::map<std::string, Start>& starts() {
    static const std::map<std::string, Start> all = {
        {"empty plugins folder", {}},
        {"1,000 kits", {.kit_module = true}},
        {"development, no calibrations", {.development = true}},
        {"development, 1,000 calibrations", {.calibrations = true, .development = true}},
    };
    return all;
}

// The window started as `name` says, the recordings of `inputs` dropped on it as it shows; prints
// "stall=".
int start_side(const std::string& name, const fs::path& inputs) {
    const Start start = starts().at(name);
    if (start.development) ::setenv("VMR_UPDATE_CHANNEL", "development", 1);
    bench::ProgramWindow program("bench_kit_folder", [&](const fs::path& data_home) {
        const fs::path own = data_home / "TarkelStudio";
        fs::create_directories(own / "plugins");
        if (start.kit_module) fs::copy_file(MANY_KITS_MODULE, own / "plugins" / "many_kits.vmp2");
        if (start.calibrations) fs::create_directory_symlink(calibrations(inputs), own / "dod_calibrations");
    });
    MainWindow& window = program.window();
    gui::testing::MainWindowProbe probe(window);
    const std::vector<fs::path> named = recordings(inputs);
    QEventLoop loop;
    views::testing::GuiStallMeter meter([&] {
        if (!window.plugins().kits_in() || probe.blocks().size() < named.size()) return;
        for (const fs::path& wav : named) {
            const auto file = probe.files().registry().find(wav.string());
            if (!file || file->loading()) return;
        }
        if (probe.ctx().workers.running() != 0 || !probe.render().pending_results().empty()) return;
        loop.quit();
    });
    meter.start();
    window.show();
    program.drop_files(named);
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) throw std::runtime_error("the kits and recordings did not come in 5 minutes");
    meter.stop();
    std::printf("stall=%.9g\n", meter.longest_seconds());
    return 0;
}

// ---- the command line's run ----

// One whole TarkelStudioCli run through a kit of the module of 1,000 kits (`many`) or through
// External with no plug-in, its settings, data and caches in the inputs' folder; seconds.
double cli_seconds(bool many) {
    const fs::path home = inputs_dir() / "cli_home";
    std::vector<std::string> args;
    if (many)
        args = {"--plugin", MANY_KITS_MODULE, "--tarkel", "Bench Array 500 (many-kits-1.0)", "--mode", "Beam"};
    else
        args = {"--tarkel", "External", "--mode", "Channel 0"};
    args.insert(args.end(), {"--input", clip().string(), "--output", (inputs_dir() / "clip_out.wav").string()});
    const auto start = std::chrono::steady_clock::now();
    const int status =
        bench::run_quietly(TARKEL_CLI, args,
                           {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                            "XDG_CONFIG_HOME=" + (home / "config").string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) throw std::runtime_error("TarkelStudioCli failed (" + std::to_string(status) + ")");
    return seconds;
}

// ---- rounds ----

bench::Figures g_start, g_cli;

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--start-side") return start_side(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    std::vector<std::string> start_names;
    for (const auto& [name, start] : starts()) start_names.push_back(name);
    benchmark::RegisterBenchmark("start/kit_folder/round",
                                 [&](benchmark::State& state) {
                                     (void)recordings(inputs_dir().path());
                                     (void)calibrations(inputs_dir().path());
                                     bench::side_rounds(
                                         state, start_names,
                                         [](const std::string& name) {
                                             return bench::side_figures(
                                                 {"--start-side", name, inputs_dir().path().string()}, "stall",
                                                 std::chrono::minutes(10));
                                         },
                                         g_start, "stall");
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "cli/kit_folder/round",
        [&](benchmark::State& state) {
            bench::side_rounds(
                state, {"no plug-in", "1,000 kits"},
                [](const std::string& name) {
                    return std::map<std::string, double>{{"run", cli_seconds(name == "1,000 kits")}};
                },
                g_cli, "run");
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using bench::median_of;
                   using bench::ms;
                   out.write("\ntargets (each side once a round, the order turning):\n");
                   const auto start_line = [&](const std::string& what, const std::string& with,
                                               const std::string& without) {
                       const std::string line = "  window start " + what + ", three recordings named: ";
                       if (!g_start.contains(with) || !g_start.contains(without)) {
                           out.write(line + out.not_measured("start/kit_folder/round") + "\n");
                           return;
                       }
                       const auto& many = g_start.at(with).at("stall");
                       const auto& none = g_start.at(without).at("stall");
                       const std::vector<double> more = bench::per_round(many, none, std::minus<>());
                       out.write(
                           line +
                           "longest GUI-thread stall from the show until the kits and recordings are in, median " +
                           ms(median_of(many)) + ", " + ms(bench::highest_of(many)) + " in the worst of " +
                           std::to_string(many.size()) + " rounds, against " + ms(median_of(none)) + " and " +
                           ms(bench::highest_of(none)) + " without them; " + ms(bench::highest_of(more)) +
                           " more in the worst round (the worst at most 100 ms more: " +
                           out.verdict({{"start " + with + " more ms", bench::in_ms(more),
                                         bench::in_every_round(bench::at_most(100.0))}}) +
                           ")\n");
                   };
                   start_line("over a plugins folder of 1,000 kits", "1,000 kits", "empty plugins folder");
                   start_line("on the development channel over 1,000 calibration files",
                              "development, 1,000 calibrations", "development, no calibrations");
                   const std::string cli_line =
                       "  TarkelStudioCli, 0.5 s through a kit of a --plugin module of 1,000 kits: ";
                   if (!g_cli.contains("1,000 kits") || !g_cli.contains("no plug-in")) {
                       out.write(cli_line + out.not_measured("cli/kit_folder/round") + "\n");
                       return;
                   }
                   const auto& many = g_cli.at("1,000 kits").at("run");
                   const auto& none = g_cli.at("no plug-in").at("run");
                   const std::vector<double> more = bench::per_round(many, none, std::minus<>());
                   out.write(
                       cli_line + ms(median_of(many)) + " against " + ms(median_of(none)) +
                       " through External with no plug-in, " + ms(median_of(more)) + " more (at most 100 ms more: " +
                       out.verdict({{"cli 1,000 kits more ms", bench::in_ms(more), bench::at_most(100.0)}}) + ")\n");
               })
               ? 0
               : 1;
}
