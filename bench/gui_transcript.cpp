// A recording's transcript sidecar as the Transcription window meets it: a minute of four channels
// at 16 kHz with two sections, dropped on the program's own window and loaded, its block's
// Transcription button clicked and, once the reference box holds the first section's words, its
// second section picked in the block's Section drop-down, as a user does. Three transcripts beside
// it, of talker rows with words of their own in each section: one row a section; one at the
// sidecar's cap, 4 MiB of rows, half of them in each section (about 1.4 MB of words a section);
// and one of 60 MiB, which is refused unread.
//
// Each side is a fresh process of the program's own window (production seams, offscreen, real
// workers, its settings and data in a folder of its own); a 1 ms timer on the GUI thread records
// the longest time between two of its turns from the click until the box has taken the second
// section's read and the re-score its text starts has run. Memory is the peak resident set over
// the loaded window before the click. A round, one a pass of the program, runs every side once,
// the order turning from round to round. Target: the transcript at the cap holds the GUI thread
// at most 33 ms at a stretch, a frame, in every round: a worst case, judged on the worst round.
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/program_window.h"
#include "bench/side_process.h"
#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/main_window_probe.h"
#include "views/cascading_combo_box.h"
#include "views/tests/gui_stall_meter.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarkel;
namespace fs = std::filesystem;

// The words a talker's rows are drawn from: common ones of a meeting-room recording.
constexpr std::array<std::string_view, 48> VOCABULARY = {
    "the",    "a",    "we",    "you",    "it",    "is",     "was",    "and",   "but",   "so",     "that",    "this",
    "there",  "here", "now",   "then",   "can",   "will",   "should", "would", "think", "know",   "see",     "hear",
    "say",    "mean", "right", "left",   "front", "back",   "array",  "kit",   "beam",  "voice",  "speaker", "room",
    "window", "desk", "noise", "signal", "quiet", "louder", "closer", "again", "maybe", "really", "okay",    "thanks"};

// A section's talker rows as the transcription writes them (start and end in seconds with six
// decimals, then "hats: " and the words), a sentence of 5 to 15 words of VOCABULARY each, drawn from
// `seed`: from `start_s` on, a millisecond apart (a transcript at the cap is this dense), at most
// `most_rows` of them and only as many as `most_bytes` holds. Each section draws words of its own,
// so that a section change gives the box another text.
std::string talker_rows(double start_s, std::uint32_t seed, std::uint64_t most_rows, std::uint64_t most_bytes) {
    std::mt19937 random(seed);
    std::string rows;
    for (std::uint64_t k = 0; k < most_rows; ++k) {
        const double start = start_s + 1e-3 * static_cast<double>(k);
        std::string row =
            foundation::format_fixed(start, 6) + "\t" + foundation::format_fixed(start + 0.8e-3, 6) + "\thats:";
        for (auto words = 5 + random() % 11; words > 0; --words) {
            row += ' ';
            row += VOCABULARY[random() % VOCABULARY.size()];
        }
        row += '\n';
        if (rows.size() + row.size() > most_bytes) break;
        rows += row;
    }
    return rows;
}

// ---- the inputs, made once by the parent ----

// The recording of `variant`, with its label sidecar of two sections and its transcript sidecar.
fs::path recording(const std::string& variant) {
    static const bench::TempFolder inputs_dir;  // the parent's, which its sides read
    const fs::path wav = inputs_dir / (variant + ".wav");
    if (fs::exists(wav)) return wav;
    bench::write_noise_recording(wav, 1, 4, 16000, bench::NoiseSamples::pcm16, 0.3f);
    std::ofstream(inputs_dir / (variant + "_labels.txt"), std::ios::binary)
        << "0.000\t30.000\tStandard 3Quest (SNR=26dB)\n30.000\t60.000\tLow SNR 3Quest (SNR=6dB)\n";
    constexpr std::uint64_t ANY = std::numeric_limits<std::uint64_t>::max();
    // Half the cap in each section: about 27,000 rows each, the last at 27.8 s of the first's 30 s and
    // at 57.6 s of the second's 60.
    constexpr std::uint64_t HALF_CAP = foundation::TRANSCRIPT_MAX_BYTES / 2;
    std::string rows;
    if (variant == "one row")
        rows = talker_rows(0.5, 1, 1, ANY) + talker_rows(30.5, 2, 1, ANY);
    else
        rows = talker_rows(0.5, 1, ANY, HALF_CAP) + talker_rows(30.5, 2, ANY, HALF_CAP);
    std::ofstream transcript(inputs_dir / (variant + "_transcript.txt"), std::ios::binary);
    // Past the cap: the rows at the cap fifteen times over, 60 MiB.
    for (int k = 0; k < (variant == "past the cap" ? 15 : 1); ++k) transcript << rows;
    if (!transcript) throw std::runtime_error("cannot write the transcript of " + wav.string());
    return wav;
}

// ---- the side, in a process of its own ----

// The settled window handed `wav` by a drop; once it has loaded and rendered, its Transcription
// window opened, the box's first read taken, the second section picked and its read taken, then
// 400 ms for the re-score; prints "stall= peak=".
int window_side(const fs::path& wav) {
    bench::ProgramWindow program("bench_gui_transcript");
    gui::testing::MainWindowProbe probe(program.window());
    program.show_settled();
    program.drop_files({wav});

    enum class Step { loading, opening, changing, rescoring };
    Step step = Step::loading;
    QEventLoop loop;
    std::optional<double> changed_at;
    std::uint64_t loaded_window = 0;
    const auto window = [&]() -> TranscriptionWindow* {
        const auto& windows = probe.launchers().transcription_windows();
        const auto found = windows.find(wav.string());
        return found == windows.end() ? nullptr : qobject_cast<TranscriptionWindow*>(found->second.data());
    };
    views::testing::GuiStallMeter meter([&] {
        switch (step) {
            case Step::loading:
                break;
            case Step::opening: {
                TranscriptionWindow* shown = window();
                if (!shown || views::testing::TranscriptionWindowProbe(*shown).reading_reference()) return;
                gui::testing::FileWidgetProbe(*probe.blocks().back()).section_combo()->setCurrentIndex(1);
                step = Step::changing;
                return;
            }
            case Step::changing:
                if (views::testing::TranscriptionWindowProbe(*window()).reading_reference()) return;
                changed_at = meter.elapsed_seconds();
                step = Step::rescoring;
                return;
            case Step::rescoring:
                if (meter.elapsed_seconds() - *changed_at >= 0.4) loop.quit();
                return;
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::shared_ptr<const gui::LoadedFile> registered = probe.files().registry().find(wav.string());
        if (!registered || registered->loading() || probe.ctx().workers.running() != 0 ||
            !probe.render().pending_results().empty() || probe.blocks().empty())
            return;
        poll.stop();
        QPushButton* button = probe.blocks().back()->transcription_btn();
        if (!button->isVisibleTo(probe.blocks().back())) {
            loop.exit(2);
            return;
        }
        loaded_window = foundation::resident_set_bytes().value_or(0);
        foundation::reset_peak_resident_set();
        step = Step::opening;
        meter.start();
        button->click();
    });
    poll.start(5);
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&loop] { loop.exit(1); });
    if (const int ended = loop.exec(); ended != 0)
        throw std::runtime_error(ended == 2 ? "the block shows no Transcription button"
                                            : "the window did not take both reads within 5 minutes");
    meter.stop();
    const QPlainTextEdit& box = views::testing::TranscriptionWindowProbe(*window()).ref_edit();
    if (wav.stem() != "past the cap" && !box.isReadOnly())
        throw std::runtime_error("the box does not hold the recording's transcript");
    const double peak =
        static_cast<double>(foundation::peak_resident_set_bytes().value_or(0)) - static_cast<double>(loaded_window);
    std::printf("stall=%.9g peak=%.9g\n", meter.longest_seconds(), peak);
    return 0;
}

// ---- rounds ----

const std::vector<std::string> VARIANTS{"one row", "at the cap", "past the cap"};
bench::Figures g_figures;

void rounds(benchmark::State& state) {
    for (const std::string& name : VARIANTS) (void)recording(name);
    bench::side_rounds(
        state, VARIANTS,
        [](const std::string& name) {
            return bench::side_figures({"--side", recording(name).string()}, "stall", std::chrono::minutes(10));
        },
        g_figures);
}

void summary(bench::Summary& out) {
    const std::string line =
        "  transcript sidecar at its cap (4 MiB, about 1.4 MB of words a section), Transcription window opened "
        "and its section changed: ";
    out.write("\ntargets (every side once a round):\n");
    if (g_figures.empty()) {
        out.write(line + out.not_measured("transcript_sidecar/window_opened_and_section_changed/round") + "\n");
        return;
    }
    const auto mb = [](double bytes) { return foundation::format_g(bytes / 1e6, 3) + " MB"; };
    const auto figure = [](const std::string& side, const std::string& name) { return g_figures.at(side).at(name); };
    const std::vector<double> at_cap = figure("at the cap", "stall");
    out.write(line + "longest GUI-thread stall " + bench::ms(bench::highest_of(at_cap)) + " in the worst of " +
              std::to_string(at_cap.size()) + " rounds, median " + bench::ms(bench::median_of(at_cap)) +
              " (the worst at most 33 ms: " +
              out.verdict({{"transcript at the cap stall ms", bench::in_ms(at_cap),
                            bench::in_every_round(bench::at_most(33.0))}}) +
              "); " + bench::ms(bench::highest_of(figure("one row", "stall"))) + " for one row a section, " +
              bench::ms(bench::highest_of(figure("past the cap", "stall"))) +
              " for 60 MiB refused unread; peak resident set " + mb(bench::median_of(figure("at the cap", "peak"))) +
              " over the loaded window (" + mb(bench::median_of(figure("one row", "peak"))) + " for one row)\n");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--side") return window_side(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    benchmark::RegisterBenchmark("transcript_sidecar/window_opened_and_section_changed/round", rounds)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(argc, argv, reporter, {}, summary) ? 0 : 1;
}
