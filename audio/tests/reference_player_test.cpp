/*
 * Drives ReferencePlayer through a fake backend whose output blocks the test requests itself, so
 * playback advances one render call at a time. Building a player prepares its signal, mixed to one
 * channel and at 48000 Hz, without opening a stream. After that, start opens the stream, render
 * consumes the signal, and stop closes the stream and sets the finished event. The helpers make
 * recognisable signals, cut them into pieces and join a player's pieces again, so that the cases
 * can compare samples exactly.
 */
#include "audio/reference_player.h"

#include "audio/tests/fake_backend.h"
#include "signal/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace tarkel::audio {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using testing::FakeBackend;

// Joining hides where the pieces end, so cases that care about the division also check signal()
// itself.
std::vector<float> samples_of(const ReferencePlayer& player) {
    std::vector<float> joined;
    for (const AudioBuffer& piece : player.signal())
        joined.insert(joined.end(), piece.samples().begin(), piece.samples().end());
    return joined;
}

// `signal` cut into pieces of `sizes` (which sum to its size), each a plain vector of its own.
std::vector<AudioBuffer> cut(const std::vector<float>& signal, const std::vector<std::size_t>& sizes) {
    std::vector<AudioBuffer> pieces;
    std::size_t at = 0;
    // Sizes 700, 0 and 260 give samples 0 to 699, an empty piece, then 700 to 959. A size of 0
    // leaves the position where it was.
    for (const std::size_t size : sizes) {
        pieces.push_back(
            AudioBuffer::vector(std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(at),
                                                   signal.begin() + static_cast<std::ptrdiff_t>(at + size))));
        at += size;
    }
    return pieces;
}

// Counting starts at 1 so that no sample equals the zeros that pad the last block. Whole numbers
// this small are exact in a float, so a lost, repeated or swapped sample shows up as a different
// value.
std::vector<float> numbered(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i + 1);
    return out;
}

TEST(ReferencePlayer, PlaysItsSignalOnceAndFinishesAfterTheLastPartialBlock) {
    struct Row {
        std::size_t samples;
        std::size_t blocks;             // blocks until complete, the last one included
        std::vector<std::size_t> cuts;  // the pieces it comes in; none: whole
    };
    // The expected count is samples / 960 + 1, rounded down before the addition. 1000 samples take
    // one full block and one with 40 samples. 1920 fill two blocks exactly and still need a third,
    // as the stream completes on a block the signal cannot fill. For the same reason an empty
    // signal takes one block. In the 2500 row the first three pieces end exactly at 960, and the
    // fourth runs on into the third block.
    const std::vector<Row> rows = {
        {0, 1, {}},
        {1920, 3, {}},
        {1000, 2, {}},
        // Pieces that end inside a block and on its edge, an empty one among them: the same.
        {2500, 3, {700, 0, 260, 1500, 40}},
        {1920, 3, {960, 960}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.samples << " in " << row.cuts.size() << " pieces");
        FakeBackend backend{CallThread::caller};
        const std::vector<float> signal = numbered(row.samples);
        ReferencePlayer player = row.cuts.empty() ? ReferencePlayer(backend, AudioBuffer::vector(signal), 48000, 7)
                                                  : ReferencePlayer(backend, cut(signal, row.cuts), 48000, 7);
        EXPECT_TRUE(backend.streams.empty()) << "building opens nothing";
        player.start({});
        auto& stream = *backend.last();
        EXPECT_EQ(stream.output.device, 7);
        EXPECT_EQ(stream.output.sample_rate, 48000.0);
        EXPECT_EQ(stream.output.frames_per_buffer, 960u);
        EXPECT_EQ(stream.output.latency, LatencyHint::low);
        std::vector<float> left;
        std::size_t blocks = 0;
        // The finished event must stay clear until the stream has completed, so it is checked
        // before each block is requested.
        while (!stream.completed) {
            EXPECT_FALSE(player.finished().is_set());
            const auto block = stream.render(960);
            ++blocks;
            // Frames are interleaved stereo, with frame f at 2f and 2f + 1. The mono signal must
            // be identical on both sides, so keeping the left one is enough.
            for (std::size_t f = 0; f < 960; ++f) {
                ASSERT_EQ(block[2 * f], block[2 * f + 1]);
                left.push_back(block[2 * f]);
            }
        }
        EXPECT_EQ(blocks, row.blocks);
        EXPECT_TRUE(player.finished().is_set());
        // Everything rendered is compared, the padding included: 1000 samples fill two blocks, so
        // positions 1000 to 1919 must be zero.
        for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], i < row.samples ? signal[i] : 0.0f) << i;
        player.stop();
        EXPECT_TRUE(stream.closed) << "stop closes a stream that completed by itself";
    }
}

TEST(ReferencePlayer, TwoChannelsPlayTheirMean) {
    FakeBackend backend{CallThread::caller};
    // The matrix is laid out frame by frame: (1, 3) averages to 2 and (-2, 0) to -1.
    ReferencePlayer player(backend, AudioBuffer::matrix({1.0f, 3.0f, -2.0f, 0.0f}, 2), 48000, std::nullopt);
    EXPECT_EQ(samples_of(player), (std::vector<float>{2.0f, -1.0f}));
}

TEST(ReferencePlayer, OtherRatesAreResampledWhenBuilt) {
    FakeBackend backend{CallThread::caller};
    std::vector<float> tone(1600);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
    // The expectation comes from the same resampler, which is what allows an exact comparison
    // instead of a tolerance.
    const AudioBuffer expected = signal::resample_oneshot(AudioView::vector(tone), 16000, 48000);
    const std::vector<float> resampled(expected.samples().begin(), expected.samples().end());
    ASSERT_EQ(resampled.size(), 3u * 1600);
    EXPECT_EQ(samples_of(ReferencePlayer(backend, AudioBuffer::vector(tone), 16000, std::nullopt)), resampled);
    // In pieces, resampled through all of them at once: the bits of the whole, in one piece.
    const ReferencePlayer pieces(backend, cut(tone, {333, 0, 1267}), 16000, std::nullopt);
    EXPECT_EQ(pieces.signal().size(), 1u);
    EXPECT_EQ(samples_of(pieces), resampled);
    const AudioBuffer native_tone = AudioBuffer::vector(tone);
    // The fraction is dropped, so 48000.9 counts as 48000 and no resampling takes place. Comparing
    // data pointers shows that the samples are shared, which equal values alone would not prove.
    ReferencePlayer native(backend, native_tone, 48000.9, std::nullopt);
    ASSERT_EQ(native.signal().size(), 1u);
    EXPECT_EQ(native.signal()[0].data(), native_tone.data()) << "the integer rate 48000 plays the samples it was given";
    const std::vector<AudioBuffer> native_pieces = cut(tone, {600, 1000});
    const ReferencePlayer shared(backend, native_pieces, 48000, std::nullopt);
    ASSERT_EQ(shared.signal().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(shared.signal()[i].same_samples(native_pieces[i])) << "each piece its own samples, shared";
    // A rate of 0 is refused while building, before there is a player to start.
    EXPECT_THROW(ReferencePlayer(backend, native_tone, 0, std::nullopt), signal::InvalidArgument);
    // A column of a wider buffer, strided, is made contiguous.
    const AudioBuffer pair = AudioBuffer::matrix({0.5f, 9.0f, -0.25f, 9.0f}, 2);
    // Column 0 steps over every second value, so a 9 in the result would mean that the stride was
    // ignored.
    EXPECT_EQ(samples_of(ReferencePlayer(backend, pair.column(0), 48000, std::nullopt)),
              (std::vector<float>{0.5f, -0.25f}));
}

TEST(ReferencePlayer, StopAndStartFailures) {
    FakeBackend backend{CallThread::caller};
    const std::vector<float> signal = numbered(5000);
    ReferencePlayer early(backend, AudioBuffer::vector(signal), 48000, std::nullopt);
    early.stop();
    EXPECT_TRUE(early.finished().is_set()) << "stop before start sets finished";
    EXPECT_TRUE(backend.streams.empty());
    // A second stop must be harmless, also for a player that was never started.
    early.stop();

    backend.unstartable_output = true;
    ReferencePlayer failing(backend, AudioBuffer::vector(signal), 48000, std::nullopt);
    std::vector<std::optional<std::string>> told;
    // A failed start does not throw: it reaches the callback, once, with the library's message.
    // The finished event stays clear after it, so whoever waits on that event depends on the stop
    // that follows.
    failing.start([&](const std::optional<std::string>& failure) { told.push_back(failure); });
    EXPECT_EQ(told, std::vector<std::optional<std::string>>{"Unanticipated host error [PaErrorCode -9999]"});
    EXPECT_FALSE(failing.finished().is_set());
    EXPECT_TRUE(backend.last()->closed) << "a stream that opened but did not start is closed";
    failing.stop();
    EXPECT_TRUE(failing.finished().is_set());

    // The three players share this backend, so the flag has to be reset before the next start.
    backend.unstartable_output = false;
    ReferencePlayer interrupted(backend, AudioBuffer::vector(signal), 48000, std::nullopt);
    interrupted.start({});
    // One block takes 960 of the 5000 samples, so the stop comes in the middle of the signal.
    backend.last()->render(960);
    interrupted.stop();
    EXPECT_TRUE(interrupted.finished().is_set());
    EXPECT_TRUE(backend.last()->closed);
}

}  // namespace
}  // namespace tarkel::audio
