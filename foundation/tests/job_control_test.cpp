// A job's control: the stop request its runner makes, the reports it forwards, the clock it reads.
#include "foundation/job_control.h"

#include "foundation/error.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tarkel::foundation {
namespace {

// Copies share the stop state of the one source, so a request made after copying reaches them all.
// Until then throw_if_stopped() does nothing; afterwards it throws Cancelled, which tells a cancel
// apart from other errors.
TEST(JobControl, AStopOfItsSourceIsSeenByEveryCopyAndEndsTheJobAsACancel) {
    std::stop_source source;
    const JobControl control(source.get_token());
    const JobControl copy = control;  // what a job hands its own helper threads
    EXPECT_FALSE(copy.stop_requested());
    EXPECT_NO_THROW(copy.throw_if_stopped());
    source.request_stop();
    EXPECT_TRUE(control.stop_requested());
    EXPECT_TRUE(copy.stop_token().stop_requested());
    EXPECT_THROW(copy.throw_if_stopped(), Cancelled);
    // A control without a source can never be stopped.
    EXPECT_FALSE(JobControl(std::stop_token()).stop_token().stop_possible());
}

TEST(JobControl, ReportsReachTheSinkAsGivenAndGoNowhereWithoutOne) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
    const JobControl control(std::stop_token(), [&](std::string_view stage, std::int64_t done, std::int64_t total) {
        // The stage arrives as a view, and emplace_back copies it into a std::string, so the row
        // stays valid after the report returns.
        seen.emplace_back(stage, done, total);
    });
    control.progress("analyze", 3, 10);
    // A total of zero is passed on unchanged, neither dropped nor adjusted.
    control.progress("render", 0, 0);
    EXPECT_EQ(seen, (decltype(seen){{"analyze", 3, 10}, {"render", 0, 0}}));
    EXPECT_NO_THROW(JobControl(std::stop_token()).progress("analyze", 1, 2));
}

TEST(JobControl, ElapsedCountsFromTheControlsMakingOnTheClockItWasGiven) {
    double now = 100.0;
    // The clock captures now by reference, so assigning to it moves time. The control takes its
    // start, 100.0, when it is made; at 102.5 the elapsed time is 2.5, a difference doubles hold
    // exactly.
    const JobControl control(std::stop_token(), {}, [&] { return now; });
    EXPECT_EQ(control.elapsed_s(), 0.0);
    now = 102.5;
    EXPECT_EQ(control.now_s(), 102.5);
    EXPECT_EQ(control.elapsed_s(), 2.5);
    // Without one, the steady clock: it never runs backwards.
    const JobControl steady{std::stop_token()};
    const double first = steady.now_s();
    EXPECT_GE(steady.elapsed_s(), 0.0);
    EXPECT_GE(steady.now_s(), first);
}

TEST(JobControl, APartStopsOnItsOwnTokenReportsToItsOwnSinkAndKeepsTheJobsClock) {
    double now = 10.0;
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> job_seen, part_seen;
    const JobControl job(
        std::stop_token(),
        [&](std::string_view stage, std::int64_t done, std::int64_t total) {
            job_seen.emplace_back(stage, done, total);
        },
        [&] { return now; });
    // Time moves before the part is made: a part that took a start of its own would show 0.0
    // elapsed, not 12.0 - 10.0 = 2.0.
    now = 12.0;
    std::stop_source part_stop;
    const JobControl part =
        job.part(part_stop.get_token(), [&](std::string_view stage, std::int64_t done, std::int64_t total) {
            part_seen.emplace_back(stage, done, total);
        });
    part.progress("sweep", 1, 4);
    EXPECT_EQ(part_seen, (decltype(part_seen){{"sweep", 1, 4}}));
    EXPECT_TRUE(job_seen.empty());
    EXPECT_EQ(part.elapsed_s(), 2.0) << "counted from the job's start";
    // The stop stays with the part: the job holds a different token, so ending one part leaves the
    // job running.
    part_stop.request_stop();
    EXPECT_TRUE(part.stop_requested());
    EXPECT_FALSE(job.stop_requested());
}

}  // namespace
}  // namespace tarkel::foundation
