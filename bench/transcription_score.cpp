// Scoring a 60-minute transcript (two texts of about 50,000 characters, 9,000 words, a tenth of
// the words edited) as a transcription window re-scores a row: score() plus align_chars() plus
// align_words(), against one bare unit-cost loop over the whole character table of the same texts
// (what scoring cost before its alignments kept to a band of diagonals) in the same run. Target:
// well under a second, at most 0.5 s.
//
// Then the window itself re-scoring that transcript once its reference is typed (offscreen, its
// own scoring worker): from the reference's debounce firing, its handler included, until the row
// shows the new score, a 1 ms timer on the GUI thread records the longest time between its turns.
// Each round is a fresh window, paired with the same scoring done bare in the same round, the
// order alternating. Target: the longest stall of every round at most 100 ms.
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/text.h"
#include "transcription/alignment.h"
#include "transcription/scoring.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace tarkel::transcription;

struct Texts {
    std::string reference, hypothesis;
};

const Texts& texts() {
    static const Texts t = [] {
        std::mt19937 random(35);
        const char* words[] = {"the", "model", "heard", "a", "voice", "near", "window", "array", "speech", "quiet",
                               "room", "kit", "beam", "signal", "noise", "talker", "front", "left", "right", "clear"};
        std::vector<std::string> ref;
        std::size_t chars = 0;
        while (chars < 50000) {
            ref.emplace_back(words[random() % 20]);
            chars += ref.back().size() + 1;
        }
        std::vector<std::string> hyp;
        for (const auto& word : ref) {
            switch (random() % 30) {
                case 0: break;                                            // deleted
                case 1: hyp.emplace_back(words[random() % 20]); break;    // substituted
                case 2: hyp.push_back(word); hyp.emplace_back(words[random() % 20]); break;  // inserted
                default: hyp.push_back(word);
            }
        }
        auto join = [](const std::vector<std::string>& w) {
            std::string s;
            for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
            return s;
        };
        return Texts{join(ref), join(hyp)};
    }();
    return t;
}

void run_ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(score(texts().reference, texts().hypothesis));
        benchmark::DoNotOptimize(align_chars(texts().reference, texts().hypothesis));
        benchmark::DoNotOptimize(align_words(texts().reference, texts().hypothesis));
    }
}

void run_bare_table(benchmark::State& state) {
    const std::u32string a = _char_tokens(texts().reference).chars, b = _char_tokens(texts().hypothesis).chars;
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (auto _ : state) {
        for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
        for (std::size_t i = 1; i <= a.size(); ++i) {
            current[0] = static_cast<int>(i);
            for (std::size_t j = 1; j <= b.size(); ++j)
                current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            std::swap(previous, current);
        }
        benchmark::DoNotOptimize(previous[b.size()]);
    }
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One window re-scoring: the transcript on a row, then the reference typed and its debounce run.
// Answers the longest stall and the time until the row's score is in.
std::pair<double, double> window_rescore() {
    TranscriptionWindowArgs args;
    args.file_label = "take.wav";
    args.tracks_provider = [] {
        tarkel::transcription::TrackAudio track;
        track.label = "Delay and Sum";
        track.audio = tarkel::signal::AudioBuffer::vector(16000);
        track.identity = tarkel::transcription::TrackIdentity::of("a", 16000);
        return std::vector<tarkel::transcription::TrackAudio>{track};
    };
    TranscriptionWindow window(std::move(args));
    tarkel::views::testing::TranscriptionWindowProbe probe(window);
    window.show();
    QCoreApplication::processEvents();
    probe.enter_transcript(0, texts().hypothesis);
    // No event-loop turn after it: a paste this long takes longer than the debounce, which would
    // fire inside that turn, off the clock.
    probe.ref_edit().setPlainText(QString::fromStdString(texts().reference));

    QEventLoop loop;
    Clock::duration longest{};
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        if (!probe.row(0).score_waiting()) loop.quit();
    });
    tick.start();
    if (!probe.fire_debounce()) throw std::runtime_error("the typed reference started no debounce");
    if (!probe.row(0).score_waiting()) throw std::runtime_error("the hour's transcript was scored on the GUI thread");
    QTimer::singleShot(std::chrono::minutes(2), &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) throw std::runtime_error("the score never came");
    return {std::chrono::duration<double>(longest).count(), seconds_since(start)};
}

double bare_rescore() {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(score(texts().reference, texts().hypothesis));
    benchmark::DoNotOptimize(align_chars(texts().reference, texts().hypothesis));
    benchmark::DoNotOptimize(align_words(texts().reference, texts().hypothesis));
    return seconds_since(start);
}

std::vector<double> g_stalls;

// One round per iteration: a fresh window re-scores and the same scoring runs bare, the window
// first in every other round. The iteration's time is the window's until its score is in.
void paired_window_rescore(benchmark::State& state) {
    g_stalls.clear();
    bool window_first = true;
    for (auto _ : state) {
        std::pair<double, double> window{};
        try {
            if (window_first) {
                window = window_rescore();
                benchmark::DoNotOptimize(bare_rescore());
            } else {
                benchmark::DoNotOptimize(bare_rescore());
                window = window_rescore();
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        window_first = !window_first;
        g_stalls.push_back(window.first);
        state.SetIterationTime(window.second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarkel::bench::OffscreenApplication<QApplication> application("bench_transcription_score");
    benchmark::RegisterBenchmark("score_60min/ours", run_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("score_60min/full_table", run_bare_table)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("window_rescore_60min/paired_round", paired_window_rescore)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter, tarkel::bench::Rounds::paired_inside)) return 1;
    const auto ours = reporter.seconds("score_60min/ours");
    const auto full = reporter.seconds("score_60min/full_table");
    if (ours && full) {
        using tarkel::foundation::format_g;
        tarkel::foundation::write_out("\n60-minute transcript: ours " + format_g(*ours, 3) + " s, one full table " +
                                      format_g(*full, 3) + " s, ratio " + format_g(*ours / *full, 3) +
                                      " (target at most 0.5 s: " + tarkel::bench::verdict(*ours <= 0.5) + ")\n");
    }
    if (!g_stalls.empty()) {
        using tarkel::foundation::format_g;
        const double worst = *std::max_element(g_stalls.begin(), g_stalls.end());
        tarkel::foundation::write_out("60-minute transcript re-scored in the window: longest GUI-thread stall " +
                                      format_g(worst * 1e3, 3) + " ms in the worst of " +
                                      std::to_string(g_stalls.size()) + " rounds (target at most 100 ms: " +
                                      tarkel::bench::verdict(worst <= 0.1) + ")\n");
    }
    return 0;
}
