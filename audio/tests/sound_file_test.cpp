#include "audio/sound_file.h"

#include "audio/mapped_sound_file.h"
#include "audio/tests/hostile_waves.h"
#include "audio/tests/length_fixtures.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace tarkel::audio {
namespace {

class SoundFile : public ::testing::Test {
protected:
    tarkel::testing::TempDir folder_;
    std::filesystem::path dir_ = folder_.path();
};

signal::AudioBuffer noise(std::size_t frames, std::size_t channels) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    std::vector<float> samples(frames * channels);
    for (auto& s : samples) s = dist(rng);
    samples[3] = 1e-40f;  // a subnormal survives the round trip
    return signal::AudioBuffer::matrix(std::move(samples), channels);
}

// `path` opened by libsndfile itself for writing `channels` channels at `rate` in `format`; null
// when the library refuses (sf_strerror(nullptr) says why).
SNDFILE* library_writer(const std::filesystem::path& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

TEST_F(SoundFile, FloatWavRoundTripsBitForBitAndIsReproducible) {
    auto audio = noise(1000, 3);
    auto path = dir_ / "out.wav";
    write_float_sound_file(path, audio.view(), 48000);
    std::string first = foundation::read_file(path);
    write_float_sound_file(path, audio.view(), 48000);
    EXPECT_EQ(foundation::read_file(path), first) << "the same samples must give the same bytes";
    EXPECT_EQ(first.find("PEAK"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1)
        << "only the output itself is left";

    // The fmt chunk, read by hand: IEEE float (tag 3), 3 channels, 48 kHz, 32 bits.
    ASSERT_EQ(first.compare(0, 4, "RIFF"), 0);
    auto fmt = first.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(first[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(first[at + 1])) << 8;
    };
    EXPECT_TRUE(u16(fmt + 8) == 3 || u16(fmt + 8) == 0xfffe);
    EXPECT_EQ(u16(fmt + 10), 3u);
    EXPECT_EQ(u16(fmt + 12) | u16(fmt + 14) << 16, 48000u);
    EXPECT_EQ(u16(fmt + 22), 32u);

    int rate = 0;
    auto back = read_sound_file(path, &rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(back.frames(), 1000u);
    ASSERT_EQ(back.channels(), 3u);
    EXPECT_EQ(std::memcmp(back.data(), audio.data(), 3000 * sizeof(float)), 0);
    auto info = sound_file_info(path);
    EXPECT_EQ(info.frames, 1000);
    EXPECT_EQ(info.channels, 3);
}

// Written block by block, in any cut, a file is the bytes of the whole-file writer; until it is
// committed the file already at the path stays as it was, and a writer given up leaves nothing.
TEST_F(SoundFile, TheBlockWriterWritesTheWholeFileWritersBytesAndReplacesOnlyOnCommit) {
    for (const char* name : {"out.wav", "out.w64", "out.caf"}) {
        SCOPED_TRACE(name);
        const auto audio = noise(5000, 3);
        const auto whole = dir_ / (std::string("whole_") + name);
        write_float_sound_file(whole, audio.view(), 32000);
        const auto path = dir_ / name;
        foundation::write_file_atomically(path, "the old file");
        for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{5000}, {1, 999, 0, 4000}, {2500, 2500}}) {
            {
                FloatSoundFileWriter writer(path, 3, 32000);
                std::size_t at = 0;
                for (std::size_t n : cuts) {
                    writer.write(audio.view().slice(at, n));
                    at += n;
                }
                EXPECT_EQ(foundation::read_file(path), "the old file") << "replaced before the commit";
            }
            EXPECT_EQ(foundation::read_file(path), "the old file") << "a writer given up keeps the old file";
        }
        {
            FloatSoundFileWriter writer(path, 3, 32000);
            writer.write(audio.view().slice(0, 1234));
            writer.write(audio.view().slice(1234, 5000 - 1234));
            writer.commit();
        }
        EXPECT_EQ(foundation::read_file(path), foundation::read_file(whole));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 6)
        << "no sibling is left";
    EXPECT_THROW(FloatSoundFileWriter(dir_ / "out.flac", 1, 16000), SoundFileError);
    EXPECT_THROW(FloatSoundFileWriter(dir_ / "out.wav", 1, 0), SoundFileError);
}

// From a buffer's own samples, a block at a time with a report after each: the whole-file writer's
// bytes, also for a strided column; a stop between blocks leaves neither a file nor a sibling, and
// the file already at the path as it was.
TEST_F(SoundFile, TheBufferWriterWritesTheWholeFileWritersBytesAndAStopLeavesNothing) {
    // Two channels over three of its 8 MiB blocks, and one column of three, strided, over two.
    const auto audio = noise(2'500'000, 2);
    const auto wide = noise(2'500'000, 3);
    struct Case {
        const char* name;
        signal::AudioBuffer samples;
    };
    for (const Case& c : {Case{"two channels", audio}, Case{"a strided column", wide.column(1)}}) {
        SCOPED_TRACE(c.name);
        const auto whole = dir_ / "whole.wav";
        write_float_sound_file(whole, c.samples.copy().view(), 48000);
        std::vector<std::int64_t> reports;
        const auto out = dir_ / "blocks.wav";
        write_float_sound_file(out, c.samples, 48000,
                               foundation::JobControl(std::stop_token(), [&](std::string_view stage, std::int64_t done,
                                                                             std::int64_t total) {
                                   EXPECT_EQ(stage, WRITE_STAGE);
                                   EXPECT_EQ(total, static_cast<std::int64_t>(c.samples.frames()));
                                   reports.push_back(done);
                               }));
        EXPECT_TRUE(foundation::read_file(out) == foundation::read_file(whole));
        EXPECT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.back(), static_cast<std::int64_t>(c.samples.frames()));
        std::filesystem::remove(out);
        std::filesystem::remove(whole);
    }

    const auto kept = dir_ / "kept.wav";
    foundation::write_file_atomically(kept, "the old file");
    const auto fresh = dir_ / "fresh.wav";
    for (const auto& path : {kept, fresh}) {
        std::stop_source stop;
        int reports = 0;
        EXPECT_THROW(write_float_sound_file(path, audio, 48000,
                                            foundation::JobControl(stop.get_token(),
                                                                   [&](std::string_view, std::int64_t, std::int64_t) {
                                                                       if (++reports == 1) stop.request_stop();
                                                                   })),
                     Cancelled);
        EXPECT_EQ(reports, 1) << "stopped after its first block";
    }
    EXPECT_EQ(foundation::read_file(kept), "the old file");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1)
        << "no sibling is left";
}

TEST_F(SoundFile, Pcm16WavHasLibsndfilesScalingAndReadsBackInDoublePrecision) {
    // 0.5 is 16384 exactly; 0.7 becomes lrint(0.7 * 32767) = 22937 and reads as 22937 / 32768.
    const std::vector<float> samples{0.5f, -0.25f, 0.7f, 0.0f};
    const auto path = dir_ / "engine-in.tmp";  // the extension does not choose the container
    write_pcm16_wav(path, signal::AudioView::vector(samples), 48000);
    const std::string bytes = foundation::read_file(path);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes.size(), 44u + 2 * samples.size()) << "a 16-bit mono data chunk and nothing else";

    SoundFileReader reader(path);
    EXPECT_EQ(reader.info().sample_rate, 48000);
    std::vector<double> back(6, 9.0);
    EXPECT_EQ(reader.read(back), 4);
    EXPECT_EQ(back[0], 0.5);
    EXPECT_EQ(back[1], -0.25);
    EXPECT_EQ(back[2], 22937.0 / 32768.0);
    EXPECT_EQ(back[3], 0.0);
}

TEST_F(SoundFile, Pcm16WritersClipPastFullScaleAndTheExtensionChoosesTheContainer) {
    // libsndfile wraps unclipped: 1.5 would come back as -16386.
    const std::vector<float> samples{1.5f, -1.5f, 0.5f};
    struct Row {
        const char* name;
        const char* magic;
    };
    for (const Row& row : {Row{"out.wav", "RIFF"}, Row{"out.flac", "fLaC"}}) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        write_pcm16_sound_file(path, signal::AudioView::vector(samples), 48000);
        EXPECT_EQ(foundation::read_file(path).compare(0, 4, row.magic), 0);
        SoundFileReader reader(path);
        std::vector<double> back(3);
        ASSERT_EQ(reader.read(back), 3);
        EXPECT_EQ(back[0] * 32768.0, 32767.0);
        EXPECT_EQ(back[1] * 32768.0, -32768.0);
        EXPECT_EQ(back[2], 0.5);
    }
    write_pcm16_wav(dir_ / "plain.tmp", signal::AudioView::vector(samples), 48000);
    SoundFileReader plain(dir_ / "plain.tmp");
    std::vector<double> back(3);
    ASSERT_EQ(plain.read(back), 3);
    EXPECT_EQ(back[0] * 32768.0, 32767.0);

    try {
        write_pcm16_sound_file(dir_ / "out.xyz", signal::AudioView::vector(samples), 48000);
        ADD_FAILURE() << "an unknown extension was written";
    } catch (const SoundFileError& error) {
        EXPECT_EQ(std::string(error.what())
                      .rfind("could not write " + (dir_ / "out.xyz").string() +
                                 ": libsndfile knows no audio container for the extension '.xyz'; "
                                 "16-bit PCM files can be ",
                             0),
                  0u)
            << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.xyz"));
}

TEST_F(SoundFile, APlainVectorIsWrittenAsOneChannel) {
    auto mono = signal::AudioBuffer::vector(std::vector<float>{0.25f, -0.5f, 0.125f});
    write_float_sound_file(dir_ / "mono.wav", mono.view(), 16000);
    auto back = read_sound_file(dir_ / "mono.wav");
    EXPECT_EQ(back.channels(), 1u);
    EXPECT_EQ(back.frames(), 3u);
    EXPECT_EQ(back.data()[1], -0.5f);
}

TEST_F(SoundFile, ReadsFlac) {
    // A 16-bit FLAC written here with libsndfile itself: the reader must scale it to [-1, 1).
    auto path = dir_ / "in.flac";
    SNDFILE* file = library_writer(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 2);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const short pcm[] = {16384, -32768, 0, 8192};
    sf_writef_short(file, pcm, 2);
    sf_close(file);
    int rate = 0;
    auto back = read_sound_file(path, &rate);
    EXPECT_EQ(rate, 32000);
    ASSERT_EQ(back.frames(), 2u);
    EXPECT_FLOAT_EQ(back.data()[0], 0.5f);
    EXPECT_FLOAT_EQ(back.data()[1], -1.0f);
    EXPECT_FLOAT_EQ(back.data()[3], 0.25f);
}

TEST_F(SoundFile, TheReaderReadsBlockByBlockUntilTheDataEnds) {
    // 10 frames of 16-bit stereo, the file cut after 7 while its data chunk still claims 10.
    auto path = dir_ / "cut.wav";
    SNDFILE* file = library_writer(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<short> pcm(20);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(1024 * i);
    sf_writef_short(file, pcm.data(), 10);
    sf_close(file);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3 * 2 * 2);

    SoundFileReader reader(path);
    EXPECT_EQ(reader.info().channels, 2);
    EXPECT_EQ(reader.info().sample_rate, 8000);
    std::vector<float> block(8);
    std::vector<float> read;
    for (std::int64_t expected : {4, 3, 0}) {
        ASSERT_EQ(reader.read(block), expected);
        read.insert(read.end(), block.begin(), block.begin() + 2 * expected);
    }
    ASSERT_EQ(read.size(), 14u);
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], static_cast<float>(pcm[i]) / 32768.0f);
    EXPECT_THROW((void)reader.read(std::span<float>(block).first(3)), InternalError) << "no whole frame";
    reader.close();
    EXPECT_THROW((void)reader.read(block), InternalError);
}

// The reader takes float and 16-bit WAV, WAVEX, RF64 and Wave64 files past the library, in large
// blocks, and FLAC files through libFLAC's own decoder; every sample must come out as the
// library's own reading gives it, bit for bit, at every cut between reads (one frame, a length no
// block divides, the rest), a double read between them included. Three channels, so no block
// boundary falls on a whole frame, and enough frames for several blocks: every 16-bit value, and
// for float files NaN, a signed zero, a subnormal and values far past full scale; FLAC in 8, 16
// and 24 bits, each scaled by its own width.
TEST_F(SoundFile, RecordingsReadAsTheLibraryReadsThemAtEveryCutBetweenReads) {
    constexpr int CHANNELS = 3;
    constexpr sf_count_t FRAMES = 70'000;
    std::vector<short> pcm(static_cast<std::size_t>(FRAMES * CHANNELS));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<short>(static_cast<std::uint16_t>(i * 40'503 + 12'345));
    std::vector<float> floats(pcm.size());
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(pcm[i]) * 1.0e-3f;
    floats[5] = std::numeric_limits<float>::quiet_NaN();
    floats[6] = -0.0f;
    floats[7] = 1e-40f;
    floats[floats.size() - 1] = -3.5e30f;
    struct Row {
        const char* name;
        int format;
    };
    const Row rows[] = {
        {"wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},     {"wavex16.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"rf64_16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16}, {"w64_16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},      {"wavex_float.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        {"float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},      {"flac8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
        {"flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  {"flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        SNDFILE* out = library_writer(path, row.format, 44100, CHANNELS);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        if ((row.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
            ASSERT_EQ(sf_writef_float(out, floats.data(), FRAMES), FRAMES);
        else
            ASSERT_EQ(sf_writef_short(out, pcm.data(), FRAMES), FRAMES);
        sf_close(out);

        // The library's reading: floats of the whole file, and doubles of the stretch read as such.
        constexpr sf_count_t FIRST = 1, DOUBLES = 999, SECOND = 1'234;
        SF_INFO read_info{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read_info);
        ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
        std::vector<float> expected(pcm.size());
        ASSERT_EQ(sf_readf_float(in, expected.data(), FRAMES), FRAMES);
        std::vector<double> expected_doubles(static_cast<std::size_t>(DOUBLES * CHANNELS));
        sf_seek(in, FIRST, SEEK_SET);
        ASSERT_EQ(sf_readf_double(in, expected_doubles.data(), DOUBLES), DOUBLES);
        sf_close(in);

        SoundFileReader reader(path);
        std::vector<float> got(pcm.size() + CHANNELS);  // a frame more than the file holds
        const auto floats_at = [&](sf_count_t frame, sf_count_t frames) {
            return std::span<float>(got).subspan(static_cast<std::size_t>(frame * CHANNELS),
                                                 static_cast<std::size_t>(frames * CHANNELS));
        };
        EXPECT_EQ(reader.read(floats_at(0, FIRST)), FIRST);
        std::vector<double> doubles(expected_doubles.size());
        EXPECT_EQ(reader.read(std::span<double>(doubles)), DOUBLES);
        EXPECT_EQ(std::memcmp(doubles.data(), expected_doubles.data(), doubles.size() * sizeof(double)), 0);
        const sf_count_t third = FIRST + DOUBLES + SECOND;
        EXPECT_EQ(reader.read(floats_at(FIRST + DOUBLES, SECOND)), SECOND);
        EXPECT_EQ(reader.read(floats_at(third, FRAMES + 1 - third)), FRAMES - third);
        EXPECT_EQ(reader.read(floats_at(0, 1)), 0) << "past the data";
        // The stretch read as doubles, as the library's floats of it.
        std::copy(expected.begin() + FIRST * CHANNELS, expected.begin() + (FIRST + DOUBLES) * CHANNELS,
                  got.begin() + FIRST * CHANNELS);
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), pcm.size() * sizeof(float)), 0);
    }
}

// A whole file read in single precision is its double reading rounded; the info says where that
// rounding loses nothing, so a reader may hold a recording in floats at half the memory.
TEST_F(SoundFile, TheInfoSaysWhereFloatsHoldEverySampleAndTheSingleReadIsTheDoubleOneRounded) {
    constexpr int CHANNELS = 2;
    constexpr sf_count_t FRAMES = 5'000;
    std::vector<double> samples(static_cast<std::size_t>(FRAMES * CHANNELS));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.37 * static_cast<double>(i)) * 0.9;
    struct Row {
        const char* name;
        int format;
        bool float_exact;
    };
    const Row rows[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},   {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true}, {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        SNDFILE* out = library_writer(path, row.format, 16000, CHANNELS);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_writef_double(out, samples.data(), FRAMES), FRAMES);
        sf_close(out);

        EXPECT_EQ(sound_file_info(path).float_exact, row.float_exact);
        int rate = 0;
        const signal::NdArray<float> single = read_sound_file_f32(path, &rate);
        EXPECT_EQ(rate, 16000);
        const signal::NdArray<double> wide = read_sound_file_f64(path);
        ASSERT_EQ(single.shape(), wide.shape());
        bool rounded = true, exact = true;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            rounded = rounded && single[i] == static_cast<float>(wide[i]);
            exact = exact && static_cast<double>(single[i]) == wide[i];
        }
        EXPECT_TRUE(rounded);
        EXPECT_EQ(exact, row.float_exact);
    }
    EXPECT_THROW((void)read_sound_file_f32(dir_ / "missing.wav"), SoundFileError);
}

// A file cut while it is read ends where it was cut: the whole frames left, then nothing.
TEST_F(SoundFile, AFileCutWhileItIsReadEndsAtItsNewEnd) {
    const std::size_t frames = 50'000;
    signal::AudioBuffer audio = noise(frames, 2);
    const auto path = dir_ / "cut_later.wav";
    write_pcm16_wav(path, audio.view(), 48000);
    const signal::AudioBuffer whole = read_sound_file(path);
    const std::uintmax_t data_start = std::filesystem::file_size(path) - frames * 2 * 2;

    SoundFileReader reader(path);
    std::vector<float> got(frames * 2);
    ASSERT_EQ(reader.read(std::span<float>(got).first(2'000)), 1'000);
    std::filesystem::resize_file(path, data_start + 30'000 * 2 * 2 + 3);  // and part of a frame
    EXPECT_EQ(reader.read(std::span<float>(got).subspan(2'000)), 29'000);
    EXPECT_EQ(reader.read(std::span<float>(got).first(2)), 0);
    EXPECT_EQ(std::memcmp(got.data(), whole.data(), 30'000 * 2 * sizeof(float)), 0);
}

// The recordings whose headers claim other than they hold, made and committed by
// fixtures/make_length_fixtures.py (the Wave64 file's 4,800 frames checked there against ffmpeg's
// decoding), and a WAV cut inside its data: the header look, the counted look, the whole-file
// reads and the block reader all take what the file holds, and say so in the same one line.
TEST_F(SoundFile, WhatAHeaderClaimsIsWeighedAgainstWhatTheFileHolds) {
    const auto cut = dir_ / "cut.wav";
    write_pcm16_wav(cut, noise(10, 2).view(), 16000);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 3 * 2 * 2);
    std::vector<testing::LengthFixture> rows = testing::length_fixtures();
    rows.push_back({cut, 7, " declares 10 frames in its data chunk but holds 7; reading the 7 frames there are"});
    // The fixtures' tones, as the script writes them: 16-bit, so exact in float.
    const auto tone = [](std::size_t frame, std::size_t channel) {
        const double f = channel == 0 ? 440.0 : 660.0, a = channel == 0 ? 8192.0 : 6144.0;
        return static_cast<float>(std::nearbyint(a * std::sin(2.0 * M_PI * f * static_cast<double>(frame) / 16000.0)) /
                                  32768.0);
    };
    for (const testing::LengthFixture& row : rows) {
        SCOPED_TRACE(row.path.filename().string());
        const std::optional<std::string> note = row.note.empty() ? std::nullopt : std::optional(row.line());
        // Only a WAV, RF64 or Wave64 file's chunks say what it holds before it is read.
        const SoundFileInfo header = sound_file_header(row.path);
        EXPECT_EQ(header.length_known, !row.is_flac());
        if (!row.is_flac()) {
            EXPECT_EQ(header.frames, row.frames);
        }
        EXPECT_EQ(length_note(row.path, header), row.is_flac() ? std::nullopt : note)
            << "a length still to be counted has nothing to say";

        const SoundFileInfo counted = sound_file_info(row.path);
        EXPECT_TRUE(counted.length_known);
        EXPECT_EQ(counted.frames, row.frames);
        EXPECT_EQ(length_note(row.path, counted), note);

        SoundFileInfo read_info;
        int rate = 0;
        const signal::AudioBuffer whole = read_sound_file(row.path, &rate, &read_info);
        EXPECT_EQ(rate, 16000);
        ASSERT_EQ(whole.frames(), static_cast<std::size_t>(row.frames));
        EXPECT_EQ(length_note(row.path, read_info), note);
        EXPECT_EQ(read_sound_file_f64(row.path).dim(0), static_cast<std::size_t>(row.frames));
        EXPECT_EQ(read_sound_file_f32(row.path).dim(0), static_cast<std::size_t>(row.frames));
        if (row.path != cut) {
            bool same = true;
            for (std::size_t f = 0; f < whole.frames(); ++f)
                for (std::size_t c = 0; c < 2; ++c) same = same && whole(f, c) == tone(f, c);
            EXPECT_TRUE(same) << "the samples are the script's tones";
        }

        // Block by block, in blocks no count divides: to where the data ends, then nothing.
        SoundFileReader reader(row.path);
        std::vector<float> block(2 * 999);
        std::int64_t total = 0;
        while (const std::int64_t got = reader.read(block)) total += got;
        EXPECT_EQ(total, row.frames);
        EXPECT_EQ(reader.read(block), 0);
        EXPECT_TRUE(reader.info().length_known);
        EXPECT_EQ(length_note(row.path, reader.info()), note);
    }
}

// A LIST chunk holding a sub-chunk of nearly 4 GiB (the 484-byte circle.wav) sends the sound-file
// library's own walk round for ever, its open never returning: the reader's walk refuses such a
// file before the library sees it, naming the chunk, in each form the library loops on (RF64,
// RIFX, the LIST after the data, INFO marks standing alone before the sub-chunk), at every entry
// point, and
// the mapping and the direct reads leave it alone. A chunk before the audio that runs past the
// file is refused the same way; chunks that hold together, and a file cut inside a chunk after
// its audio, are read.
TEST_F(SoundFile, AChunkThatRunsPastWhatHoldsItIsRefusedBeforeTheLibraryReadsIt) {
    using testing::circle_wav;
    using testing::le32_bytes;
    using testing::riff_wave;
    using testing::stereo_format_chunk;
    using testing::wave_chunk;
    const std::string silence = wave_chunk("data", std::string(400, '\0'));
    const auto past_list = [](std::uint64_t at, std::uint64_t size) {
        return "its LIST chunk at byte " + std::to_string(at) + " holds a sub-chunk 'ABCD' of " + std::to_string(size) +
               " bytes, which runs past the end of the LIST chunk";
    };
    struct Row {
        std::string name;
        std::string bytes;
        std::string reason;  // empty: read, 100 frames
    };
    std::vector<Row> rows;
    for (const std::uint32_t size : {0xFFFFFFF4u, 0xFFFFFFF7u, 0xFFFFFFF8u}) {
        rows.push_back({"circle", circle_wav(size), past_list(36, size)});
        rows.push_back({"RF64", circle_wav(size, true), past_list(72, size)});
        rows.push_back({"after the data", circle_wav(size, false, true), past_list(444, size)});
        rows.push_back({"RIFX", testing::circle_rifx(size), past_list(36, size)});
    }
    rows.push_back({"RIFX, a sub-chunk that fits", testing::circle_rifx(20), ""});
    ASSERT_EQ(rows.front().bytes.size(), 484u);
    rows.push_back(
        {"INFO marks alone",
         riff_wave(stereo_format_chunk() +
                   wave_chunk("LIST", "INFOINFOINFOABCD" + le32_bytes(0xFFFFFFF7) + std::string(8, '\0')) + silence),
         past_list(36, 0xFFFFFFF7)});
    rows.push_back({"past the LIST, within the file", circle_wav(100), past_list(36, 100)});
    rows.push_back({"a header and a LIST alone", riff_wave(wave_chunk("LIST", "INFOABCD" + le32_bytes(0xFFFFFFF7))),
                    "its LIST chunk at byte 12 holds a sub-chunk 'ABCD' of 4294967287 bytes, which runs past the end "
                    "of the LIST chunk"});
    rows.push_back(
        {"a chunk before the data past the file",
         riff_wave(stereo_format_chunk() + "junk" + le32_bytes(0xFFFFFFF7) + std::string(20, '\0') + silence),
         "its 'junk' chunk at byte 36 states 4294967287 bytes, past the end of the file"});
    rows.push_back({"a sub-chunk that fits", circle_wav(20), ""});
    rows.push_back(
        {"an odd last sub-chunk without its pad",
         riff_wave(stereo_format_chunk() + wave_chunk("LIST", "INFOINAM" + le32_bytes(5) + "hello") + silence), ""});
    rows.push_back({"a LIST inside a LIST, not walked by the library",
                    riff_wave(stereo_format_chunk() +
                              wave_chunk("LIST", "INFOLIST" + le32_bytes(16) + "INFOABCD" + le32_bytes(0xFFFFFFF7) +
                                                     std::string(4, '\0')) +
                              silence),
                    ""});
    const std::string after = circle_wav(20, false, true);
    rows.push_back({"cut inside the LIST after the data", after.substr(0, after.size() - 10), ""});
    rows.push_back(
        {"a chunk after the data past the file",
         riff_wave(stereo_format_chunk() + silence + "junk" + le32_bytes(0xFFFFFFF7) + std::string(20, '\0')), ""});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = folder_.write("hostile.wav", row.bytes);
        if (row.reason.empty()) {
            EXPECT_EQ(read_sound_file(path).frames(), 100u);
            EXPECT_EQ(sound_file_header(path).frames, 100);
            continue;
        }
        EXPECT_EQ(tarkel::testing::message_of<SoundFileError>([&] { (void)read_sound_file(path); }),
                  path.string() + ": " + row.reason);
        EXPECT_EQ(tarkel::testing::message_of<SoundFileError>([&] { (void)read_sound_file_f64(path); }),
                  path.string() + ": " + row.reason);
        EXPECT_EQ(tarkel::testing::message_of<SoundFileError>([&] { (void)sound_file_header(path); }), row.reason);
        EXPECT_EQ(MappedSoundFile::open(path), nullptr);
    }
}

// What the sound-file library says of three files in words of its own ("SF_INFO struct
// incomplete", "file is malformed") or backwards, the reader says in the program's: an RF64 file
// whose data chunk's own size is real beside a ds64 chunk of half is read for the ds64 chunk's
// frames, as the library and ffmpeg read it, and the line says which figure is the claim; a file
// of two data chunks, and a Core Audio file written as a stream (its data size -1), are refused
// saying why. The same Core Audio file with its size reads.
TEST_F(SoundFile, WhatTheLibrarySaysInItsOwnWordsTheReaderSaysInTheProgramsWords) {
    using testing::le32_bytes;
    using testing::wave_chunk;
    std::string samples(1600, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7);
    const std::string ds64 =
        std::string(8, '\0') + le32_bytes(800) + std::string(4, '\0') + le32_bytes(200) + std::string(8, '\0');
    const std::string rf64 = "RF64" + le32_bytes(0xFFFFFFFF) + "WAVE" + wave_chunk("ds64", ds64) +
                             testing::stereo_format_chunk() + wave_chunk("data", samples);
    const std::filesystem::path rf64_path = folder_.write("half.wav", rf64);
    SoundFileInfo info;
    EXPECT_EQ(read_sound_file(rf64_path, nullptr, &info).frames(), 200u);
    EXPECT_EQ(length_note(rf64_path, info), rf64_path.string() +
                                                ": its data chunk's own size says 400 frames where its ds64 chunk says "
                                                "200; reading the 200 of the ds64 chunk");

    const std::filesystem::path two = folder_.write(
        "two.wav", testing::riff_wave(testing::stereo_format_chunk() + wave_chunk("data", samples.substr(0, 800)) +
                                      wave_chunk("data", samples.substr(800))));
    EXPECT_EQ(tarkel::testing::message_of<SoundFileError>([&] { (void)read_sound_file(two); }),
              two.string() + ": it holds a second data chunk, at byte 844, where a recording holds one");

    // Core Audio: big-endian chunks; a description of 16-bit little-endian PCM, two channels at
    // 16 kHz, then the data chunk: its edit count and 400 frames.
    const auto be = [](std::uint64_t value, std::size_t bytes) {
        std::string out(bytes, '\0');
        for (std::size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<char>(value >> (8 * i) & 0xFF);
        return out;
    };
    const std::string desc = be(0x40CF400000000000, 8) + "lpcm" + be(2, 4) + be(4, 4) + be(1, 4) + be(2, 4) + be(16, 4);
    const auto caf = [&](std::uint64_t data_size) {
        return "caff" + be(0x00010000, 4) + "desc" + be(desc.size(), 8) + desc + "data" + be(data_size, 8) +
               std::string(4, '\0') + samples;
    };
    const std::filesystem::path streamed = folder_.write("streamed.caf", caf(~std::uint64_t{0}));
    EXPECT_EQ(tarkel::testing::message_of<SoundFileError>([&] { (void)read_sound_file(streamed); }),
              streamed.string() +
                  ": its data chunk states no size (-1), as a program writing it as a stream leaves it; the "
                  "sound-file library cannot read such a Core Audio file");
    EXPECT_EQ(read_sound_file(folder_.write("sized.caf", caf(4 + samples.size()))).frames(), 400u);
}

// A FLAC file behind an ID3v2 tag, as some taggers write it, reads as the stream alone.
TEST_F(SoundFile, AFlacFileBehindAnId3v2TagReadsAsItsStream) {
    const testing::LengthFixture whole = testing::flac_length_fixtures().back();
    const std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0');
    const std::filesystem::path tagged = folder_.write("tagged.flac", tag + foundation::read_file(whole.path));
    SoundFileInfo info;
    const signal::AudioBuffer read = read_sound_file(tagged, nullptr, &info);
    const signal::AudioBuffer expected = read_sound_file(whole.path);
    ASSERT_EQ(read.frames(), expected.frames());
    EXPECT_EQ(std::memcmp(read.data(), expected.data(), read.frames() * read.channels() * sizeof(float)), 0);
}

TEST_F(SoundFile, FailuresNameTheReasonAndLoseNothing) {
    std::ofstream(dir_ / "notes.wav") << "not audio at all";
    try {
        (void)read_sound_file(dir_ / "notes.wav");
        FAIL() << "text read as audio";
    } catch (const SoundFileError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    // Every whole-file read and every write names its file; the reason stands apart, in our words
    // for a file that is not there or no regular file (a FIFO was waited on for ever) and in the
    // system's for a folder.
    const std::filesystem::path missing = dir_ / "missing.flac";
    const std::filesystem::path folder = dir_ / "folder.wav";
    const std::filesystem::path fifo = dir_ / "fifo.wav";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, reason] :
         {std::pair{missing, std::string("no such file")}, std::pair{folder, std::string("Is a directory")},
          std::pair{fifo, std::string("not a regular file")}}) {
        for (const auto& read : std::vector<std::function<void()>>{[&] { (void)read_sound_file(path); },
                                                                   [&] { (void)read_sound_file_f64(path); }}) {
            try {
                read();
                ADD_FAILURE() << path << " was read";
            } catch (const SoundFileError& error) {
                EXPECT_EQ(std::string(error.what()), path.string() + ": " + reason);
                EXPECT_EQ(error.reason(), reason);
            }
        }
    }
    std::filesystem::remove(folder);
    std::filesystem::remove(fifo);
    const std::filesystem::path nowhere = dir_ / "no" / "such" / "dir.wav";
    EXPECT_EQ(tarkel::testing::message_of<SoundFileError>(
                  [&] { write_float_sound_file(nowhere, noise(4, 1).view(), 48000); }),
              "could not write " + nowhere.string() + ": No such file or directory");
    EXPECT_EQ(tarkel::testing::message_of<SoundFileError>(
                  [&] { write_float_sound_file(dir_ / "zero.wav", noise(4, 1).view(), 0); }),
              "could not write " + (dir_ / "zero.wav").string() + ": sample rate must be positive, got 0");

    // A target that cannot be replaced (a folder holding a file) stays as it was, no sibling is
    // left, and the message gives the rename's own reason.
    auto keep = dir_ / "keep.wav";
    std::filesystem::create_directory(keep);
    std::ofstream(keep / "inside.txt") << "kept";
    const std::string message =
        tarkel::testing::message_of<SoundFileError>([&] { write_float_sound_file(keep, noise(16, 2).view(), 48000); });
    EXPECT_EQ(message, "could not write " + keep.string() + ": Is a directory");
    EXPECT_EQ(foundation::read_file(keep / "inside.txt"), "kept");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        entries += entry.path().filename() != "notes.wav";
    EXPECT_EQ(entries, 1u) << "a sibling was left behind";
}

TEST_F(SoundFile, TheExtensionChoosesTheFloatContainer) {
    struct Row {
        std::string name;
        int major;
    };
    const std::vector<Row> rows = {{"out.wav", SF_FORMAT_WAV},
                                   {"OUT.W64", SF_FORMAT_W64},
                                   {"out.caf", SF_FORMAT_CAF},
                                   {"out.Aiff", SF_FORMAT_AIFF}};
    const auto audio = noise(300, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        EXPECT_NO_THROW(check_float_container(path));
        write_float_sound_file(path, audio.view(), 32000);
        // What libsndfile itself reads back: the container and 32-bit float samples, unchanged.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, row.major);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(info.samplerate, 32000);
        const auto back = read_sound_file(path);
        ASSERT_EQ(back.frames(), 300u);
        EXPECT_EQ(std::memcmp(back.data(), audio.data(), 600 * sizeof(float)), 0);
    }
    const auto extensions = float_container_extensions();
    for (const char* accepted : {".wav", ".w64", ".caf", ".aiff"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), accepted), extensions.end()) << accepted;
    EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()));
}

TEST_F(SoundFile, AContainerWithoutFloatOrAnUnknownExtensionIsRefusedAndNothingWritten) {
    struct Row {
        std::string name;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"out.flac", "FLAC (Free Lossless Audio Codec) files cannot hold 32-bit float samples; "},
        {"out.oga", "OGG (OGG Container format) files cannot hold 32-bit float samples; "},
        {"out.txt", "libsndfile knows no audio container for the extension '.txt'; "},
        {"out.ogg", "libsndfile knows no audio container for the extension '.ogg'; "},
        {"out", "no extension to choose the audio container by; "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = dir_ / row.name;
        try {
            check_float_container(path);
            ADD_FAILURE() << "accepted";
        } catch (const SoundFileError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(row.reason + "32-bit float files can be ", 0), 0u) << message;
            EXPECT_NE(message.find(".wav"), std::string::npos) << message;
        }
        EXPECT_THROW(write_float_sound_file(path, noise(4, 1).view(), 48000), SoundFileError);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(dir_ / (row.name + ".part")));
    }
}

}  // namespace
}  // namespace tarkel::audio
