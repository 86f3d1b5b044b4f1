#include "doa/doa_take.h"

#include <gtest/gtest.h>

#include <filesystem>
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

TEST(DoaTake, TakeFilesAreNamedByTheRecordingsStemInItsFolder) {
    struct Case {
        const char* audio;
        const char* video;
        const char* sidecar;
    };
    // The stem is everything before the last dot, so a name with several dots keeps all but one.
    const Case cases[] = {
        {"/rec/take.wav", "/rec/take.avi", "/rec/take.doatake.json"},
        {"/rec/a.b.c.wav", "/rec/a.b.c.avi", "/rec/a.b.c.doatake.json"},
        {"rel/no_suffix", "rel/no_suffix.avi", "rel/no_suffix.doatake.json"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.audio);
        EXPECT_EQ(video_path_for(row.audio), std::filesystem::path(row.video));
        EXPECT_EQ(sidecar_path_for(row.audio), std::filesystem::path(row.sidecar));
    }
}

}  // namespace
}  // namespace tarkel::doa
