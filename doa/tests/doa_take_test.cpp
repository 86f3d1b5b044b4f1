#include "doa/doa_take.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarkel::doa {
namespace {

TEST(DoaTake, FrameCountAndVideoSpan) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::size_t frames;
        double span_s;
    };
    // The span is the last time minus the first, not a sum of steps or a count times a rate.
    const Case cases[] = {
        {"no frame", {}, 0, 0.0},
        {"one frame", {1234.5}, 1, 0.0},
        {"two frames", {100.0, 100.25}, 2, 0.25},
        {"uneven steps", {10.0, 10.5, 10.6, 13.0}, 4, 3.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DoaTake take;
        take.frame_times = row.times;
        EXPECT_EQ(take.n_frames(), row.frames);
        EXPECT_DOUBLE_EQ(take.duration_s(), row.span_s);
    }
}

}  // namespace
}  // namespace tarkel::doa
