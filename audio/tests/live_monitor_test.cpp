/*
 * Checks LiveMonitor's ring buffer and stream handling frame by frame on a fake backend. A test
 * activates the monitor, feeds it frames whose values tell their position, and pulls output by
 * rendering the newest fake stream itself, so playback advances only when asked and fill() and
 * head() can be compared exactly. Two numbers recur: a feed into an empty ring is preceded by a
 * cushion of 2400 frames (50 ms at 48 kHz), and the ring holds at most 96000 frames (2 s). Most
 * tests therefore play 2400 frames before they look at the audio they fed.
 */
#include "audio/live_monitor.h"

#include "audio/tests/fake_backend.h"
#include "signal/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarkel::audio {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using testing::CapturedConsole;
using testing::FakeBackend;

// Frames x 2 where frame i holds (i + 1, -(i + 1)) * scale: every frame says where it came from.
AudioBuffer numbered(std::size_t frames, float scale = 1.0f) {
    // Right is the negative of left, so swapped or merged channels show as well. Floats hold whole
    // numbers up to 2^24 exactly, far above the largest count used here.
    AudioBuffer out = AudioBuffer::matrix(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        out(i, 0) = scale * static_cast<float>(i + 1);
        out(i, 1) = -scale * static_cast<float>(i + 1);
    }
    return out;
}

// The backend is declared before the monitor that refers to it, so it is destroyed after it.
class MonitorTest : public ::testing::Test {
protected:
    FakeBackend backend{CallThread::caller};
    CapturedConsole err;
    LiveMonitor monitor{backend};

    // The newest stream: once a device change has reopened playback, this is the replacement.
    testing::FakeStreamRecord& stream() { return *backend.last(); }
    // Returns interleaved stereo, two floats a frame: frame f is at 2 * f and 2 * f + 1.
    std::vector<float> play(std::size_t frames) { return stream().render(frames); }
};

TEST_F(MonitorTest, ANewMonitorIsInactiveAndIgnoresFeeds) {
    EXPECT_FALSE(monitor.is_active());
    monitor.feed(numbered(480));
    EXPECT_EQ(monitor.fill(), 0u);
    EXPECT_TRUE(backend.streams.empty());
    monitor.set_active(false);
    EXPECT_TRUE(backend.streams.empty());
}

TEST_F(MonitorTest, ActivationOpensALowLatencyStreamAndTheFirstFeedGetsACushion) {
    monitor.set_active(true);
    ASSERT_EQ(backend.streams.size(), 1u);
    EXPECT_EQ(stream().output.sample_rate, 48000.0);
    EXPECT_EQ(stream().output.frames_per_buffer, 480u);
    EXPECT_EQ(stream().output.latency, LatencyHint::low);
    EXPECT_EQ(play(480), std::vector<float>(960, 0.0f)) << "zeros before any feed";

    monitor.feed(numbered(480));
    // 2400 frames of cushion and the 480 fed; the cushion lasts five blocks of 480.
    EXPECT_EQ(monitor.fill(), 2880u);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(play(480), std::vector<float>(960, 0.0f)) << "the 50 ms cushion plays first";
    const auto audio = play(480);
    EXPECT_EQ(audio[0], 1.0f);
    // Index 959 is the right channel of frame 479, the last one fed.
    EXPECT_EQ(audio[959], -480.0f);

    // The ring was played empty, so this feed brings a new cushion: 2400 + 10 = 2410.
    monitor.feed(numbered(10));
    monitor.set_active(true);
    EXPECT_EQ(backend.streams.size(), 1u) << "an active monitor is not reopened";
    EXPECT_EQ(monitor.fill(), 2410u) << "nor cleared";
}

TEST_F(MonitorTest, AnUnderrunHoldsTheLastFrameAndTheNextCushionContinuesIt) {
    monitor.set_volume(0.5);
    monitor.set_active(true);
    AudioBuffer level = AudioBuffer::matrix(10, 2);
    for (std::size_t f = 0; f < 10; ++f) {
        level(f, 0) = 0.4f;
        level(f, 1) = -0.2f;
    }
    monitor.feed(level);
    // Plays the cushion only. The next block then holds the 10 fed frames and 470 held ones, all
    // at 0.4 x 0.5 = 0.2 on the left, with no seam between them.
    play(2400);
    const auto block = play(480);
    for (std::size_t f = 0; f < 480; ++f) {
        ASSERT_FLOAT_EQ(block[2 * f], 0.2f) << f;
        ASSERT_FLOAT_EQ(block[2 * f + 1], -0.1f) << f;
    }
    // The held frame is kept as it was played, gain included: at volume 1 it remains 0.2 and does
    // not jump to 0.4.
    monitor.set_volume(1.0);
    const auto later = play(480);
    EXPECT_FLOAT_EQ(later[0], 0.2f) << "the held value is not scaled again by a later volume change";
    monitor.set_volume(0.5);
    monitor.feed(numbered(1));
    // The cushion carries on the held 0.2 and does not come out at 0.1, as it would if the gain of
    // 0.5 were applied to it a second time.
    const auto cushion = play(2400);
    for (std::size_t f = 0; f < 2400; ++f) {
        ASSERT_FLOAT_EQ(cushion[2 * f], 0.2f) << f;
        ASSERT_FLOAT_EQ(cushion[2 * f + 1], -0.1f) << f;
    }

    monitor.set_volume(0.0);
    play(480);  // drains the fed frame; the held frame is now (0, -0)
    monitor.feed(numbered(1));
    // Negative zero compares equal to zero, so the sign left by the right channel does not matter
    // here.
    EXPECT_EQ(play(2400), std::vector<float>(4800, 0.0f)) << "at gain 0 the cushion is zeros";
}

TEST_F(MonitorTest, AnOverrunDropsTheOldestFrames) {
    monitor.set_active(true);
    monitor.feed(numbered(92600));  // 2400 cushion + 92600 = 95000
    ASSERT_EQ(monitor.fill(), 95000u);
    // 95000 + 2000 is 1000 more than the ring holds, so the read position moves on by 1000 frames.
    monitor.feed(numbered(2000, 1e-3f));
    EXPECT_EQ(monitor.fill(), 96000u);
    EXPECT_EQ(monitor.head(), 1000u);
    const auto first = play(1);
    EXPECT_EQ(first[0], 0.0f) << "cushion frame 1000 is the oldest left";

    monitor.set_active(false);
    monitor.set_active(true);
    // A single feed larger than the ring: 2400 + 100000 = 102400, of which the oldest 6400 go,
    // that is the cushion and 4000 fed frames.
    monitor.feed(numbered(100000));
    EXPECT_EQ(monitor.fill(), 96000u);
    EXPECT_EQ(play(1)[0], 4001.0f) << "the cushion and the first 4000 frames are lost";
}

TEST_F(MonitorTest, TheRingWrapsAroundOnWriteAndRead) {
    monitor.set_active(true);
    monitor.feed(numbered(93400));  // fill 95800
    // Leaves 800 frames, so the next feed finds the ring not empty and gets no cushion.
    play(95000);
    monitor.feed(numbered(480, -1.0f));  // written at 95800: 200 frames at the end, 280 at the start
    play(800);
    ASSERT_EQ(monitor.head(), 95800u);
    ASSERT_EQ(monitor.fill(), 480u);
    // This read crosses the end as the write did: 200 frames up to 96000, then 280 from the start,
    // where the read position ends.
    const auto block = play(480);
    for (std::size_t f = 0; f < 480; ++f) ASSERT_EQ(block[2 * f], -static_cast<float>(f + 1)) << f;
    EXPECT_EQ(monitor.head(), 280u);
}

TEST_F(MonitorTest, FeedShapes) {
    monitor.set_active(true);
    std::vector<float> mono = {0.1f, 0.2f};
    monitor.feed(AudioView::vector(mono));
    // The same two samples as a one-column matrix; mono goes to both channels in either shape.
    monitor.feed(AudioView::matrix(mono.data(), 2, 1));
    std::vector<float> six(3 * 6);
    for (std::size_t i = 0; i < six.size(); ++i) six[i] = static_cast<float>(i);
    // Of six columns the first two are kept. Row r starts at 6 * r, which gives the pairs 0 1, 6 7
    // and 12 13.
    monitor.feed(AudioView::matrix(six.data(), 3, 6));
    const std::size_t before = monitor.fill();
    monitor.feed(AudioView::vector({}));
    monitor.feed(AudioView::matrix(six.data(), 3, 0));
    EXPECT_EQ(monitor.fill(), before) << "empty and column-less feeds are ignored";
    play(2400);
    // 2 + 2 + 3 frames, one group for each accepted feed.
    const auto out = play(7);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f, 0, 1, 6, 7, 12, 13}));
}

TEST_F(MonitorTest, VolumeIsNeverNegative) {
    monitor.set_active(true);
    struct Row {
        double gain;
        float expected;
    };
    // Negative and NaN gains count as 0, while gains above 1 are not capped: 0.3 at gain 4 plays
    // as 1.2.
    for (const Row& row : {Row{-3.0, 0.0f}, Row{std::nan(""), 0.0f}, Row{4.0, 4.0f}, Row{1.0, 1.0f}}) {
        SCOPED_TRACE(row.gain);
        // Empties the ring and forgets the last row's held frame, so each row starts with a silent
        // cushion and its one frame follows at 2400.
        monitor.clear();
        monitor.set_volume(row.gain);
        monitor.feed(numbered(1, 0.3f));
        play(2400);
        EXPECT_EQ(play(1)[0], 0.3f * row.expected);
    }
}

TEST_F(MonitorTest, OtherFeedRatesAreConvertedTo48k) {
    monitor.set_active(true);
    monitor.set_feed_rate(16000);
    monitor.feed(numbered(100));
    EXPECT_EQ(monitor.fill(), 2400u + 300u) << "16000 -> 48000 gives 3 frames per frame fed";
    monitor.feed(numbered(50));
    EXPECT_EQ(monitor.fill(), 2400u + 450u);
    // The fraction is cut off, so this is still 16000 and not a new rate.
    monitor.set_feed_rate(16000.7);
    monitor.feed(numbered(50));
    EXPECT_EQ(monitor.fill(), 2400u + 600u) << "the same rate keeps the converter";

    monitor.clear();
    monitor.set_feed_rate(32000);
    // 1001 frames would make 1501.5 and 999 would make 1498.5. Only a converter that carries its
    // position from one feed to the next gives 3000 in all, so the total is what is checked.
    monitor.feed(numbered(1001));
    monitor.feed(numbered(999));
    EXPECT_EQ(monitor.fill(), 2400u + 3000u) << "3 frames for every 2 fed, in total";

    monitor.clear();
    monitor.set_feed_rate(48000);
    monitor.feed(numbered(7));
    EXPECT_EQ(monitor.fill(), 2407u);

    EXPECT_THROW(monitor.set_feed_rate(0), signal::InvalidArgument);
    // The rate is still 48000 after the refusal: 7 frames in, 7 more in the ring.
    monitor.feed(numbered(7));
    EXPECT_EQ(monitor.fill(), 2414u) << "a refused rate changes nothing";

    // The converted audio is the converter's: compare with an independent stream of the same filter.
    monitor.clear();
    // The change from 48000 starts a new converter, with no history from the feeds above, just
    // like the reference below; that is why the samples can be compared exactly.
    monitor.set_feed_rate(16000);
    AudioBuffer wave = AudioBuffer::matrix(400, 2);
    for (std::size_t f = 0; f < 400; ++f)
        wave(f, 0) = wave(f, 1) = static_cast<float>(std::sin(0.05 * static_cast<double>(f)));
    monitor.feed(wave);
    signal::StreamResampler reference(16000, 48000);
    const AudioBuffer expected = reference.process(wave);
    play(2400);
    const auto out = play(expected.frames());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected.samples()[i]) << i;
}

TEST_F(MonitorTest, DeviceChangesReopenOnlyWhileActive) {
    monitor.set_device(std::nullopt);
    // While inactive the choice is only remembered; the activation below opens the stream on
    // device 3.
    monitor.set_device(3);
    EXPECT_TRUE(backend.streams.empty());
    monitor.set_active(true);
    EXPECT_EQ(stream().output.device, 3);
    monitor.feed(numbered(10));
    monitor.set_device(3);
    EXPECT_EQ(backend.streams.size(), 1u);
    monitor.set_device(5);
    ASSERT_EQ(backend.streams.size(), 2u);
    EXPECT_TRUE(backend.streams[0]->closed);
    EXPECT_EQ(stream().output.device, 5);
    // The cushion was not yet played when the device changed, so it comes first on the new stream
    // too.
    play(2400);
    EXPECT_EQ(play(1)[0], 1.0f) << "the buffered audio goes on on the new device";
}

TEST_F(MonitorTest, AFailedOpenIsReportedAndRetriedOnTheNextActivation) {
    backend.refuse_output = true;
    monitor.set_active(true);
    EXPECT_EQ(err.text(),
              "[LiveMonitor] Failed to open stream: Error opening OutputStream: Device unavailable "
              "[PaErrorCode -9985]\n");
    EXPECT_TRUE(monitor.is_active());
    monitor.feed(numbered(10));
    EXPECT_EQ(monitor.fill(), 2410u) << "producers keep feeding";
    backend.refuse_output = false;
    // The monitor counts as active despite the failure, so it is switched off first to make the
    // next call a real activation.
    monitor.set_active(false);
    monitor.set_active(true);
    // The refused open left no record, so the one stream here is the retry's.
    ASSERT_EQ(backend.streams.size(), 1u);
    EXPECT_TRUE(stream().running());
}

TEST_F(MonitorTest, ClearAndClose) {
    monitor.set_active(true);
    monitor.feed(numbered(3000));
    // Plays into the audio, so the last frame played is not silent and would be heard again if
    // clear() kept it.
    play(2400 + 480);
    monitor.clear();
    EXPECT_EQ(monitor.fill(), 0u);
    EXPECT_EQ(play(480), std::vector<float>(960, 0.0f)) << "the held frame is forgotten";
    monitor.feed(numbered(10));
    EXPECT_EQ(play(2400), std::vector<float>(4800, 0.0f)) << "a cushion of zeros";

    monitor.feed(numbered(100));
    // Taken before the close, so the check below is on the stream that was open then.
    auto* open_stream = &stream();
    monitor.close();
    EXPECT_FALSE(monitor.is_active());
    EXPECT_TRUE(open_stream->closed);
    EXPECT_GT(monitor.fill(), 0u) << "close keeps the buffered frames";
    monitor.set_active(true);
    // The cleared frames are the 10 left from the feed before and the 100 fed just before the
    // close.
    EXPECT_EQ(monitor.fill(), 0u) << "the next activation clears them";
}

}  // namespace
}  // namespace tarkel::audio
