/*
 * Drives AudioPlayer against a fake backend whose streams produce sound only when a test calls
 * render(), so the playhead moves by known whole blocks and samples can be compared exactly. Most
 * tests share a fixture whose backend runs its calls on the caller, which lets them inspect the
 * stream right after load_mono or set_device. One test gives the backend an owner of its own and
 * has to synchronise with it. Expected values come from the source buffer itself, from a separate
 * run of the stream resampler, or from a second player fed an already scaled copy. Rendered blocks
 * are interleaved stereo, so frame f lies at 2 * f and 2 * f + 1.
 */
#include "audio/audio_player.h"

#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"
#include "signal/resampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarkel::audio {
namespace {

using signal::AudioBuffer;
using testing::CapturedConsole;
using testing::FakeBackend;

// Sample i is scale * (i + 1), so no sample is zero and each frame has its own value. One rendered
// sample is therefore enough to tell which frame a block began on, and frame 0 cannot be mistaken
// for silence.
AudioBuffer ramp(std::size_t frames, float scale = 1e-4f) {
    AudioBuffer out = AudioBuffer::vector(frames);
    for (std::size_t i = 0; i < frames; ++i) out.samples()[i] = scale * static_cast<float>(i + 1);
    return out;
}

AudioBuffer sine(std::size_t frames, double rate, double hz) {
    AudioBuffer out = AudioBuffer::vector(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out.samples()[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// The backend is declared before the player because the player is constructed from it; members are
// destroyed in reverse order, so the backend also outlives the player.
class PlayerTest : public ::testing::Test {
protected:
    FakeBackend backend{CallThread::caller};
    AudioPlayer player{backend};

    // Looks up the newest stream at each call, so after a reopen it refers to the new one. It
    // dereferences last() unchecked: a test must have opened a stream through load_mono or
    // set_device first.
    testing::FakeStreamRecord& stream() { return *backend.last(); }
    // Runs blocks of the stream's own size until playback stops; the left channel, then the right.
    std::pair<std::vector<float>, std::vector<float>> play_out(std::size_t max_blocks = 1000) {
        std::vector<float> left;
        std::vector<float> right;
        // The block limit turns a player that never stops into a failed size check instead of an
        // endless loop. The block in which playback stops is kept whole, with its trailing
        // silence.
        for (std::size_t b = 0; b < max_blocks && player.is_playing(); ++b) {
            const auto block = stream().render(stream().output.frames_per_buffer);
            for (std::size_t f = 0; f < block.size() / 2; ++f) {
                left.push_back(block[2 * f]);
                right.push_back(block[2 * f + 1]);
            }
        }
        return {left, right};
    }
};

TEST_F(PlayerTest, A48kMonoBufferPlaysDirectlyOnBothChannels) {
    const AudioBuffer source = ramp(10000);
    player.load_mono(source, 48000);
    ASSERT_EQ(backend.streams.size(), 1u) << "the first buffer opens the stream";
    EXPECT_EQ(stream().output.sample_rate, 48000.0);
    // 4080 frames at 48000 Hz last 85 ms. The later tests expect 8160 at 96000 Hz and 16320 at
    // 192000 Hz, which is the same duration.
    EXPECT_EQ(stream().output.frames_per_buffer, 4080u);
    EXPECT_EQ(stream().output.channels, 2);
    EXPECT_EQ(stream().output.latency, LatencyHint::high);
    EXPECT_FALSE(stream().output.device.has_value());
    EXPECT_TRUE(stream().started);

    EXPECT_EQ(stream().render(4080), std::vector<float>(8160, 0.0f)) << "silence until play";
    player.play();
    const auto [left, right] = play_out();
    // 10000 frames take three blocks: two full ones give 8160 frames, and the third holds the last
    // 1840 followed by 2240 frames of silence.
    ASSERT_EQ(left.size(), 3u * 4080);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float expected = i < 10000 ? source.samples()[i] : 0.0f;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], expected) << i;
    }
    EXPECT_FALSE(player.is_playing());
    // The position stops at the end of the source, frame 10000, and does not count the silence
    // that filled up the last block to frame 12240.
    EXPECT_DOUBLE_EQ(player.position_seconds(), 10000.0 / 48000.0);
    EXPECT_TRUE(stream().running()) << "the stream goes on with silence after the end";
    EXPECT_EQ(stream().render(4080), std::vector<float>(8160, 0.0f));

    player.play();
    EXPECT_EQ(stream().render(4080)[0], source.samples()[0]) << "play from the end restarts at 0";
    // Pausing first makes the toggle below a start and not a stop; the huge seek is clamped to the
    // end, which is where the restart has to begin from.
    player.pause();
    player.seek(1e9);
    EXPECT_TRUE(player.toggle());
    EXPECT_EQ(stream().render(4080)[0], source.samples()[0]) << "so does toggle";
}

// The stream resampler's output is the same however the input is chunked, so the player's blocks
// must reproduce one whole-buffer run of it: process(all) followed by flush(). resample_oneshot is
// that run with the group delay dropped and cut to floor(N * out / in) frames.
TEST_F(PlayerTest, LowerRatesAreResampledInTheCallbackAsTheStreamResamplerDoes) {
    struct Row {
        double rate;
        std::size_t frames;
    };
    // The ratios to 48000 Hz are 3, 1.5 and 160/147. 7001 frames at 32000 Hz would give 10501.5
    // output frames, so that row also covers rounding down, to 10501.
    for (const Row& row : {Row{16000, 9000}, Row{32000, 7001}, Row{44100, 11025}}) {
        SCOPED_TRACE(row.rate);
        FakeBackend local_backend{CallThread::caller};
        AudioPlayer local(local_backend);
        const AudioBuffer source = sine(row.frames, row.rate, 440.0);
        local.load_mono(source, row.rate);
        auto& out_stream = *local_backend.last();
        ASSERT_EQ(out_stream.output.sample_rate, 48000.0) << "the stream never runs below 48000 Hz";
        local.play();
        std::vector<float> left;
        std::vector<float> right;
        while (local.is_playing()) {
            const auto block = out_stream.render(4080);
            for (std::size_t f = 0; f < 4080; ++f) {
                left.push_back(block[2 * f]);
                right.push_back(block[2 * f + 1]);
            }
        }
        EXPECT_DOUBLE_EQ(local.position_seconds(), static_cast<double>(row.frames) / row.rate)
            << "the position counts seconds of the source";

        signal::StreamResampler reference(row.rate, 48000);
        AudioBuffer whole = reference.process(source);
        // flush() has to come after the whole input: it yields the tail the filter still holds,
        // without which the reference would end before the player does.
        whole.append(reference.flush());
        ASSERT_GE(left.size(), whole.frames());
        ASSERT_LT(left.size() - whole.frames(), 4080u) << "playback ends in the block the queue cannot fill";
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float expected = i < whole.frames() ? whole.samples()[i] : 0.0f;
            ASSERT_EQ(left[i], expected) << i;
            ASSERT_EQ(right[i], expected) << i;
        }

        const AudioBuffer oneshot = signal::resample_oneshot(source, row.rate, 48000);
        ASSERT_EQ(oneshot.frames(), static_cast<std::size_t>(std::floor(row.frames * 48000.0 / row.rate)));
        // The player keeps the filter's delay; it is a whole number of output frames under 5 ms.
        std::optional<std::size_t> delay;
        // 240 frames are 5 ms at 48000 Hz. The sine's period is 109.09 frames, not a whole number,
        // so a shift that is wrong by one period still misses by up to about 0.003, far over the
        // 1e-6 tolerance.
        for (std::size_t d = 0; d < 240 && !delay; ++d) {
            bool same = true;
            for (std::size_t i = 0; i < oneshot.frames() && same; ++i)
                same = std::abs(left[d + i] - oneshot.samples()[i]) <= 1e-6f;
            if (same) delay = d;
        }
        EXPECT_TRUE(delay.has_value()) << "no delay lines the player's output up with resample_oneshot";
    }
}

TEST_F(PlayerTest, HigherRatesPlayNativelyOnlyWhereTheDeviceAcceptsThem) {
    backend.output_rates = {48000.0, 96000.0};
    player.load_mono(ramp(100), 96000);
    EXPECT_EQ(stream().output.sample_rate, 96000.0);
    EXPECT_EQ(stream().output.frames_per_buffer, 8160u);
    player.play();
    // Index 2 is the left sample of frame 1. Exact equality with source sample 1 shows that output
    // frames and source frames match one to one.
    EXPECT_EQ(stream().render(8160)[2], ramp(100).samples()[1]) << "no resampler at the device's own rate";

    // The device's rates count when a stream is opened, so the change shows only after set_device
    // reopens. The 96000 Hz source stays loaded and now goes through a 48000 Hz stream.
    backend.output_rates = {48000.0};
    player.set_device(4);
    EXPECT_EQ(stream().output.sample_rate, 48000.0);
    EXPECT_EQ(stream().output.device, 4);
    EXPECT_EQ(player.stream_rate(), 48000);

    backend.output_rates = {192000.0};
    player.load_mono(ramp(100), 192000);
    EXPECT_EQ(stream().output.frames_per_buffer, 16320u);
}

// Whether the device takes a higher rate is asked on the owner just before the open: a device that
// holds the question holds no call of the player, and the source plays at its own rate once it answers.
TEST(PlayerOnOwner, ADeviceThatHoldsTheRateQuestionHoldsNoCallAndPlaysNativelyOnceItAnswers) {
    FakeBackend backend;  // calls on an owner of its own, as in the program
    backend.output_rates = {48000.0, 96000.0};
    // Both flags are atomic because the check runs on the backend's owner while the test thread
    // reads and sets them.
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    backend.on_output_check = [&] {
        holding.store(true);
        (void)tarkel::testing::eventually([&] { return released.load(); }, std::chrono::seconds(30));
    };
    AudioPlayer player(backend);
    player.load_mono(ramp(100), 96000);
    player.play();
    // Without this wait the checks below could run before the owner has reached the question, and
    // would then prove nothing about a device that is holding it.
    ASSERT_TRUE(tarkel::testing::eventually([&] { return holding.load(); }));
    EXPECT_EQ(player.stream_rate(), AudioPlayer::OUTPUT_SR) << "no rate chosen while the device is asked";
    EXPECT_TRUE(player.is_playing());

    released.store(true);
    // The open happens on the owner after the answer, so the stream list is read only once the
    // owner's queue has been drained.
    backend.owner().drain();
    ASSERT_EQ(backend.streams.size(), 1u);
    EXPECT_EQ(backend.last()->output.sample_rate, 96000.0);
    EXPECT_EQ(player.stream_rate(), 96000);
    EXPECT_EQ(backend.last()->render(8160)[2], ramp(100).samples()[1]) << "no resampler at the device's own rate";
}

// A scaled source plays exactly what its scaled copy plays, sample by sample and through the
// resampler, mono and stereo; a source given again at another scale keeps its time.
TEST_F(PlayerTest, AScaledSourcePlaysAsItsScaledCopyWould) {
    // The left column is a sine and the right one a ramp from -0.7 to about 0.2, so swapped or
    // mixed channels cannot go unnoticed.
    AudioBuffer stereo = AudioBuffer::matrix(9000, 2);
    for (std::size_t f = 0; f < 9000; ++f) {
        stereo(f, 0) = 0.3f * std::sin(0.05f * static_cast<float>(f));
        stereo(f, 1) = -0.7f + 1e-4f * static_cast<float>(f);
    }
    struct Row {
        const char* name;
        AudioBuffer source;
        double rate;
        double scale;
    };
    const std::vector<Row> rows = {
        {"mono at the stream rate", sine(9000, 48000, 440.0), 48000, 1.0 / 0.37},
        {"mono resampled", sine(9000, 16000, 440.0), 16000, 0.1},
        {"stereo at the stream rate", stereo, 48000, 3.5},
        {"stereo resampled", stereo, 32000, 0.25},
    };
    // Each run gets a backend and player of its own, so no playhead or resampler state passes from
    // the scaled copy's run to the other. The result stays interleaved.
    const auto played = [](const AudioBuffer& source, double rate, double scale) {
        FakeBackend local_backend{CallThread::caller};
        AudioPlayer local(local_backend);
        local.load_mono(source, rate, scale);
        local.play();
        std::vector<float> out;
        while (local.is_playing()) {
            const auto block = local_backend.last()->render(4080);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AudioBuffer scaled = row.source.copy();
        // The product is formed in double and then narrowed to float. The comparison below is
        // exact, so scaling by a float factor here could differ in the last bit, for instance with
        // 1 / 0.37.
        for (float& sample : scaled.samples()) sample = static_cast<float>(sample * row.scale);
        const std::vector<float> expected = played(scaled, row.rate, 1.0);
        // Guards against two empty outputs comparing equal.
        ASSERT_GT(expected.size(), 8000u);
        EXPECT_TRUE(played(row.source, row.rate, row.scale) == expected);
    }

    player.load_mono(ramp(48000), 48000, 2.0);
    player.seek(0.25);
    player.play();
    EXPECT_EQ(stream().render(4080)[0], 2.0f * ramp(48000).samples()[12000]);
    player.replace_source(ramp(48000), 48000, 0.5);
    // The block before covered frames 12000 to 16079, so this one starts at 16080. The new scale
    // replaces the old one: the factor is 0.5, not 2.0 * 0.5.
    EXPECT_EQ(stream().render(4080)[0], 0.5f * ramp(48000).samples()[12000 + 4080]);
}

TEST_F(PlayerTest, MoreThanTwoColumnsPlayTheFirstTwo) {
    // Column c holds values from c + 1 to just under c + 1.5, so the columns never overlap and a
    // sample reveals its column. 5000 frames are more than one block, so the block compared
    // contains no silence.
    AudioBuffer quad = AudioBuffer::matrix(5000, 4);
    for (std::size_t f = 0; f < 5000; ++f)
        for (std::size_t c = 0; c < 4; ++c) quad(f, c) = static_cast<float>(c + 1) + 1e-4f * static_cast<float>(f);
    player.load_mono(quad, 48000);
    player.play();
    const auto block = stream().render(4080);
    for (std::size_t f = 0; f < 4080; ++f) {
        ASSERT_EQ(block[2 * f], quad(f, 0));
        ASSERT_EQ(block[2 * f + 1], quad(f, 1));
    }
}

TEST_F(PlayerTest, OneColumnOfAWiderRecordingPlaysAsMono) {
    AudioBuffer quad = AudioBuffer::matrix(5000, 4);
    for (std::size_t f = 0; f < 5000; ++f)
        for (std::size_t c = 0; c < 4; ++c) quad(f, c) = static_cast<float>(c + 1) + 1e-4f * static_cast<float>(f);
    player.load_mono(quad.column(2), 48000);  // strided: its samples lie four apart
    player.play();
    const auto block = stream().render(4080);
    for (std::size_t f = 0; f < 4080; ++f) {
        // Reading the column without its stride would already fail at frame 1, where the
        // neighbouring value is 4.0 from column 3 and not 3.0001.
        ASSERT_EQ(block[2 * f], quad(f, 2));
        ASSERT_EQ(block[2 * f + 1], quad(f, 2));
    }
}

TEST_F(PlayerTest, SeekClampsAndKeepsPlaying) {
    player.load_mono(ramp(48000), 48000);
    player.play();
    player.seek(0.5);
    EXPECT_DOUBLE_EQ(player.position_seconds(), 0.5);
    EXPECT_EQ(stream().render(4080)[0], ramp(48000).samples()[24000]);
    EXPECT_TRUE(player.is_playing());
    player.seek(-3.0);
    EXPECT_EQ(player.position_seconds(), 0.0);
    // The buffer lasts exactly one second, so 5.0 is clamped to 1.0. Seeking to the end does not
    // itself stop playback; the next rendered block finds nothing left and does.
    player.seek(5.0);
    EXPECT_DOUBLE_EQ(player.position_seconds(), 1.0);
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(stream().render(4080), std::vector<float>(8160, 0.0f));
    EXPECT_FALSE(player.is_playing()) << "a playing player stops at the next block";
    // NaN compares false with both ends of the range, so it needs a defined result of its own: the
    // start.
    player.seek(std::nan(""));
    EXPECT_EQ(player.position_seconds(), 0.0);
}

TEST_F(PlayerTest, ReplaceSourceKeepsThePlayheadTime) {
    player.load_mono(ramp(96000), 48000);
    player.seek(1.5);
    // 1.5 s is frame 72000 of the old buffer but frame 24000 of the new one. Carrying over the
    // frame number instead of the time would land beyond the new buffer's 48000 frames.
    player.replace_source(ramp(48000, 2e-4f), 16000);
    EXPECT_DOUBLE_EQ(player.position_seconds(), 1.5);  // frame 24000 of the 16000 Hz buffer
    EXPECT_FALSE(player.is_playing()) << "the playing state is unchanged";
    player.replace_source(ramp(1000), 16000);
    EXPECT_DOUBLE_EQ(player.position_seconds(), 1000.0 / 16000.0) << "clamped to the shorter buffer's end";

    player.load_mono(ramp(48000), 48000);
    player.seek(0.5);
    player.play();
    player.load_mono(ramp(48000, 3e-4f), 48000);
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(player.position_seconds(), 0.0);
    EXPECT_EQ(stream().render(4080)[0], 3e-4f) << "load_mono while playing plays the new buffer from frame 0";
}

TEST_F(PlayerTest, DeviceChangesAndCloseAlwaysReopenOrKeepState) {
    player.set_device(std::nullopt);
    ASSERT_EQ(backend.streams.size(), 1u) << "set_device with no buffer opens a 48000 Hz stream";
    EXPECT_EQ(stream().output.sample_rate, 48000.0);
    EXPECT_EQ(stream().render(4080), std::vector<float>(8160, 0.0f));
    player.set_device(std::nullopt);
    EXPECT_EQ(backend.streams.size(), 2u) << "the same device still reopens";
    EXPECT_TRUE(backend.streams[0]->closed);
    EXPECT_FALSE(player.toggle()) << "nothing to toggle without a buffer";
    player.play();
    EXPECT_FALSE(player.is_playing());

    player.load_mono(ramp(20000), 48000);
    player.play();
    // Moves the playhead to frame 4080, a place that the resume check at the end can tell from a
    // restart.
    stream().render(4080);
    player.close();
    EXPECT_TRUE(stream().closed);
    player.close();
    // Still two streams: load_mono used the 48000 Hz stream that was already open, and the second
    // close had nothing to do.
    EXPECT_EQ(backend.streams.size(), 2u);
    EXPECT_TRUE(player.is_playing()) << "close keeps the playing state";
    player.set_device(2);
    EXPECT_EQ(stream().render(4080)[0], ramp(20000).samples()[4080]) << "playback resumes where it was";
}

TEST_F(PlayerTest, AnEmptyBufferEndsPlaybackInItsFirstBlock) {
    player.load_mono(AudioBuffer::vector(0), 48000);
    player.play();
    // play() accepts an empty buffer as a source, unlike the case of no buffer at all, where the
    // player stays stopped.
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(stream().render(4080), std::vector<float>(8160, 0.0f));
    EXPECT_FALSE(player.is_playing());
}

TEST_F(PlayerTest, AFailedOpenIsReportedAndThePlayerStaysUsable) {
    // The capture has to exist before load_mono, since the message is printed during that call.
    CapturedConsole out(CapturedConsole::Which::out);
    backend.unstartable_output = true;
    player.load_mono(ramp(100), 48000);
    EXPECT_EQ(out.text(), "[AudioPlayer] Failed to open stream: Unanticipated host error [PaErrorCode -9999]\n");
    EXPECT_TRUE(stream().closed) << "a stream that opened but did not start is closed";
    EXPECT_TRUE(player.has_source());
    player.play();
    EXPECT_TRUE(player.is_playing());
    backend.unstartable_output = false;
    // Reopening is enough to recover: the source and the playing state outlived the failure, and
    // as no block was rendered meanwhile, sound begins at frame 0.
    player.set_device(std::nullopt);
    EXPECT_EQ(stream().render(4080)[0], ramp(100).samples()[0]);
}

TEST_F(PlayerTest, ABadRateIsRefusedAndChangesNothing) {
    player.load_mono(ramp(100), 48000);
    // Puts the playhead on frame 48, so that a refused load which still reset the position to 0
    // would be caught.
    player.seek(0.001);
    for (double rate : {0.0, -16000.0, std::nan("")}) {
        SCOPED_TRACE(rate);
        EXPECT_THROW(player.load_mono(ramp(10), rate), signal::InvalidArgument);
        EXPECT_DOUBLE_EQ(player.position_seconds(), 48.0 / 48000.0);
    }
    // The refused loads opened no further stream; the one counted here belongs to the first, valid
    // load.
    EXPECT_EQ(backend.streams.size(), 1u);
}

}  // namespace
}  // namespace tarkel::audio
