#include "signal/growing_audio_buffer.h"

#include "foundation/process_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

// Rows added past what was written come as zeros, the rows stay where they were, and a handle
// given out earlier still shows what was written through it: a loader's growing buffer and the
// window's older look at it share the samples.
TEST(GrowingAudioBuffer, GrowsInPlaceKeepingEveryHandleValid) {
    constexpr std::size_t CHANNELS = 3;
    // Far more room than is ever backed: 1 GiB of address space for a few megabytes of rows.
    GrowingAudioBuffer room((std::size_t{1} << 30) / (CHANNELS * sizeof(float)), CHANNELS);
    AudioBuffer first = room.rows(5);
    EXPECT_EQ(first.frames(), 5u);
    EXPECT_EQ(first.channels(), CHANNELS);
    EXPECT_FALSE(first.is_vector());
    for (std::size_t i = 0; i < first.samples().size(); ++i) first.samples()[i] = static_cast<float>(i + 1);

    // Well past the first backing step, so more memory is backed behind the same rows.
    const std::size_t later_frames = (std::size_t{20} << 20) / (CHANNELS * sizeof(float));
    AudioBuffer later = room.rows(later_frames);
    EXPECT_EQ(later.first_sample(), first.first_sample()) << "the rows did not move";
    later(later_frames - 1, CHANNELS - 1) = -2.0f;
    EXPECT_EQ(later(later_frames - 2, 0), 0.0f) << "new rows are zeros";
    for (std::size_t i = 0; i < first.samples().size(); ++i) EXPECT_EQ(later.samples()[i], static_cast<float>(i + 1));
    EXPECT_EQ(room.rows(2).frames(), 2u) << "fewer rows are a shorter look at the same samples";
}

TEST(GrowingAudioBuffer, RowsPastTheRoomAreRefusedAndWhatWasHandedOutStays) {
    GrowingAudioBuffer room(1000, 2);
    AudioBuffer all = room.rows(1000);
    all(999, 1) = 0.5f;
    try {
        (void)room.rows(1001);
        FAIL() << "rows past the room";
    } catch (const OutOfMemory& error) {
        EXPECT_EQ(std::string(error.what()), "not enough memory for 1001 frames \u00d7 2 channels");
    }
    EXPECT_EQ(all(999, 1), 0.5f);
    const std::size_t channels = 4;
    EXPECT_THROW(GrowingAudioBuffer(std::numeric_limits<std::size_t>::max() / channels, channels), OutOfMemory)
        << "more address space than a process has";
}

// A reader fills the rows it is given: once they take what is free, the next step is refused in
// the file's words and nothing more is backed, while the rows already read stay.
TEST(GrowingAudioBuffer, StopsGrowingWhereWhatIsFreeEndsKeepingItsRows) {
    constexpr std::size_t MIB = std::size_t{1} << 20, CHANNELS = 2;
    const foundation::FreeMemoryStandIn tight(64 * MIB);
    GrowingAudioBuffer room((std::size_t{1} << 30) / (CHANNELS * sizeof(float)), CHANNELS, "take.flac");
    const std::size_t step = MIB / (CHANNELS * sizeof(float));  // a megabyte of rows at a time
    AudioBuffer rows;
    std::size_t held = 0;
    try {
        for (;;) {
            rows = room.rows(held + step);
            std::memset(rows.data() + held * CHANNELS, 0x3f, step * CHANNELS * sizeof(float));
            held += step;
        }
    } catch (const OutOfMemory& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("not enough memory for take.flac: it needs more than ")) << message;
        // What the process held besides the rows moves the free figure by a megabyte or so.
        const std::size_t at = message.find(" MB as samples, ");
        ASSERT_NE(at, std::string::npos) << message;
        const int free_mb = std::stoi(message.substr(at + 16));
        EXPECT_TRUE(free_mb >= 60 && free_mb <= 67 && message.ends_with(" MB is free")) << message;
    }
    const std::size_t held_bytes = held * CHANNELS * sizeof(float);
    EXPECT_GT(held_bytes, 40 * MIB) << "it grew as far as memory was free";
    EXPECT_LE(held_bytes, 64 * MIB);
    EXPECT_EQ(rows.frames(), held);
    EXPECT_NE(rows(held - 1, CHANNELS - 1), 0.0f) << "the rows read stay";
}

}  // namespace
}  // namespace tarkel::signal
