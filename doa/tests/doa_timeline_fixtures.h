#pragma once
// What the tests of long sweeps share: the resident set's growth over a piece of work, measured so
// that a small growth does not vanish, in a process where forking is safe.
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarkel::doa::testing {

/// How far the resident set grows while `work` runs (tarkel::testing::peak_rss_growth), with a
/// ballast of 256 MiB held throughout, which the figure includes: a forked child starts without the
/// program's file pages that its parent has resident, and the ballast keeps a growth smaller than
/// those from reading as 0. A failure of the work fails the test.
inline std::uint64_t growth_with_ballast(const std::function<void()>& work) {
    const auto grown = tarkel::testing::peak_rss_growth([&] {
        std::vector<char> ballast(std::size_t{256} << 20, 1);
        work();
        if (ballast.back() != 1) std::abort();
    });
    EXPECT_TRUE(grown) << "the work failed";
    return grown.value_or(0);
}

/// Whether the calling test may measure through forked children here: a child gets only the
/// forking thread, and waits for good on what another thread held or was making (the code the
/// compile threads make for a kit module that tests before this one loaded, in a whole program run
/// by hand). True in a process whose only thread is the caller's. Otherwise the test is run again,
/// alone, in a fresh process of this program, whose failure (with its output) fails this one, and
/// false says the caller is done.
///
///     if (!forks_safely_here()) return;
inline bool forks_safely_here() {
    constexpr const char* RERUN = "TARKEL_TEST_RERUN_ALONE";
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    if (threads <= 1 || std::getenv(RERUN)) return true;
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const tarkel::testing::TempDir scratch;
    const tarkel::testing::ProgramRun run =
        tarkel::testing::run_program(std::filesystem::read_symlink("/proc/self/exe").string(),
                                     {"--gtest_filter=" + std::string(test.test_suite_name()) + "." + test.name()},
                                     {std::string(RERUN) + "=1"}, scratch.path());
    EXPECT_EQ(run.exit_code, 0) << "the test alone in a process of its own:\n" << run.out << run.err;
    return false;
}

}  // namespace tarkel::doa::testing
