#include "transcription/speech_input.h"

#include "foundation/tests/test_support.h"
#include "signal/invalid_argument.h"
#include "signal/resampler.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarkel::transcription {
namespace {

using signal::AudioBuffer;

std::vector<float> ramp(std::size_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return v;
}

std::vector<float> values(const AudioBuffer& buffer) { return {buffer.samples().begin(), buffer.samples().end()}; }

// What one fresh resampler makes of the whole channel: one process() and one flush().
std::vector<float> resampled_once(const std::vector<float>& mono, double rate) {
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
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = (left[i] + right[i]) / 2.0f;
    EXPECT_EQ(values(to_16k(stereo, 16000)), mean);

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
    const std::vector<float> tail = values(to_16k(AudioBuffer::vector(std::vector<float>{}), 48000));
    EXPECT_EQ(tail, resampled_once({}, 48000));
    for (const float sample : tail) EXPECT_EQ(sample, 0.0f) << "an empty buffer yields only the zero tail";
}

TEST(To16k, RefusesBuffersWithoutChannelsAndBadRates) {
    EXPECT_EQ(tarkel::testing::message_of<TranscriptionError>([] { (void)to_16k(AudioBuffer::matrix(7, 0), 16000); }),
              "expected mono or (N, C) audio, got shape (7, 0)");
    EXPECT_EQ(tarkel::testing::message_of<signal::InvalidArgument>(
                  [] { (void)to_16k(AudioBuffer::vector(std::vector<float>(10, 0.0f)), 0); }),
              "bad rates: 0 -> 16000");
}

TEST(JoinSegmentTexts, TrimsEachTextDropsEmptyOnesAndJoinsWithOneSpace) {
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
