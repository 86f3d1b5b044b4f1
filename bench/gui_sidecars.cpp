// Two moments at which files lying beside the program's input could hold its window: the start,
// with a copy of the shipped kit module in the plugins folder and a doa_mic_array.json beside it
// padded with members (1.8 MB, refused by its size; just under 1 MiB, read), against the same start
// without the file; and a recording dropped on the settled window with a label file of 10,000
// names of 1,024 characters or of a million short rows, its Section drop-down then opened and
// closed as a user does, against the same recording with a label file of one row.
//
// Each side is a fresh process of the program's own window (production seams, offscreen, real
// workers, its settings and data in a folder of its own); a 1 ms timer on the GUI thread records
// the longest time between two of its turns. The start is timed from the window's construction: its
// constructor's time, then the longest stall from the show until the kits are in. The drop is timed
// from the drop event until the drop-down has been shown and closed. Memory is the peak resident
// set: the start's whole process against the start without the file, the drop's above the settled
// empty window against the one-row label file's. A round, one a pass of the program, runs every side
// once, the order turning from round to round; each round's figure is its process's longest stall,
// its peak, or its side's against the side without the file in the same round. Targets: every
// round's longest stall at most 100 ms, the constructor at most 100 ms slower for the file; the start at
// most 50 MB over the start without the file; the drop at most 200 MB over the empty window.
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/program_window.h"
#include "bench/side_process.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/model/loaded_file.h"
#include "gui/plugins_slice.h"
#include "gui/render_slice.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/main_window_probe.h"
#include "views/cascading_combo_box.h"
#include "views/tests/gui_stall_meter.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarkel;
namespace fs = std::filesystem;

// ---- the inputs, made once by the parent ----

const bench::TempFolder& inputs_dir() {
    static const bench::TempFolder dir;
    return dir;
}

// A kit DoA sidecar of the board's four cardioids and `padding` members no reader takes.
std::string padded_sidecar(int padding) {
    std::string text = R"({"mics": [{"pos_mm": [-24, -24, 0], "dir": [0, 0, 1], "pattern": "cardioid"},)"
                       R"({"pos_mm": [-24, 24, 0], "dir": [0, 0, 1], "pattern": "cardioid"},)"
                       R"({"pos_mm": [24, 24, 0], "dir": [0, 0, 1], "pattern": "cardioid"},)"
                       R"({"pos_mm": [24, -24, 0], "dir": [0, 0, 1], "pattern": "cardioid"}],)"
                       R"("input_columns": [1, 3, 5, 7])";
    for (int i = 0; i < padding; ++i) text += ",\"extra" + foundation::literal_int(1'000'000 + i) + "\":0";
    return text + "}";
}

// The start's sidecars by name; "none" has no file.
const std::map<std::string, int>& sidecar_paddings() {
    static const std::map<std::string, int> paddings = {{"none", -1}, {"1.8 MB", 115'000}, {"under the cap", 60'000}};
    return paddings;
}

// The drop's recordings: a minute of four channels at 16 kHz each, with its label file.
fs::path recording(const std::string& variant) {
    const fs::path wav = inputs_dir() / (variant + ".wav");
    if (fs::exists(wav)) return wav;
    bench::write_noise_recording(wav, 1, 4, 16000, bench::NoiseSamples::pcm16, 0.3f);
    std::ofstream labels(inputs_dir() / (variant + "_labels.txt"), std::ios::binary);
    if (variant == "one row") {
        labels << "0.000\t60.000\tStandard 3Quest (SNR=26dB)\n";
    } else if (variant == "long names") {
        // As the hostile input: "section 00042 " and x to 1,037 characters, a millisecond each.
        for (int i = 0; i < 10'000; ++i) {
            const std::string number = foundation::literal_int(100'000 + i).substr(1);
            labels << foundation::format_fixed(i * 0.001, 3) << '\t' << foundation::format_fixed(i * 0.001 + 0.001, 3)
                   << "\tsection " << number << ' ' << std::string(1'023, 'x') << '\n';
        }
    } else {
        for (int i = 0; i < 1'000'000; ++i) {
            const std::string second = foundation::literal_int(i % 10);
            labels << second << ".0\t" << second << ".5\tQuiet\r\n";
        }
    }
    if (!labels) throw std::runtime_error("cannot write the label file of " + wav.string());
    return wav;
}

// ---- the sides, each in a process of its own ----

// The window started over a plugins folder holding the shipped module and the sidecar of
// `padding` members beside it (none for a negative one); prints "built= stall= peak=".
int start_side(int padding) {
    const std::optional<fs::path> module = foundation::find_shipped_file("vmblock_tarkels.vmp2");
    if (!module) throw std::runtime_error("the shipped kit module is not beside the program");
    bench::ProgramWindow program("bench_gui_sidecars", [&](const fs::path& data_home) {
        const fs::path kit = data_home / "TarkelStudio" / "plugins" / "kit";
        fs::create_directories(kit);
        fs::copy_file(*module, kit / "vmblock_tarkels.vmp2");
        if (padding >= 0) foundation::write_file_atomically(kit / "doa_mic_array.json", padded_sidecar(padding));
    });
    MainWindow& window = program.window();
    QEventLoop loop;
    views::testing::GuiStallMeter meter([&] {
        if (window.plugins().kits_in()) loop.quit();
    });
    meter.start();
    window.show();
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&loop] { loop.exit(1); });
    if (!window.plugins().kits_in() && loop.exec() != 0) throw std::runtime_error("the kits did not come in 5 minutes");
    meter.stop();
    std::printf("built=%.9g stall=%.9g peak=%.9g\n", program.built_seconds(), meter.longest_seconds(),
                static_cast<double>(foundation::peak_resident_set_bytes().value_or(0)));
    return 0;
}

// The settled window handed `wav` by a drop event, its Section drop-down opened once the load has
// ended and closed 50 ms later; prints "stall= peak=" (the peak above the settled empty window).
int drop_side(const fs::path& wav) {
    bench::ProgramWindow program("bench_gui_sidecars");
    gui::testing::MainWindowProbe probe(program.window());
    program.show_settled();
    const std::uint64_t empty_window = foundation::resident_set_bytes().value_or(0);
    foundation::reset_peak_resident_set();

    QEventLoop loop;
    std::optional<double> opened_at;
    views::testing::GuiStallMeter meter([&] {
        if (opened_at) {
            if (meter.elapsed_seconds() - *opened_at < 0.05) return;
            gui::testing::FileWidgetProbe(*probe.blocks().back()).section_combo()->hidePopup();
            loop.quit();
            return;
        }
        const std::shared_ptr<const gui::LoadedFile> registered = probe.files().registry().find(wav.string());
        if (!registered || registered->loading() || probe.ctx().workers.running() != 0 ||
            !probe.render().pending_results().empty() || probe.blocks().empty())
            return;
        QComboBox& sections = *gui::testing::FileWidgetProbe(*probe.blocks().back()).section_combo();
        if (sections.count() == 0) {
            loop.exit(2);  // a slot must not throw: the outcome says it
            return;
        }
        sections.showPopup();
        opened_at = meter.elapsed_seconds();
    });
    program.drop_files({wav}, [&meter] { meter.start(); });
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&loop] { loop.exit(1); });
    if (const int ended = loop.exec(); ended != 0)
        throw std::runtime_error(ended == 2 ? "the recording shows no sections"
                                            : "the drop-down did not open within 5 minutes");
    meter.stop();
    const double peak =
        static_cast<double>(foundation::peak_resident_set_bytes().value_or(0)) - static_cast<double>(empty_window);
    std::printf("stall=%.9g peak=%.9g\n", meter.longest_seconds(), peak);
    return 0;
}

// A side's figures: "stall=" and the others it prints.
std::map<std::string, double> run_side(const std::vector<std::string>& arguments) {
    return bench::side_figures(arguments, "stall", std::chrono::minutes(10));
}

// ---- rounds ----

using bench::Figures;

Figures g_start, g_drop;

// The rounds of `figure` of the side `name`; none when it reported none.
const std::vector<double>& rounds(const Figures& kept, const std::string& name, const std::string& figure) {
    static const std::vector<double> none;
    const auto side = kept.find(name);
    if (side == kept.end()) return none;
    const auto found = side->second.find(figure);
    return found == side->second.end() ? none : found->second;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--start-side") return start_side(std::atoi(argv[2]));
        if (argc == 3 && std::string(argv[1]) == "--drop-side") return drop_side(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    const std::vector<std::string> sidecars{"none", "1.8 MB", "under the cap"};
    const std::vector<std::string> labels{"one row", "long names", "a million rows"};
    benchmark::RegisterBenchmark(
        "start/padded_kit_sidecar/round",
        [&](benchmark::State& state) {
            bench::side_rounds(
                state, sidecars,
                [](const std::string& name) {
                    return run_side({"--start-side", std::to_string(sidecar_paddings().at(name))});
                },
                g_start, "stall");
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("drop/long_label_file/round",
                                 [&](benchmark::State& state) {
                                     for (const std::string& name : labels) (void)recording(name);
                                     bench::side_rounds(
                                         state, labels,
                                         [](const std::string& name) {
                                             return run_side({"--drop-side", recording(name).string()});
                                         },
                                         g_drop, "stall");
                                 })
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
                   const auto mb = [](double bytes) { return format_g(bytes / 1e6, 3) + " MB"; };
                   out.write("\ntargets (every side once a round):\n");
                   const auto worst = [](double bound) { return bench::in_every_round(at_most(bound)); };
                   for (const std::string& name : {std::string("1.8 MB"), std::string("under the cap")}) {
                       const std::string line = "  start, kit sidecar " + name + ": ";
                       const std::vector<double>& stall = rounds(g_start, name, "stall");
                       if (stall.empty()) {
                           out.write(line + out.not_measured("start/padded_kit_sidecar/round") + "\n");
                           continue;
                       }
                       const std::vector<double>& built = rounds(g_start, name, "built");
                       const std::vector<double>& plain_built = rounds(g_start, "none", "built");
                       const std::vector<double> slower = bench::per_round(built, plain_built, std::minus<>());
                       const std::vector<double> more = bench::per_round(
                           rounds(g_start, name, "peak"), rounds(g_start, "none", "peak"), std::minus<>());
                       out.write(
                           line + "window built in " + ms(median_of(built)) + " against " + ms(median_of(plain_built)) +
                           " without it (at most 100 ms more: " +
                           out.verdict({{"start " + name + " built later ms", bench::in_ms(slower), at_most(100.0)}}) +
                           "); longest GUI-thread stall from the show to its kits in, median " + ms(median_of(stall)) +
                           ", " + ms(bench::highest_of(stall)) + " in the worst round (the worst at most 100 ms: " +
                           out.verdict({{"start " + name + " stall ms", bench::in_ms(stall), worst(100.0)}}) +
                           "); peak resident set " + mb(median_of(more)) +
                           " over the start without it (at most 50 MB: " +
                           out.verdict({{"start " + name + " peak more", more, at_most(50e6)}}) + ")\n");
                   }
                   for (const std::string& name : {std::string("long names"), std::string("a million rows")}) {
                       const std::string line = "  drop, label file of " +
                                                std::string(name == "long names" ? "10,000 names of 1,024 characters"
                                                                                 : "a million short rows") +
                                                ": ";
                       const std::vector<double>& stall = rounds(g_drop, name, "stall");
                       if (stall.empty()) {
                           out.write(line + out.not_measured("drop/long_label_file/round") + "\n");
                           continue;
                       }
                       const std::vector<double>& peak = rounds(g_drop, name, "peak");
                       out.write(line +
                                 "longest GUI-thread stall from the drop to its drop-down shown and closed, median " +
                                 ms(median_of(stall)) + ", " + ms(bench::highest_of(stall)) + " in the worst round (" +
                                 ms(bench::highest_of(rounds(g_drop, "one row", "stall"))) +
                                 " for one row; the worst at most 100 ms: " +
                                 out.verdict({{"drop " + name + " stall ms", bench::in_ms(stall), worst(100.0)}}) +
                                 "); peak resident set " + mb(median_of(peak)) + " over the empty window (" +
                                 mb(median_of(rounds(g_drop, "one row", "peak"))) + " for one row; at most 200 MB: " +
                                 out.verdict({{"drop " + name + " peak", peak, at_most(200e6)}}) + ")\n");
                   }
               })
               ? 0
               : 1;
}
