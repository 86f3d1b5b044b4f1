// Scoring a 60-minute transcript (two texts of about 50,000 characters, 9,000 words, a tenth of
// the words edited) as a transcription window re-scores a row: score() plus align_chars() plus
// align_words(), against one bare unit-cost loop over the whole character table of the same texts
// (what scoring cost before its alignments kept to a band of diagonals) in the same run. Target:
// well under a second, at most 0.5 s.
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("score_60min/ours", run_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("score_60min/full_table", run_bare_table)->Unit(benchmark::kMillisecond)->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    const auto ours = reporter.seconds("score_60min/ours");
    const auto full = reporter.seconds("score_60min/full_table");
    if (ours && full) {
        using tarkel::foundation::format_g;
        tarkel::foundation::write_out("\n60-minute transcript: ours " + format_g(*ours, 3) + " s, one full table " +
                                      format_g(*full, 3) + " s, ratio " + format_g(*ours / *full, 3) +
                                      " (target at most 0.5 s: " + tarkel::bench::verdict(*ours <= 0.5) + ")\n");
    }
    return 0;
}
