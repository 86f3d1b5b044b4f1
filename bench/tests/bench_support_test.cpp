#include "bench/bench_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::bench {
namespace {

// The verdict line from a table of rounds: sides measured in the same rounds decide by their
// ratio round by round, a lone side by its own figures; a figure that moves more than 25 % between
// rounds, or against the last process's, turns the verdict into "unsettled" naming it; only what
// held still decides, and every line names its load.
TEST(SettledVerdict, DecidesOnlyOnWhatHeldStill) {
    const std::string load = "load 2.50 on 15 cores";
    struct Row {
        const char* name;
        bool met;
        std::vector<SideFigures> sides;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"steady, met",
         true,
         {{"ours", {1.0, 1.1, 1.05, 0.98, 1.0}, {}}, {"fftw", {0.5, 0.52, 0.55, 0.5, 0.51}, {}}},
         "target met at load 2.50 on 15 cores"},
        {"steady, missed",
         false,
         {{"ours", {1.0, 1.2, 1.0}, {}}, {"fftw", {0.3, 0.3, 0.3}, {}}},
         "target missed at load 2.50 on 15 cores"},
        // 25 % itself still holds: a ratio of 0.625 over 0.5.
        {"at the edge",
         true,
         {{"ours", {1.0, 1.25}, {}}, {"fftw", {2.0, 2.0}, {}}},
         "target met at load 2.50 on 15 cores"},
        // A load that slows both sides alike round by round leaves their ratio standing, though
        // each side's own time doubles.
        {"both slowed alike",
         true,
         {{"ours", {1.0, 2.0, 1.5}, {}}, {"fftw", {0.5, 1.0, 0.75}, {}}},
         "target met at load 2.50 on 15 cores"},
        {"one side drifting",
         true,
         {{"ours", {1.0, 1.0, 1.0, 1.0}, {}}, {"fftw", {0.5, 0.5, 0.7, 0.5}, {}}},
         "unsettled at load 2.50 on 15 cores: ours / fftw moved 40% between rounds"},
        {"both drifting apart",
         false,
         {{"ours", {1.0, 2.7, 1.0}, {}}, {"fftw", {0.4, 0.4, 0.6}, {}}},
         "unsettled at load 2.50 on 15 cores: ours / fftw moved 305% between rounds"},
        // Steady within the process, the native side 2.7 times slower than the last process
        // throughout: the ratio alone would read as a target met, but it moved since then.
        {"the ratio moved since the last run",
         true,
         {{"native", {2.7, 2.7, 2.72}, 1.0}, {"compiler", {1.4, 1.38, 1.4}, 1.35}},
         "unsettled at load 2.50 on 15 cores: native / compiler moved 162% since the last run"},
        {"steady since the last run",
         true,
         {{"native", {1.0, 1.02, 1.0}, 1.1}, {"compiler", {1.4, 1.4, 1.4}, 1.4}},
         "target met at load 2.50 on 15 cores"},
        {"a lone side drifting",
         true,
         {{"ours", {1.0, 1.5, 1.0}, {}}},
         "unsettled at load 2.50 on 15 cores: ours moved 50% between rounds"},
        {"a lone side moved since the last run",
         true,
         {{"ours", {1.0, 1.0, 1.0}, 2.0}},
         "unsettled at load 2.50 on 15 cores: ours moved 100% since the last run"},
        // Sides of unequal rounds cannot be paired: each is judged on its own.
        {"unequal rounds",
         true,
         {{"ours", {1.0, 1.0, 1.0}, {}}, {"fftw", {0.5, 0.8}, {}}},
         "unsettled at load 2.50 on 15 cores: fftw moved 60% between rounds"},
        {"a side of one round",
         true,
         {{"ours", {1.0}, {}}, {"fftw", {0.5, 0.5}, {}}},
         "no verdict at load 2.50 on 15 cores: ours ran one round"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settled_verdict(row.met, row.sides, load), row.line);
    }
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
