#pragma once
// What the tests of long sweeps share: the resident set's growth over a piece of work, measured so
// that a small growth does not vanish.
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

}  // namespace tarkel::doa::testing
