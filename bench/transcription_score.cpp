// Scoring a 5-minute transcript (two texts of about 4,000 characters, 800 words, 10 % of the
// words edited) as a transcription window re-scores a row on the GUI thread: score() plus
// align_chars() plus align_words(), in nanoseconds per table cell of the alignments they run,
// against a bare unit-cost table loop over the same characters in the same run. Target: at most 2x.
#include "bench/bench_support.h"
#include "foundation/text.h"
#include "transcription/alignment.h"
#include "transcription/scoring.h"

#include <algorithm>
#include <random>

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
        while (chars < 4000) {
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

double our_cells() {
    const CharTokens ref = _char_tokens(texts().reference), hyp = _char_tokens(texts().hypothesis);
    const double words = static_cast<double>(normalized_words(texts().reference).size()) *
                         static_cast<double>(normalized_words(texts().hypothesis).size());
    return 2.0 * static_cast<double>(ref.chars.size()) * static_cast<double>(hyp.chars.size()) + 2.0 * words;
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("score_5min/ours", run_ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("score_5min/bare_table", run_bare_table)->Unit(benchmark::kMillisecond);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    const auto ours = reporter.seconds("score_5min/ours");
    const auto bare = reporter.seconds("score_5min/bare_table");
    if (ours && bare) {
        const double cells = static_cast<double>(_char_tokens(texts().reference).chars.size()) *
                             static_cast<double>(_char_tokens(texts().hypothesis).chars.size());
        const double ours_ns = *ours * 1e9 / our_cells();
        const double bare_ns = *bare * 1e9 / cells;
        using tarkel::foundation::format_g;
        tarkel::foundation::write_out("\nns per table cell: ours " + format_g(ours_ns, 3) + ", bare table " +
                                      format_g(bare_ns, 3) + ", ratio " + format_g(ours_ns / bare_ns, 3) +
                                      " (target at most 2: " + tarkel::bench::verdict(ours_ns / bare_ns <= 2.0) + ")\n");
    }
    return 0;
}
