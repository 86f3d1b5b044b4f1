// The echo reference's source as its file becomes it, a block at a time: the samples the whole
// file read, mixed and resampled at once gives, its reports and its stop, a file's failure named,
// and what the read holds besides the source. Then what a take makes of the source at its rate.
#include "gui/model/echo_reference.h"

#include "audio/echo_calibration.h"
#include "audio/reference_player.h"
#include "audio/sound_file.h"
#include "audio/tests/constant_flac.h"
#include "foundation/error.h"
#include "foundation/process_memory.h"
#include "foundation/tests/test_support.h"
#include "signal/resampler.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using signal::AudioBuffer;
using tarkel::testing::TempDir;

// A signal's pieces joined into one plain vector.
AudioBuffer joined(const std::vector<AudioBuffer>& pieces) {
    std::vector<float> samples;
    for (const AudioBuffer& piece : pieces)
        samples.insert(samples.end(), piece.samples().begin(), piece.samples().end());
    return AudioBuffer::vector(std::move(samples));
}

// Uniform noise, frame f of channel c, the same on every run.
float noise(std::size_t f, std::size_t c) {
    std::uint32_t x = static_cast<std::uint32_t>(f * 7919u + c * 104729u + 1u);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return 0.5f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
}

fs::path write_noise(const fs::path& path, int channels, int rate, std::size_t frames, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw Error(std::string("cannot write the fixture: ") + sf_strerror(nullptr));
    std::vector<float> block(48000 * static_cast<std::size_t>(channels));
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min<std::size_t>(48000, frames - at);
        for (std::size_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                block[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    noise(at + f, static_cast<std::size_t>(c));
        sf_writef_float(file, block.data(), static_cast<sf_count_t>(n));
        at += n;
    }
    sf_close(file);
    return path;
}

// What the whole file read at once, mixed and resampled at once, gives.
AudioBuffer whole_source(const fs::path& path, int* rate) {
    int file_rate = 0;
    const AudioBuffer read = audio::read_sound_file(path, &file_rate);
    AudioBuffer mono = AudioBuffer::vector(read.frames());
    for (std::size_t f = 0; f < read.frames(); ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < read.channels(); ++c) sum += read(f, c);
        mono(f, 0) = static_cast<float>(sum / static_cast<double>(read.channels()));
    }
    *rate = keeps_echo_rate(file_rate) ? file_rate : 48000;
    return keeps_echo_rate(file_rate) ? mono : signal::resample_oneshot(mono.view(), file_rate, 48000);
}

const foundation::JobControl QUIET{std::stop_token()};

TEST(EchoReference, ReadInBlocksTheSourceIsTheWholeReadsToTheBit) {
    TempDir dir;
    struct Case {
        const char* name;
        int channels, rate;
        std::size_t frames;
        int format;
    };
    // Across several of the read's blocks and a part of one.
    const Case cases[] = {
        {"two channels at 44.1 kHz", 2, 44100, 200001, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"three channels of 16-bit at 32 kHz, kept", 3, 32000, 150000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"mono FLAC at 8 kHz", 1, 8000, 70000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"no frames", 2, 44100, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write_noise(dir / (std::string(c.name) + ".wav"), c.channels, c.rate, c.frames, c.format);
        int rate = 0;
        const AudioBuffer expected = whole_source(path, &rate);
        std::vector<std::int64_t> reports;
        const EchoReferenceSource source = read_echo_reference(
            path, foundation::JobControl(std::stop_token(),
                                         [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                             EXPECT_EQ(stage, ECHO_READ_STAGE);
                                             EXPECT_EQ(total, static_cast<std::int64_t>(c.frames));
                                             reports.push_back(done);
                                         }));
        EXPECT_EQ(source.sample_rate, rate);
        EXPECT_TRUE(source.mono.is_vector());
        ASSERT_EQ(source.mono.frames(), expected.frames());
        EXPECT_TRUE(expected.byte_size() == 0 ||
                    std::memcmp(source.mono.data(), expected.data(), expected.byte_size()) == 0);
        EXPECT_EQ(reports.empty() ? 0 : reports.back(), static_cast<std::int64_t>(c.frames));
        EXPECT_EQ(reports.size(), (c.frames + 65535) / 65536) << "one report a block";
        // The waveform's summary covers the source's whole blocks.
        EXPECT_TRUE(source.summary.covers({source.mono.first_sample(), source.mono.frames(), 1, 1},
                                          static_cast<std::int64_t>(source.mono.frames())));
    }
}

TEST(EchoReference, AFileThatCannotBeReadIsNamedAndAStopEndsTheRead) {
    TempDir dir;
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "not audio at all";
    std::string why;
    try {
        (void)audio::read_sound_file(text);
    } catch (const audio::SoundFileError& error) {
        why = error.what();
    }
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(tarkel::testing::message_of<audio::SoundFileError>([&] { (void)read_echo_reference(text, QUIET); }), why)
        << "named as the whole read names it";

    const fs::path long_one = write_noise(dir / "long.wav", 1, 44100, 300000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::stop_source stop;
    int reports = 0;
    EXPECT_THROW(
        (void)read_echo_reference(long_one, foundation::JobControl(stop.get_token(),
                                                                   [&](std::string_view, std::int64_t, std::int64_t) {
                                                                       if (++reports == 2) stop.request_stop();
                                                                   })),
        Cancelled);
    EXPECT_EQ(reports, 2) << "stopped after the block it was asked in";
}

// The whole read held the file as float32, its mean and the resampled mean: 43 MB a minute of
// two channels at 44.1 kHz. Read in blocks, what the read holds grows with the source alone, 11.5 MB
// a minute. Each read runs in a child with a ballast held throughout, so that neither growth reads
// as 0 (a forked child starts without the file pages its parent has resident); the ballast and
// that start cancel in the difference.
TEST(EchoReference, WhatTheReadHoldsBesidesTheSourceDoesNotGrowWithTheFile) {
    TempDir dir;
    auto grown = [&](int minutes) {
        const std::size_t frames = static_cast<std::size_t>(minutes) * 60 * 44100;
        const fs::path path =
            write_noise(dir / (std::to_string(minutes) + ".wav"), 2, 44100, frames, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const auto growth = tarkel::testing::peak_rss_growth([&] {
            std::vector<char> ballast(std::size_t{256} << 20, 1);
            if (read_echo_reference(path, QUIET).mono.frames() == 0 || ballast.back() != 1) throw Error("no source");
        });
        EXPECT_TRUE(growth) << "the read failed";
        return static_cast<double>(growth.value_or(0));
    };
    const double one = grown(1);
    const double three = grown(3);
    const double more_source = 2.0 * 60 * 48000 * sizeof(float);
    EXPECT_LT(three - one, more_source + 8e6)
        << "one minute: " << one / 1e6 << " MB, three: " << three / 1e6 << " MB (with the ballast)";
}

// A FLAC of constant frames, 2.3 MB decoding to a day of eight channels: its mono source alone
// would take 16.6 GB. Counted, it is refused where what is free (a stand-in of 256 MB) ends,
// before the rest of the day is decoded and before any source is made, so the resident set stays
// small; a stop asked while it counts ends the count.
TEST(EchoReference, ADayOfConstantFramesIsRefusedAsItIsCounted) {
    TempDir dir;
    const fs::path path = tarkel::testing::write_constant_flac(dir / "day.flac", tarkel::testing::DAY_OF_FRAMES, 8);
    const auto refusal = [&path] {
        const foundation::FreeMemoryStandIn tight(std::uint64_t{256} << 20);
        return tarkel::testing::message_of<signal::OutOfMemory>([&] { (void)read_echo_reference(path, QUIET); });
    };
    const std::string line = refusal();
    EXPECT_TRUE(line.starts_with("not enough memory for day.flac: it needs more than ") &&
                line.ends_with(" MB is free"))
        << line;
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&refusal] {
        if (!refusal().starts_with("not enough memory")) throw Error("not refused");
    });
    ASSERT_TRUE(growth) << "refused in the child too";
    EXPECT_LT(*growth, std::uint64_t{64} << 20);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)read_echo_reference(path, foundation::JobControl(stop.get_token())), Cancelled);
}

// ---- what a take plays ----

TEST(TakeEchoReference, EachSignalIsTheWholeConversionsToTheBitAndARateThatAgreesSharesTheSource) {
    struct Case {
        const char* name;
        int source_rate, take_rate;
    };
    const Case cases[] = {
        {"a take at the source's and the speaker's rate", 48000, 48000},
        {"a 48 kHz source in a 16 kHz take", 48000, 16000},
        {"a 16 kHz source in a 48 kHz take", 16000, 48000},
        {"a 32 kHz source in a 32 kHz take, the speaker at 48 kHz", 32000, 32000},
    };
    const auto same_bits = [](const AudioBuffer& got, const AudioBuffer& want) {
        return got.is_vector() && got.frames() == want.frames() &&
               std::memcmp(got.data(), want.data(), want.byte_size()) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Across several of the resampler's pieces and a part of one.
        AudioBuffer source = AudioBuffer::vector(std::size_t{2500000});
        for (std::size_t f = 0; f < source.frames(); ++f) source(f, 0) = noise(f, 0);
        std::int64_t reported = 0;
        const TakeEchoReference take = take_echo_reference(
            source, c.source_rate, c.take_rate,
            foundation::JobControl(std::stop_token(),
                                   [&](std::string_view, std::int64_t done, std::int64_t) { reported = done; }));

        const AudioBuffer reference =
            c.source_rate == c.take_rate ? source : signal::resample_oneshot(source.view(), c.source_rate, c.take_rate);
        const AudioBuffer played = AudioBuffer::vector(audio::playback_signal(reference.samples(), c.take_rate));
        const AudioBuffer speaker =
            c.take_rate == audio::ReferencePlayer::SR
                ? played
                : signal::resample_oneshot(played.view(), c.take_rate, audio::ReferencePlayer::SR);
        EXPECT_TRUE(same_bits(take.reference, reference));
        EXPECT_EQ(take.reference.same_samples(source), c.source_rate == c.take_rate) << "shared, not copied";
        EXPECT_TRUE(same_bits(joined(take.played), played));
        ASSERT_EQ(take.played.size(), 2u);
        EXPECT_TRUE(take.played[1].same_samples(take.reference)) << "the reference played as it is, not copied";
        EXPECT_TRUE(same_bits(joined(take.speaker), speaker));
        const bool at_speaker_rate = c.take_rate == audio::ReferencePlayer::SR;
        ASSERT_EQ(take.speaker.size(), at_speaker_rate ? 2u : 1u);
        EXPECT_EQ(take.speaker.back().same_samples(take.reference), at_speaker_rate)
            << "at the speaker's rate the played pieces themselves";
        EXPECT_TRUE(take.summary.covers({take.reference.first_sample(), take.reference.frames(), 1, 1},
                                        static_cast<std::int64_t>(take.reference.frames())));
        EXPECT_EQ(reported, c.source_rate == c.take_rate ? 0 : static_cast<std::int64_t>(source.frames()));
    }
}

TEST(TakeEchoReference, AStopEndsTheWork) {
    const AudioBuffer source = AudioBuffer::vector(std::size_t{3000000});
    std::stop_source stop;
    int reports = 0;
    EXPECT_THROW((void)take_echo_reference(source, 48000, 16000,
                                           foundation::JobControl(stop.get_token(),
                                                                  [&](std::string_view, std::int64_t, std::int64_t) {
                                                                      if (++reports == 1) stop.request_stop();
                                                                  })),
                 Cancelled);
    EXPECT_EQ(reports, 1) << "stopped after the piece it was asked in";
    stop = std::stop_source();
    stop.request_stop();
    EXPECT_THROW((void)take_echo_reference(source, 48000, 48000, foundation::JobControl(stop.get_token())), Cancelled)
        << "nothing to resample: the next step looks";
}

}  // namespace
}  // namespace tarkel::gui
