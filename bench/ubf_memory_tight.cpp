// The command line's own run, the "full" preset found blind, on the 60-minute 4-capsule recording at
// 16 kHz in pairs, one a pass of the program: on the machine as it is and beside a balloon process
// that keeps the memory available at or under TARKEL_BENCH_LEFT_MB (2500 MB by default, never under
// 2048), in alternating order, the recording's pages dropped from the cache before each, each run in
// a process of its own. The balloon follows what others take and give back throughout; each run
// tells the least and the most memory available it saw while it ran, and a pair whose tight run saw
// more than 3 GB did not run with memory tight and does not count towards the verdicts. Prints the
// tight run's time against the other's (target: at most 2 times), the bytes it read from the disk,
// less the recording's, against the bytes of the scratch files it made (target: at most 2.5 times),
// and what each run wrote to the disk (the bytes it dirtied less those its files' ends let go
// unwritten, /proc/self/io) against those scratch bytes (target: at most 1.3), round by round.
#include "bench/ubf_memory_sides.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tarkel::bench::ubf_memory;

constexpr int TIGHT_MINUTES = 60;
// A pair whose tight run saw more memory available than this did not run with memory tight.
constexpr double TIGHT_AVAILABLE = 3e9;

Figures as_is, tight;               // the pairs that ran with memory tight
Figures as_is_all, tight_all;       // every pair's
std::vector<double> loose_highest;  // the most available in each tight run that saw over TIGHT_AVAILABLE

// The most memory the balloon leaves available.
double ceiling_bytes() { return std::max(2048, tarkel::bench::env_count("TARKEL_BENCH_LEFT_MB", 2500)) * 1e6; }

// Appends the last run of `from` to `into`.
void add_last(Figures& into, const Figures& from) {
    into.peak_bytes.push_back(from.peak_bytes.back());
    into.seconds.push_back(from.seconds.back());
    into.read_bytes.push_back(from.read_bytes.back());
    into.written_bytes.push_back(from.written_bytes.back());
    into.scratch_bytes.push_back(from.scratch_bytes.back());
    into.lowest_bytes.push_back(from.lowest_bytes.back());
    into.highest_bytes.push_back(from.highest_bytes.back());
}

// One pair of runs of the take, on the machine as it is and beside the balloon, which goes with its
// run, the order alternating from pass to pass.
void run_tight_pair(benchmark::State& state) {
    const std::filesystem::path wav = wav_of(TIGHT_MINUTES);
    if (!std::filesystem::exists(wav)) write_take(TIGHT_MINUTES);
    const double wav_bytes = static_cast<double>(std::filesystem::file_size(wav));
    for (auto _ : state) {
        Figures free_side, tight_side;
        const auto run_free = [&] {
            drop_cached(wav);
            run_side("--side", wav, free_side);
        };
        const auto run_tight = [&] {
            // What the balloon leaves lies between its left and that and its slack: the ceiling is
            // what it lets pass.
            const tarkel::bench::Balloon balloon(static_cast<std::uint64_t>(ceiling_bytes()) -
                                                 tarkel::bench::Balloon::SLACK);
            drop_cached(wav);
            balloon.settle();
            run_side("--side", wav, tight_side);
            // What the run read beside its recording came back from its scratch files.
            tight_side.read_bytes.back() = std::max(0.0, tight_side.read_bytes.back() - wav_bytes);
        };
        try {
            if (as_is_all.seconds.size() % 2 == 0) {
                run_free();
                run_tight();
            } else {
                run_tight();
                run_free();
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        add_last(as_is_all, free_side);
        add_last(tight_all, tight_side);
        if (tight_side.highest_bytes.back() > TIGHT_AVAILABLE) {
            loose_highest.push_back(tight_side.highest_bytes.back());
        } else {
            add_last(as_is, free_side);
            add_last(tight, tight_side);
        }
        state.SetIterationTime(free_side.seconds.back() + tight_side.seconds.back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = run_as_side(argc, argv)) return *status;
    benchmark::RegisterBenchmark("ubf_full_4_capsules_16k/60_minutes_memory_tight", run_tight_pair)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    const tarkel::bench::Passes passes{.least = 3, .most = tarkel::bench::env_count("TARKEL_BENCH_TIGHT_ROUNDS", 6)};
    const bool ran = tarkel::bench::run_benchmarks(argc, argv, reporter, passes, [&](tarkel::bench::Summary& out) {
        using tarkel::bench::at_most;
        using tarkel::bench::median_of;
        using tarkel::bench::per_round;
        using tarkel::foundation::format_g;
        if (as_is_all.seconds.empty()) return;
        const auto gb = [](double bytes) { return format_g(bytes / 1e9, 3) + " GB"; };
        std::string text = "\nubf full preset, 4 capsules at 16 kHz, " + std::to_string(TIGHT_MINUTES) + " min, " +
                           std::to_string(as_is_all.seconds.size()) +
                           " alternating pairs on the machine as it is and beside a balloon keeping the memory "
                           "available at or under " +
                           gb(ceiling_bytes()) + ": " + std::to_string(tight.seconds.size()) + " with memory tight";
        if (!loose_highest.empty())
            text += ", " + std::to_string(loose_highest.size()) + " not (their tight runs saw up to " +
                    gb(*std::max_element(loose_highest.begin(), loose_highest.end())) + " available, over " +
                    gb(TIGHT_AVAILABLE) + ")";
        text += "\n";
        // The verdicts rest on the pairs that ran with memory tight; with none, the figures are every
        // pair's, for what they are worth, and the verdicts say there are too few.
        const bool any_tight = !tight.seconds.empty();
        const Figures& free_runs = any_tight ? as_is : as_is_all;
        const Figures& tight_runs = any_tight ? tight : tight_all;
        const auto per_scratch = [](const std::vector<double>& bytes, const std::vector<double>& scratch) {
            return per_round(bytes, scratch, [](double b, double s) { return b / std::max(s, 1.0); });
        };
        const std::vector<double> slower =
            per_round(tight_runs.seconds, free_runs.seconds, [](double t, double f) { return t / f; });
        const std::vector<double> read_back = per_scratch(tight_runs.read_bytes, tight_runs.scratch_bytes);
        const std::vector<double> written_free = per_scratch(free_runs.written_bytes, free_runs.scratch_bytes);
        const std::vector<double> written_tight = per_scratch(tight_runs.written_bytes, tight_runs.scratch_bytes);
        const std::vector<double> written_most =
            per_round(written_free, written_tight, [](double a, double b) { return std::max(a, b); });
        const auto decided_on = [&](const std::vector<double>& rounds) {
            return any_tight ? rounds : std::vector<double>{};
        };
        text += "  with memory tight " + format_g(median_of(tight_runs.seconds), 4) + " s against " +
                format_g(median_of(free_runs.seconds), 4) + " s: " + format_g(median_of(slower), 3) +
                " times (at most 2: " + out.verdict({{"tight 60 min slower", decided_on(slower), at_most(2.0)}}) +
                "); memory available during the tight runs lowest " +
                gb(*std::min_element(tight_runs.lowest_bytes.begin(), tight_runs.lowest_bytes.end())) + ", highest " +
                gb(*std::max_element(tight_runs.highest_bytes.begin(), tight_runs.highest_bytes.end())) + "\n";
        text += "  read back with memory tight " + format_g(median_of(tight_runs.read_bytes) / 1e9, 4) +
                " GB against " + format_g(median_of(tight_runs.scratch_bytes) / 1e9, 4) +
                " GB of scratch files made: " + format_g(median_of(read_back), 3) + " times (at most 2.5: " +
                out.verdict({{"tight 60 min read back", decided_on(read_back), at_most(2.5)}}) + ")\n";
        text += "  written to the disk " + format_g(median_of(free_runs.written_bytes) / 1e9, 4) +
                " GB with memory free, " + format_g(median_of(tight_runs.written_bytes) / 1e9, 4) +
                " GB with memory tight, against " + format_g(median_of(tight_runs.scratch_bytes) / 1e9, 4) +
                " GB of scratch files made: " + format_g(median_of(written_free), 3) + " and " +
                format_g(median_of(written_tight), 3) +
                " times (at most 1.3: " + out.verdict({{"60 min written", decided_on(written_most), at_most(1.3)}}) +
                ")\n";
        out.write(text);
    });
    std::filesystem::remove(wav_of(TIGHT_MINUTES));
    return ran ? 0 : 1;
}
