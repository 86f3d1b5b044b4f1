#include "bench/bench_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
// target, the last run's median on the other side, too few rounds, and several figures at once.
TEST(SettledVerdict, DecidesWhereTheRoundsCannotCrossTheTarget) {
    const std::string load = "load 20.50 on 15 cores";
    std::vector<double> mostly_fast(20, 1.0);
    mostly_fast[3] = mostly_fast[11] = 3.0;  // two rounds that met a busy moment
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
