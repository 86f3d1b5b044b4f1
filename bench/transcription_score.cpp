// Scoring a 60-minute transcript (two texts of about 50,000 characters, 9,000 words) as a
// transcription window re-scores a row: score() plus align_chars() plus align_words(), for a
// tenth of the words edited, for three in ten, for an unrelated transcript of the same words, and
// for one in other words altogether (a wrong language), against one bare unit-cost loop over the
// whole character table of the first pair in the same run. Target: each under a second, and the
// scoring's peak memory under 100 MB.
//
// Then the window itself re-scoring each transcript once its reference is typed (offscreen, its
// own scoring worker): from the reference's debounce firing, its handler included, until the row
// shows the new score and the whole marked-up transcript, a 1 ms timer on the GUI thread records
// the longest time between its turns.
// Each round is a fresh window, paired with the same scoring done bare in the same round, the
// order alternating. Target: a round's longest stall under 50 ms. Last, a transcript of
// about 11,000 characters with one word in a hundred edited, just under what the window scores on
// its GUI thread, scored there: the same target for its stall.
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/text.h"
#include "transcription/alignment.h"
#include "transcription/scoring.h"
#include "views/tests/gui_stall_meter.h"
#include "views/tests/transcription_window_probe.h"
#include "views/transcription_window.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

// Every allocation through operator new counted, so a peak of memory held is the scoring's own
// whatever pages the allocator kept from earlier runs (the process's peak resident set says
// nothing once they are reused).
namespace {
std::atomic<std::size_t> g_live{0}, g_peak{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t live = g_live += malloc_usable_size(p);
    for (std::size_t peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tarkel::transcription;

struct Texts {
    std::string reference, hypothesis;
};

// How the transcript differs from the reference.
struct Case {
    const char* name;
    unsigned edits_in_100;           // of the reference's words; 100: an unrelated draw of the same words
    bool other_words;                // a transcript in words the reference never has
    std::size_t characters = 50000;  // of the reference
};

constexpr Case CASES[] = {
    {"edited_10pc", 10, false}, {"edited_30pc", 30, false}, {"unrelated", 100, false}, {"other_words", 100, true}};
constexpr Case INLINE_CASE{"inline_edited_1pc", 1, false, 11000};

const char* const WORDS[] = {"the",   "model",  "heard", "a",    "voice", "near", "window",
                             "array", "speech", "quiet", "room", "kit",   "beam", "signal",
                             "noise", "talker", "front", "left", "right", "clear"};
const char* const OTHER_WORDS[] = {"der",    "stimme", "fenster",  "raum",     "leise",  "vorne",  "links",
                                   "rechts", "klar",   "rauschen", "sprecher", "strahl", "signal", "nahe",
                                   "hoerte", "modell", "ein",      "bausatz",  "feld",   "ruhig"};

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& x : words) s += (s.empty() ? "" : " ") + x;
    return s;
}

Texts make_texts(const Case& c) {
    std::mt19937 random(35);
    std::vector<std::string> ref;
    std::size_t chars = 0;
    while (chars < c.characters) {
        ref.emplace_back(WORDS[random() % 20]);
        chars += ref.back().size() + 1;
    }
    const char* const* vocabulary = c.other_words ? OTHER_WORDS : WORDS;
    std::vector<std::string> hyp;
    if (c.edits_in_100 >= 100) {
        for (std::size_t k = 0; k < ref.size(); ++k) hyp.emplace_back(vocabulary[random() % 20]);
        return Texts{joined(ref), joined(hyp)};
    }
    // An edit is a deletion, a substitution or an insertion, a third each.
    for (const auto& word : ref) {
        const unsigned roll = random() % 300;
        if (roll >= 3 * c.edits_in_100) {
            hyp.push_back(word);
        } else if (roll % 3 == 1) {
            hyp.emplace_back(vocabulary[random() % 20]);
        } else if (roll % 3 == 2) {
            hyp.push_back(word);
            hyp.emplace_back(vocabulary[random() % 20]);
        }
    }
    return Texts{joined(ref), joined(hyp)};
}

const Texts& texts(const Case& c) {
    static std::map<std::string, Texts> made;
    auto found = made.find(c.name);
    if (found == made.end()) found = made.emplace(c.name, make_texts(c)).first;
    return found->second;
}

void score_all(const Texts& t) {
    benchmark::DoNotOptimize(score(t.reference, t.hypothesis));
    benchmark::DoNotOptimize(align_chars(t.reference, t.hypothesis));
    benchmark::DoNotOptimize(align_words(t.reference, t.hypothesis));
}

void run_ours(benchmark::State& state, const Case& c);

void run_bare_table(benchmark::State& state) {
    const Texts& t = texts(CASES[0]);
    const std::u32string a = _char_tokens(t.reference).chars, b = _char_tokens(t.hypothesis).chars;
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (auto _ : state) {
        for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
        for (std::size_t i = 1; i <= a.size(); ++i) {
            current[0] = static_cast<int>(i);
            for (std::size_t j = 1; j <= b.size(); ++j)
                current[j] =
                    std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            std::swap(previous, current);
        }
        benchmark::DoNotOptimize(previous[b.size()]);
    }
}

// The scoring's peak of memory held above what was held before it, in bytes.
double scoring_memory(const Texts& t) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    score_all(t);
    return static_cast<double>(g_peak.load() - before);
}

// Each pass's peak memory of the scoring, by case.
std::map<std::string, std::vector<double>> g_memory;

void run_ours(benchmark::State& state, const Case& c) {
    const Texts& t = texts(c);
    for (auto _ : state) score_all(t);
    g_memory[c.name].push_back(scoring_memory(t));
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One window re-scoring: the transcript on a row, then the reference typed and its debounce run.
// Answers the longest stall and the time until the row's score is in and its marked-up transcript
// shown whole.
std::pair<double, double> window_rescore(const Texts& t, bool on_gui_thread) {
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
    probe.enter_transcript(0, t.hypothesis);
    // No event-loop turn after it: a paste this long takes longer than the debounce, which would
    // fire inside that turn, off the clock.
    probe.ref_edit().setPlainText(QString::fromStdString(t.reference));

    QEventLoop loop;
    tarkel::views::testing::GuiStallMeter meter([&] {
        if (!probe.row(0).score_waiting() && !probe.row(0).transcript_pending()) loop.quit();
    });
    meter.start();
    if (!probe.fire_debounce()) throw std::runtime_error("the typed reference started no debounce");
    if (probe.row(0).score_waiting() == on_gui_thread)
        throw std::runtime_error(on_gui_thread ? "the pair went to the worker"
                                               : "the pair was scored on the GUI thread");
    QTimer::singleShot(std::chrono::minutes(2), &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) throw std::runtime_error("the score never came");
    return {meter.longest_seconds(), meter.elapsed_seconds()};
}

double bare_rescore(const Texts& t) {
    const Clock::time_point start = Clock::now();
    score_all(t);
    return seconds_since(start);
}

std::map<std::string, std::vector<double>> g_stalls;

// One round per iteration: a fresh window re-scores and the same scoring runs bare, the window
// first in every other round. The iteration's time is the window's until its score is in.
void paired_window_rescore(benchmark::State& state, const Case& c) {
    const Texts& t = texts(c);
    std::vector<double>& stalls = g_stalls[c.name];
    bool window_first = true;
    for (auto _ : state) {
        std::pair<double, double> window{};
        try {
            if (window_first) {
                window = window_rescore(t, std::string_view(c.name) == INLINE_CASE.name);
                benchmark::DoNotOptimize(bare_rescore(t));
            } else {
                benchmark::DoNotOptimize(bare_rescore(t));
                window = window_rescore(t, std::string_view(c.name) == INLINE_CASE.name);
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        window_first = !window_first;
        stalls.push_back(window.first);
        state.SetIterationTime(window.second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarkel::bench::OffscreenApplication<QApplication> application("bench_transcription_score");
    for (const Case& c : CASES)
        benchmark::RegisterBenchmark((std::string("score_60min/") + c.name).c_str(), run_ours, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::RegisterBenchmark("score_60min/full_table", run_bare_table)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (const Case& c : CASES)
        benchmark::RegisterBenchmark((std::string("window_rescore_60min/") + c.name).c_str(), paired_window_rescore, c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    benchmark::RegisterBenchmark((std::string("window_rescore/") + INLINE_CASE.name).c_str(), paired_window_rescore,
                                 INLINE_CASE)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   const auto full = reporter.seconds("score_60min/full_table");
                   for (const Case& c : CASES) {
                       const std::vector<double> ours = reporter.rounds(std::string("score_60min/") + c.name);
                       const std::vector<double>& bytes = g_memory[c.name];
                       if (ours.empty() || bytes.empty()) continue;
                       out.write(
                           std::string(&c == &CASES[0] ? "\n" : "") + "60-minute transcript, " + c.name + ": " +
                           format_g(median_of(ours), 3) + " s" +
                           (full ? ", one full table " + format_g(*full, 3) + " s" : std::string()) + ", peak memory " +
                           format_g(median_of(bytes) / 1e6, 3) + " MB (target under 1 s and 100 MB: " +
                           out.verdict({{std::string("score_60min/") + c.name, ours, at_most(1.0)},
                                        {std::string("score_60min/") + c.name + " bytes", bytes, at_most(100e6)}}) +
                           ")\n");
                   }
                   for (const auto& [name, stalls] : g_stalls) {
                       if (stalls.empty()) continue;
                       out.write(
                           std::string(name == INLINE_CASE.name ? "11,000-character" : "60-minute") + " transcript, " +
                           name + ", re-scored in the window: longest GUI-thread stall, median " +
                           format_g(median_of(stalls) * 1e3, 3) + " ms, " +
                           format_g(*std::max_element(stalls.begin(), stalls.end()) * 1e3, 3) + " ms in the worst of " +
                           std::to_string(stalls.size()) + " rounds (target under 50 ms: " +
                           out.verdict({{name + " window stall ms", tarkel::bench::in_ms(stalls),
                                         tarkel::bench::in_every_round(at_most(50.0))}}) +
                           ")\n");
                   }
               })
               ? 0
               : 1;
}
