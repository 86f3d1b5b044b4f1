#include "bench/bench_support.h"

#include "bench/side_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::bench {
namespace {

// The rounds 1, 2, ..., n in a shuffled order.
std::vector<double> one_to(std::size_t n) {
    std::vector<double> rounds;
    for (std::size_t i = 1; i <= n; ++i) rounds.push_back(static_cast<double>(i));
    std::shuffle(rounds.begin(), rounds.end(), std::mt19937(5));
    return rounds;
}

// The k-th lowest and k-th highest of n rounds: k the largest with at most k - 1 of n fair coin
// tosses coming up heads no more often than one time in twenty, from exact sums of binomial
// coefficients (Python's math.comb), at least 1.
TEST(MedianInterval, TakesTheRoundsTheBinomialLawAllowsNineTimesInTen) {
    struct Row {
        std::size_t n, k;
    };
    for (const Row row : {Row{1, 1}, Row{2, 1}, Row{3, 1}, Row{5, 1}, Row{7, 1}, Row{8, 2}, Row{10, 2}, Row{19, 6},
                          Row{20, 6}, Row{100, 42}, Row{1000, 474}, Row{5000, 2442}}) {
        SCOPED_TRACE(row.n);
        const auto [low, high] = median_interval(one_to(row.n));
        EXPECT_EQ(low, static_cast<double>(row.k));
        EXPECT_EQ(high, static_cast<double>(row.n + 1 - row.k));
    }
}

// The verdict from made-up rounds: the rounds' interval for the median against the distance to the
// target, the last run's median on the other side, too few rounds, and several figures at once;
// and a worst-case target on its worst round, missed by any round past it whatever the median and
// however few the rounds, met by three or more that all meet it.
TEST(SettledVerdict, DecidesWhereTheRoundsCannotCrossTheTarget) {
    const std::string load = "load 20.50 on 15 cores";
    std::vector<double> mostly_fast(20, 1.0);
    mostly_fast[3] = mostly_fast[11] = 3.0;  // two rounds that met a busy moment
    const Target no_stall_over_33 = in_every_round(at_most(33.0));
    std::vector<double> mostly_quick(18, 12.0);
    mostly_quick[7] = 70.8;  // one round met a busy moment
    struct Row {
        const char* name;
        std::vector<Check> checks;
        Verdict::Outcome outcome;
        const char* text;
    };
    using Outcome = Verdict::Outcome;
    const std::vector<Row> rows = {
        {"at most, well under",
         {{"ours / fftw", {1.0, 1.1, 1.2}, at_most(2.0)}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        // Rounds that move by more than twice their least, all far under the bound.
        {"a wide spread far from the target",
         {{"growth", {4e-5, 9.4e-5, 2.2e-4, 6e-5, 1.1e-4}, at_most(0.2)}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"at most, every round past it",
         {{"ours / fftw", {2.1, 2.3, 2.2}, at_most(2.0)}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores"},
        {"at least, met",
         {{"real time", {16.0, 19.0, 17.5, 18.0}, at_least(15.0)}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"at least, missed",
         {{"real time", {12.0, 14.0, 13.5, 11.0}, at_least(15.0)}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores"},
        // Rounds a hair apart, across the bound.
        {"across the target",
         {{"ours / fftw", {1.99, 2.01, 2.0}, at_most(2.0)}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: ours / fftw 1.99 to 2.01 in 3 rounds, either side of 2"},
        // Two busy rounds of 20 fall outside the interval; of five, one crosses the target.
        {"outliers among many rounds",
         {{"stall", mostly_fast, at_most(2.0)}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"an outlier among five rounds",
         {{"stall", {1.0, 1.0, 3.0, 1.0, 1.0}, at_most(2.0)}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: stall 1 to 3 in 5 rounds, either side of 2"},
        {"the last run on the other side",
         {{"native / compiler", {1.0, 1.05, 1.1}, at_most(1.3), 1.4}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: native / compiler 1 to 1.1 in 3 rounds here, 1.4 in the last run, "
         "either side of 1.3"},
        {"the last run on the same side",
         {{"native / compiler", {1.0, 1.05, 1.1}, at_most(1.3), 1.2}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"the last run met, these missed",
         {{"real time", {12.0, 13.0, 12.5}, at_least(15.0), 16.0}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: real time 12 to 13 in 3 rounds here, 16 in the last run, either "
         "side of 15"},
        {"two rounds",
         {{"peak", {1.0, 1.0}, at_most(2.0)}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: peak ran 2 rounds, too few to decide"},
        {"no round",
         {{"peak", {}, at_most(2.0)}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: peak ran 0 rounds, too few to decide"},
        {"both of two met",
         {{"a", {1.0, 1.0, 1.0}, at_most(2.0)}, {"b", {5.0, 6.0, 7.0}, at_least(4.0)}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"one of two missed, the other unsettled",
         {{"a", {1.9, 2.1, 2.0}, at_most(2.0)}, {"b", {3.0, 3.1, 3.2}, at_least(4.0)}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores: b"},
        {"one of two unsettled",
         {{"a", {1.9, 2.1, 2.0}, at_most(2.0)}, {"b", {5.0, 6.0, 7.0}, at_least(4.0)}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: a 1.9 to 2.1 in 3 rounds, either side of 2"},
        {"one round of 18 past it, the median well under",
         {{"stall", mostly_quick, no_stall_over_33}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores"},
        {"every round under it",
         {{"stall", {12.0, 31.0, 20.0}, no_stall_over_33}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"a round on the bound itself",
         {{"stall", {33.0, 12.0, 20.0}, no_stall_over_33}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"the last run past it, this one not",
         {{"stall", {12.0, 13.0, 14.0}, no_stall_over_33, 40.0}},
         Outcome::met,
         "target met at load 20.50 on 15 cores"},
        {"a single round past it decides",
         {{"stall", {40.0}, no_stall_over_33}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores"},
        {"two rounds under it decide nothing",
         {{"stall", {12.0, 13.0}, no_stall_over_33}},
         Outcome::unsettled,
         "unsettled at load 20.50 on 15 cores: stall ran 2 rounds, too few to decide"},
        {"at least, in every round",
         {{"rate", {16.0, 19.0, 14.0}, in_every_round(at_least(15.0))}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores"},
        {"beside a median target",
         {{"time", {1.0, 1.1, 1.2}, at_most(2.0)}, {"stall", {12.0, 50.0, 14.0}, no_stall_over_33}},
         Outcome::missed,
         "target missed at load 20.50 on 15 cores: stall"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Verdict verdict = settled_verdict(row.checks, load);
        EXPECT_EQ(verdict.outcome, row.outcome);
        EXPECT_EQ(verdict.text, row.text);
    }
}

// The summary a program's rounds are judged by between passes: it prints nothing and counts the
// verdicts still unsettled, which keep the passes going.
TEST(Summary, CountsTheVerdictsStillUnsettled) {
    Summary counting(false);
    EXPECT_EQ(counting.verdict({{"bench-test met", {1.0, 1.0, 1.0}, at_most(2.0)}}).rfind("target met at load ", 0),
              0u);
    EXPECT_EQ(counting.verdict({{"bench-test missed", {3.0, 3.0, 3.0}, at_most(2.0)}}).rfind("target missed", 0), 0u);
    EXPECT_TRUE(counting.decided());
    EXPECT_EQ(counting.verdict({{"bench-test across", {1.0, 3.0, 2.0}, at_most(2.0)}}).rfind("unsettled at load ", 0),
              0u);
    EXPECT_FALSE(counting.decided());
}

// A figure that no round reported has no verdict: the summary says it is not measured and why, the
// failure its benchmark reported where there is one, and counts it, which ends the program with a
// status that is not 0; more passes would not decide it, so it holds none back.
TEST(Summary, SaysWhatItCannotMeasureAndWhy) {
    RatioReporter reporter;
    std::ostringstream table;
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&table);
    const auto run = [](const std::string& name, bool failed, const std::string& message) {
        benchmark::BenchmarkReporter::Run one;
        one.run_name.function_name = name;
        one.run_type = benchmark::BenchmarkReporter::Run::RT_Iteration;
        one.error_occurred = failed;
        one.error_message = message;
        one.iterations = failed ? 0 : 1;
        one.real_accumulated_time = 0.5;
        return one;
    };
    // Three passes: "always" fails in each, "once" in the second only, "fine" never.
    for (int pass = 0; pass < 3; ++pass) {
        reporter.ReportRuns({run("always", true, "the host runs the interpreter"),
                             run("once", pass == 1, "the side failed: no figure"), run("fine", false, "")});
        reporter.end_round();
    }
    EXPECT_EQ(reporter.why_not_measured("always"), "the host runs the interpreter");
    EXPECT_EQ(reporter.why_not_measured("fine"), "no round reported a figure");
    EXPECT_EQ(reporter.rounds("once").size(), 2u) << "the passes it did not fail in";
    EXPECT_EQ(detail::failure_lines(reporter),
              "not measured: always: the host runs the interpreter\n"
              "once failed in 1 of 3 passes: the side failed: no figure\n");

    Summary out(false, &reporter);
    EXPECT_EQ(out.not_measured("always"), "not measured: the host runs the interpreter");
    EXPECT_EQ(out.not_measured("filtered out"), "not run") << "left out by the command line, no failure";
    EXPECT_EQ(out.verdict({{"bench-test stall", {}, in_every_round(at_most(33.0))}}),
              "not measured: no round reported bench-test stall");
    EXPECT_EQ(out.failures(), 2);
    EXPECT_TRUE(out.decided());

    // A summary that asks for a figure no side reported stops with a line, not an abort.
    Summary asking(false);
    detail::make_summary([](Summary&) { (void)std::map<std::string, double>().at("built"); }, asking);
    EXPECT_EQ(asking.failures(), 1);
    EXPECT_TRUE(std::isnan(median_of({}))) << "a figure of no rounds";
}

// A side's figures are the whole line that holds the one it is found by, those before it too, and
// never a figure whose name only ends in that one's.
TEST(SideFigures, AreEveryFigureOfTheLineThatHoldsTheFirst) {
    struct Row {
        const char* name;
        std::string output, first;
        std::optional<std::map<std::string, double>> figures;
    };
    const std::vector<Row> rows = {
        {"figures before the one looked for", "loading\nbuilt=0.25 stall=0.0125 peak=1e+08\n", "stall",
         std::map<std::string, double>{{"built", 0.25}, {"stall", 0.0125}, {"peak", 1e8}}},
        {"a longer name ending in it after it",
         "first_chunk=0.1 load=2 drop_stall=0.03 stall=0.04 peak=1.01 close_stall=0.02\n", "stall",
         std::map<std::string, double>{{"first_chunk", 0.1},
                                       {"load", 2},
                                       {"drop_stall", 0.03},
                                       {"stall", 0.04},
                                       {"peak", 1.01},
                                       {"close_stall", 0.02}}},
        {"the last line that holds it", "time=1 stall=2\ntime=3 stall=4", "time",
         std::map<std::string, double>{{"time", 3}, {"stall", 4}}},
        {"no line holds it", "close_stall=0.02\n", "stall", std::nullopt},
        {"nothing printed", "", "time", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(side_line_figures(row.output, row.first), row.figures);
    }
}

// The temporary folder of a program that a signal ends goes with it, and one a killed program left
// is swept by the next program's first: each in a child of its own, whose folders and handlers are
// its own.
TEST(TempFolder, GoesWithAProgramASignalEndsAndWhatAKilledOneLeftIsSwept) {
    // A child that makes its folder with a file in it, says where, and waits for its end.
    const auto child_with_folder = [](int pipe_end) {
        const TempFolder folder;
        std::filesystem::create_directories(folder / "deeper" / "still");
        std::ofstream(folder / "deeper" / "still" / "take.wav") << "samples";
        std::ofstream(folder / "recording.wav") << "samples";
        const std::string path = folder.path().string() + "\n";
        if (::write(pipe_end, path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(3);
        for (;;) ::pause();
    };
    const auto started = [&](pid_t& pid) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            try {
                child_with_folder(ends[1]);
            } catch (...) {
                ::_exit(4);
            }
        }
        ::close(ends[1]);
        std::string path;
        char c = 0;
        while (::read(ends[0], &c, 1) == 1 && c != '\n') path += c;
        ::close(ends[0]);
        return std::filesystem::path(path);
    };
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        pid_t pid = 0;
        const std::filesystem::path folder = started(pid);
        ASSERT_TRUE(std::filesystem::exists(folder / "recording.wav")) << folder;
        EXPECT_EQ(folder.filename().string().rfind("tarkel-bench-" + std::to_string(pid) + "-", 0), 0u);
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "ended by the signal as before";
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    // SIGKILL leaves the folder; the first folder the next program makes sweeps it.
    pid_t killed = 0;
    const std::filesystem::path left = started(killed);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(left));
    pid_t next = 0;
    const std::filesystem::path its_own = started(next);
    EXPECT_FALSE(std::filesystem::exists(left)) << "swept";
    EXPECT_TRUE(std::filesystem::exists(its_own));
    ::kill(next, SIGTERM);
    ::waitpid(next, nullptr, 0);
    EXPECT_FALSE(std::filesystem::exists(its_own));
}

TEST(SettledVerdict, NamesTheRangeOfLoadsOfTheRun) {
    EXPECT_EQ(load_range_text(std::pair{3.1, 3.1}, 15), "load 3.10 on 15 cores");
    EXPECT_EQ(load_range_text(std::pair{2.4, 9.8}, 8), "load 2.40-9.80 on 8 cores");
    EXPECT_EQ(load_range_text(std::nullopt, 15), "load unknown on 15 cores");
}

TEST(SettledVerdict, NamesTheLoadOfThisMachine) {
    const std::string load = load_text();
    EXPECT_EQ(load.rfind("load ", 0), 0u) << load;
    EXPECT_NE(load.find(" on " + std::to_string(std::thread::hardware_concurrency()) + " cores"), std::string::npos)
        << load;
}

}  // namespace
}  // namespace tarkel::bench
