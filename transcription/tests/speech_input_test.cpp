/*
 * Holds conversion to mono 16 kHz audio to exact sample values, and checks the joining of segment
 * texts. The expected samples for a resampled channel come from driving a StreamResampler
 * directly, so to_16k must agree with one process() and one flush() bit for bit. The block-wise
 * stream is then compared with to_16k itself, which means its test shows agreement only and leans
 * on the first test for the reference being right. Refused input is checked by exception type and
 * exact message.
 */
#include "transcription/speech_input.h"

#include "foundation/tests/test_support.h"
#include "signal/invalid_argument.h"
#include "signal/resampler.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarkel::transcription {
namespace {

using signal::AudioBuffer;

// The values follow a sine, not a straight line: at scale 1, sample 100 is sin(1), about 0.84. A
// different scale gives a second channel that is distinct from the first.
std::vector<float> ramp(std::size_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return v;
}

// Copying into a vector lets EXPECT_EQ compare length and every sample exactly, with no tolerance.
std::vector<float> values(const AudioBuffer& buffer) { return {buffer.samples().begin(), buffer.samples().end()}; }

// What one fresh resampler makes of the whole channel: one process() and one flush().
std::vector<float> resampled_once(const std::vector<float>& mono, double rate) {
    // The resampler carries state between calls, so each reference needs its own, and flush() has
    // to come after process() to give the samples still held back.
    signal::StreamResampler resampler(rate, WHISPER_SR);
    const AudioBuffer input = AudioBuffer::vector(mono);
    std::vector<float> out = values(resampler.process(input.view()));
    const std::vector<float> tail = values(resampler.flush());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(To16k, OneChannelAtSixteenKilohertzWhateverTheShapeAndRate) {
    const AudioBuffer mono = AudioBuffer::vector(ramp(1000));
    const AudioBuffer same = to_16k(mono, 16000);
    EXPECT_TRUE(same.same_samples(mono)) << "16 kHz mono passes without a copy";
    EXPECT_TRUE(same.is_vector());
    EXPECT_TRUE(to_16k(mono, 16000.7).same_samples(mono)) << "a fractional rate is truncated";

    std::vector<float> interleaved;
    const std::vector<float> left = ramp(500), right = ramp(500, -0.5f);
    for (std::size_t i = 0; i < left.size(); ++i) interleaved.insert(interleaved.end(), {left[i], right[i]});
    const AudioBuffer stereo = AudioBuffer::matrix(interleaved, 2);
    std::vector<float> mean(left.size());
    // The right channel is -0.5 times the left, so the mean is a quarter of the left: 0.8 and -0.4
    // give 0.2. A conversion that took one channel or only summed them would not match.
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = (left[i] + right[i]) / 2.0f;
    EXPECT_EQ(values(to_16k(stereo, 16000)), mean);

    // One column holds the same samples as a plain vector, yet is a matrix by shape; the result
    // must still be a vector.
    const AudioBuffer column = AudioBuffer::matrix(left, 1);
    const AudioBuffer taken = to_16k(column, 16000);
    EXPECT_TRUE(taken.is_vector());
    EXPECT_EQ(values(taken), left);

    for (const double rate : {48000.0, 44100.0, 8000.0}) {
        SCOPED_TRACE(rate);
        const AudioBuffer out = to_16k(mono, rate);
        EXPECT_TRUE(out.is_vector());
        EXPECT_EQ(values(out), resampled_once(values(mono), rate));
    }
    EXPECT_EQ(values(to_16k(stereo, 48000)), resampled_once(mean, 48000)) << "mixed down, then resampled";

    EXPECT_TRUE(values(to_16k(AudioBuffer::vector(std::vector<float>{}), 16000)).empty());
    // An empty buffer is not a shortcut when the rate differs: the flush still runs, so the result
    // equals the resampler's own tail.
    const std::vector<float> tail = values(to_16k(AudioBuffer::vector(std::vector<float>{}), 48000));
    EXPECT_EQ(tail, resampled_once({}, 48000));
    for (const float sample : tail) EXPECT_EQ(sample, 0.0f) << "an empty buffer yields only the zero tail";
}

// A recording cut into blocks anywhere (a block of one frame, of none, a last one short) gives
// to_16k's samples of the whole, bit for bit, for one channel or several, resampled or not, and
// for a recording without a frame.
TEST(SpeechInputStream, BlocksGiveTheSamplesOfTheWholeRecording) {
    struct Case {
        std::size_t frames;
        std::size_t channels;
        double rate;
        std::vector<std::size_t> cuts;  // block lengths, the last repeated to the end
    };
    // In the second case the blocks are 1, 0 and 9999 frames, then 4096 nine times, and the last
    // is cut to the 1136 frames left of 48000.
    const std::vector<Case> cases = {
        {48000, 1, 48000.0, {4800}},
        {48000, 3, 48000.0, {1, 0, 9999, 4096}},
        {44100, 2, 44100.0, {441, 10000}},
        {16000, 4, 16000.0, {3000}},
        {16000, 1, 16000.0, {16000}},
        {0, 2, 48000.0, {}},
        {7, 2, 48000.0, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " x " + std::to_string(c.channels) + " at " + std::to_string(c.rate));
        std::vector<float> interleaved(c.frames * c.channels);
        for (std::size_t i = 0; i < interleaved.size(); ++i)
            interleaved[i] = 0.3f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
        const AudioBuffer whole = AudioBuffer::matrix(interleaved, c.channels);

        SpeechInputStream stream(c.rate);
        std::vector<float> got;
        const auto keep = [&](const AudioBuffer& part) {
            EXPECT_TRUE(part.is_vector());
            got.insert(got.end(), part.samples().begin(), part.samples().end());
        };
        std::size_t at = 0;
        // The loop ends on frames consumed, so the last cut of a case must be above zero or it
        // would never advance. With no frames the body is not entered, and the empty cuts list is
        // never indexed.
        for (std::size_t k = 0; at < c.frames; ++k) {
            const std::size_t n = std::min(c.cuts[std::min(k, c.cuts.size() - 1)], c.frames - at);
            keep(stream.push(whole.view().slice(at, n)));
            at += n;
        }
        // Samples held back come out here, so this follows the last push. For the recording
        // without frames it is the only call on the stream.
        keep(stream.finish());
        EXPECT_EQ(got, values(to_16k(whole, c.rate)));
    }
}

TEST(To16k, RefusesBuffersWithoutChannelsAndBadRates) {
    EXPECT_EQ(tarkel::testing::message_of<TranscriptionError>([] { (void)to_16k(AudioBuffer::matrix(7, 0), 16000); }),
              "expected mono or (N, C) audio, got shape (7, 0)");
    // The buffer has samples, so the rate alone is at fault, and the error arrives as
    // signal::InvalidArgument instead of a TranscriptionError.
    EXPECT_EQ(tarkel::testing::message_of<signal::InvalidArgument>(
                  [] { (void)to_16k(AudioBuffer::vector(std::vector<float>(10, 0.0f)), 0); }),
              "bad rates: 0 -> 16000");
}

TEST(JoinSegmentTexts, TrimsEachTextDropsEmptyOnesAndJoinsWithOneSpace) {
    // Blank texts must vanish before joining, or they would leave doubled spaces. Trimming covers
    // tabs and the no-break space, while spaces inside a text are kept as they are.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{" Hello there.", " How are you?"}, "Hello there. How are you?"},
        {{"", "   ", " word \u00a0", "\t"}, "word"},
        {{}, ""},
        {{" two  spaces inside "}, "two  spaces inside"},
    };
    for (const auto& [texts, joined] : rows) EXPECT_EQ(join_segment_texts(texts), joined) << joined;
}

}  // namespace
}  // namespace tarkel::transcription
