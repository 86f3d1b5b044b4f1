// The AVI writer byte for byte with JPEG payloads the test injects, its PCM and slicing rules, its
// limits, and a real file read back by ffprobe, ffmpeg and the frame reader.
#include "doa/avi_writer.h"

#include "doa/take_frame_reader.h"
#include "doa/tests/take_fixtures.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

// Reads four bytes as a little-endian number, top byte first: E8 03 00 00 gives 3 x 256 + 232 =
// 1000. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// bytes already gathered, and at() throws on a file that is too short instead of reading past it.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// An encoder that hands back `n` bytes of a fixed pattern for any frame.
JpegEncoder payload_of(std::size_t n) {
    // `n` is captured by value because the encoder outlives this call. The frame and the quality
    // are ignored, so a test knows each chunk's size and content beforehand.
    return [n](const BgrFrame&, int) -> std::optional<std::string> {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        return bytes;
    };
}

// Has no picture behind it, so it only serves writers whose encoder never looks at the frame, such
// as payload_of's.
const BgrFrame ANY_FRAME{};

TEST(AviWriter, AnEmptyFileIsAHeadAMovieListAndAnEmptyIndex) {
    TempDir dir;
    const fs::path path = dir / "out.avi";
    AviWriter avi(path, {640, 480}, 30.0, {.encoder = payload_of(1)});
    avi.close();
    const std::string file = foundation::read_file(path);
    // 12 bytes of RIFF head, 8 + 192 of header list, 12 of empty movie list and 8 of empty index.
    // The RIFF size leaves out its own first 8 bytes, hence 224. The offsets in the tests below
    // build on this layout.
    ASSERT_EQ(file.size(), 232u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(file, 4), 224u);
    EXPECT_EQ(file.substr(8, 8), "AVI LIST");
    EXPECT_EQ(u32(file, 16), 192u);
    EXPECT_EQ(file.substr(20, 8), "hdrlavih");
    EXPECT_EQ(u32(file, 32), 33333u);  // microseconds per frame
    EXPECT_EQ(u32(file, 36), 0u);      // maximum bytes per second
    EXPECT_EQ(u32(file, 44), 0x10u);   // has an index
    EXPECT_EQ(u32(file, 48), 0u);      // total frames
    EXPECT_EQ(u32(file, 56), 1u);      // streams
    EXPECT_EQ(file.substr(88, 4) + file.substr(96, 4), "LISTstrl");
    // The list type (4), the stream header (8 + 56) and the stream format (8 + 40).
    EXPECT_EQ(u32(file, 92), 116u);
    EXPECT_EQ(file.substr(108, 8), "vidsMJPG");
    EXPECT_EQ(u32(file, 128), 1000u);        // scale
    EXPECT_EQ(u32(file, 132), 30000u);       // rate
    EXPECT_EQ(u32(file, 148), 0xFFFFFFFFu);  // quality -1
    EXPECT_EQ(u32(file, 172), 40u);
    EXPECT_EQ(u32(file, 172 + 20), 640u * 480u * 3u);
    EXPECT_EQ(file.substr(212, 4), "LIST");
    // The list type alone: a list's size counts its 'movi' word but not the 8 bytes before it.
    EXPECT_EQ(u32(file, 216), 4u);
    EXPECT_EQ(file.substr(220, 8), "moviidx1");
    EXPECT_EQ(u32(file, 228), 0u);
    // The writer works in a ".part" file beside the path, and a finished close has moved it into
    // place.
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

TEST(AviWriter, OneFrameIsAPaddedKeyFrameChunkInTheIndex) {
    TempDir dir;
    const fs::path path = dir / "out.avi";
    AviWriter avi(path, {640, 480}, 30.0, {.encoder = payload_of(101)});
    avi.add_frame(ANY_FRAME);
    avi.close();
    const std::string file = foundation::read_file(path);
    // The empty file's 232 bytes plus a chunk header (8), the payload (101), its pad byte (1) and
    // one index entry (16).
    ASSERT_EQ(file.size(), 358u);
    EXPECT_EQ(u32(file, 4), 350u);
    EXPECT_EQ(u32(file, 216), 114u);
    EXPECT_EQ(file.substr(224, 4), "00dc");
    // The stated size is the payload's own 101. The pad byte that brings the next chunk to an even
    // offset is counted in the movie list's 114 (4 + 8 + 102) but not here, nor in the index
    // entry.
    EXPECT_EQ(u32(file, 228), 101u);
    EXPECT_EQ(file.substr(232, 101), payload_of(101)(ANY_FRAME, 90).value());
    EXPECT_EQ(file[333], '\0');
    EXPECT_EQ(file.substr(334, 4), "idx1");
    EXPECT_EQ(u32(file, 338), 16u);
    EXPECT_EQ(file.substr(342, 4), "00dc");
    EXPECT_EQ(u32(file, 346), 0x10u);
    // Index offsets count from the 'movi' word at byte 220, not from the start of the file: 220 +
    // 4 is the chunk at 224.
    EXPECT_EQ(u32(file, 350), 4u);
    EXPECT_EQ(u32(file, 354), 101u);
    EXPECT_EQ(u32(file, 36), 3030u);  // 101 bytes x 30 fps
    EXPECT_EQ(u32(file, 48), 1u);
    // The largest chunk, as the buffer size suggested to players, in the main header here and in
    // the stream header at 144.
    EXPECT_EQ(u32(file, 60), 101u);
    EXPECT_EQ(u32(file, 140), 1u);
    EXPECT_EQ(u32(file, 144), 101u);
}

TEST(AviWriter, AMonoSoundtrackFollowsEachFrame) {
    TempDir dir;
    const fs::path path = dir / "out.avi";
    AviWriter avi(path, {640, 480}, 25.0, {.audio_channels = 1, .audio_rate = 48000, .encoder = payload_of(100)});
    EXPECT_TRUE(avi.has_audio());
    EXPECT_EQ(avi.block_align(), 2);
    const std::vector<float> samples(50, 0.25f);
    avi.add_frame(ANY_FRAME, AudioSlice{samples, 1});
    avi.close();
    const std::string file = foundation::read_file(path);
    // The sound adds a 102-byte stream list to the headers, which moves the first chunk from 224
    // to 326. Then come two chunks of 8 + 100, without padding as 100 is even, and two index
    // entries: 334 + 216 + 32.
    ASSERT_EQ(file.size(), 582u);
    EXPECT_EQ(u32(file, 4), 574u);
    EXPECT_EQ(u32(file, 16), 294u);
    EXPECT_EQ(u32(file, 56), 2u);  // streams
    EXPECT_EQ(file.substr(212, 4) + file.substr(220, 4), "LISTstrl");
    EXPECT_EQ(u32(file, 216), 94u);
    EXPECT_EQ(file.substr(232, 4), "auds");
    // Rate over scale is the sample rate: 96000 / 2 = 48000, with the scale being the bytes of one
    // sample frame.
    EXPECT_EQ(u32(file, 252), 2u);           // scale
    EXPECT_EQ(u32(file, 256), 96000u);       // rate
    EXPECT_EQ(u32(file, 264), 50u);          // length in sample frames
    EXPECT_EQ(u32(file, 276), 2u);           // sample size
    // The format tag is only 16 bits wide. The mask drops the channel count that shares these four
    // bytes.
    EXPECT_EQ(u32(file, 296) & 0xffff, 1u);  // integer PCM
    EXPECT_EQ(u32(file, 304), 96000u);       // average bytes per second
    EXPECT_EQ(file.substr(314, 4) + file.substr(322, 4), "LISTmovi");
    EXPECT_EQ(u32(file, 318), 220u);
    EXPECT_EQ(file.substr(326, 4), "00dc");
    EXPECT_EQ(file.substr(434, 4), "01wb");
    EXPECT_EQ(file.substr(542, 4), "idx1");
    EXPECT_EQ(u32(file, 546), 32u);
    const std::string entries = file.substr(550);
    EXPECT_EQ(entries.substr(0, 4) + entries.substr(16, 4), "00dc01wb");
    EXPECT_EQ(u32(entries, 4), 0x10u);
    EXPECT_EQ(u32(entries, 8), 4u);
    EXPECT_EQ(u32(entries, 12), 100u);
    // Only the video entry carries the key frame flag. The sound's offset of 112 is the 4 of
    // 'movi' plus the video chunk's 108.
    EXPECT_EQ(u32(entries, 20), 0u);
    EXPECT_EQ(u32(entries, 24), 112u);
    EXPECT_EQ(u32(entries, 28), 100u);
    EXPECT_EQ(u32(file, 36), 5000u);  // 100 x 25 for the video, 100 bytes over 1/25 s of sound
}

TEST(AviWriter, TheFrameRateIsStoredInMicrosecondsAndThousandths) {
    struct Case {
        std::optional<double> fps;
        std::uint32_t us;
        std::uint32_t rate;
    };
    // 29.97 shows that the microseconds are rounded, not cut: 1000000 / 29.97 is 33366.7. A rate
    // that is absent, zero or negative falls back to 30.
    const Case cases[] = {{30.0, 33333, 30000},         {29.97, 33367, 29970}, {25.0, 40000, 25000},
                          {std::nullopt, 33333, 30000}, {0.0, 33333, 30000},   {-12.0, 33333, 30000}};
    TempDir dir;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.fps.value_or(-1));
        { AviWriter avi(dir / "out.avi", {8, 8}, row.fps); }
        // Read only after the writer's scope has ended, since its destructor finishes the file.
        const std::string file = foundation::read_file(dir / "out.avi");
        EXPECT_EQ(u32(file, 32), row.us);
        EXPECT_EQ(u32(file, 132), row.rate);
    }
    // Rates whose header fields would not fit: 1e-6 fps needs 1e12 microseconds a frame, and 5e6
    // fps a rate of 5e9, both beyond 32 bits.
    EXPECT_THROW(AviWriter(dir / "tiny.avi", {8, 8}, 1e-6), AviError);
    EXPECT_THROW(AviWriter(dir / "huge.avi", {8, 8}, 5e6), AviError);
    EXPECT_THROW(AviWriter(dir / "wide.avi", {32768, 8}, 30.0), AviError);
    // A refusal in the constructor leaves neither the partial file nor the final one behind.
    EXPECT_FALSE(fs::exists(dir / "wide.avi.part"));
    EXPECT_FALSE(fs::exists(dir / "wide.avi"));
}

TEST(AviWriter, PcmIsClippedScaledAndCutTowardZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples{1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, nan, 0.0f};
    TempDir dir;
    {
        AviWriter avi(dir / "16.avi", {8, 8}, 30.0, {.audio_channels = 2});
        const std::string bytes = avi._pcm_bytes({samples, 2});
        ASSERT_EQ(bytes.size(), 16u);
        std::vector<std::int16_t> values(8);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        // Full scale is 32767 both ways, so -1 gives -32767 and -32768 does not occur. 0.5 gives
        // 16383.5, cut to 16383, and its negative is cut toward zero as well. NaN becomes silence.
        EXPECT_EQ(values, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 32767, -32767, 0, 0}));
        // The conversion itself keeps the byte count: no frame has been added here.
        EXPECT_EQ(avi.n_audio_bytes(), 16);
        avi.abandon();
    }
    {
        AviWriter avi(dir / "32.avi", {8, 8}, 30.0, {.audio_channels = 1, .audio_bits = 32});
        const std::string bytes = avi._pcm_bytes({samples, 1});
        std::vector<std::int32_t> values(8);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        // These values need double precision: as a float 2147483647 rounds up to 2147483648, which
        // would carry a full-scale sample out of the 32-bit range and turn 1073741823 into
        // 1073741824.
        EXPECT_EQ(values, (std::vector<std::int32_t>{2147483647, -2147483647, 1073741823, -1073741823, 2147483647,
                                                     -2147483647, 0, 0}));
        avi.abandon();
    }
}

TEST(AviWriter, AudioIsSlicedFromEachFramesStartToTheNext) {
    std::vector<float> samples(10);
    // Each sample holds its own index, so a slice's first value tells where it was cut.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    const AudioSlice audio{samples, 1};
    struct Case {
        std::vector<double> starts;
        std::vector<std::pair<int, int>> ranges;
    };
    // Starts are cut toward zero and held within the sound, and the last slice runs to its end.
    // With ten samples a start of 20 becomes 10, -4.7 becomes 0 and 2.9 becomes 2. A repeated
    // start gives an empty slice, as does one followed by an earlier start: 5 then 2 gives 5-5 and
    // 2-10. Sound before the first start goes to no frame.
    const Case cases[] = {
        {{0, 4, 4, 20}, {{0, 4}, {4, 4}, {4, 10}, {10, 10}}},
        {{3, 7}, {{3, 7}, {7, 10}}},
        {{5, 2}, {{5, 5}, {2, 10}}},
        {{-4.7, 2.9}, {{0, 2}, {2, 10}}},
        {{}, {}},
    };
    for (const Case& row : cases) {
        const std::vector<AudioSlice> slices = audio_slices_for_frames(audio, row.starts);
        ASSERT_EQ(slices.size(), row.ranges.size());
        for (std::size_t i = 0; i < slices.size(); ++i) {
            const auto [start, end] = row.ranges[i];
            EXPECT_EQ(slices[i].frames(), static_cast<std::size_t>(end - start)) << i;
            if (end > start) {
                EXPECT_EQ(slices[i].samples.front(), static_cast<float>(start)) << i;
            }
        }
    }
    // Interleaved stereo slices by sample frames.
    const AudioSlice stereo{samples, 2};
    // Ten interleaved values are five sample frames. Starts 1 and 3 give frames 1-3, which are
    // values 2 to 5, and frames 3-5.
    const std::vector<double> starts{1, 3};
    const auto slices = audio_slices_for_frames(stereo, starts);
    EXPECT_EQ(slices[0].samples.size(), 4u);
    EXPECT_EQ(slices[0].samples.front(), 2.0f);
    EXPECT_EQ(slices[1].frames(), 2u);
}

TEST(AviWriter, RefusedFramesAndAudioSayWhyAndKeepTheFileWhole) {
    TempDir dir;
    const fs::path path = dir / "out.avi";
    bool fail = false;
    // Holds `fail` by reference, so the test can make the encoder fail and recover while the
    // writer is open.
    JpegEncoder encoder = [&fail](const BgrFrame& frame, int quality) -> std::optional<std::string> {
        if (fail) return std::nullopt;
        return payload_of(10)(frame, quality);
    };
    // The constructor accepts 24 bits. The depth is refused only once there is sound to convert,
    // after the channel count has been checked.
    AviWriter avi(path, {8, 8}, 30.0, {.audio_channels = 1, .audio_bits = 24, .encoder = encoder});
    const std::vector<float> stereo(8, 0.1f);
    fail = true;
    EXPECT_EQ(message_of([&] { avi.add_frame(ANY_FRAME); }), "JPEG encode failed for an AVI frame");
    // The encoder runs before anything is counted, so a failed encode adds no frame.
    EXPECT_EQ(avi.n_frames(), 0);
    fail = false;
    EXPECT_EQ(message_of([&] {
                  avi.add_frame(ANY_FRAME, AudioSlice{stereo, 2});
              }),
              "audio has 2 channel(s), stream declares 1");
    EXPECT_EQ(avi.n_frames(), 1);  // the video chunk stays
    EXPECT_EQ(message_of([&] { avi.add_frame(ANY_FRAME, AudioSlice{stereo, 1}); }), "unsupported audio_bits 24");
    EXPECT_EQ(avi.n_frames(), 2);
    EXPECT_EQ(avi.n_audio_bytes(), 0);
    avi.add_frame(ANY_FRAME, AudioSlice{});  // empty audio: a video chunk only
    avi.close();
    avi.close();
    EXPECT_THROW(avi.add_frame(ANY_FRAME), AviError);
    EXPECT_EQ(avi.n_frames(), 3);
    const std::string file = foundation::read_file(path);
    EXPECT_EQ(u32(file, 48), 3u);
    // After two refusals the sizes still add up, as neither left a partial sound chunk behind.
    EXPECT_EQ(u32(file, 4) + 8, file.size());
    EXPECT_EQ(u32(file, 264), 0u);  // no audio written
}

TEST(AviWriter, AFrameThatWouldTakeTheFilePastFourGibibytesIsRefused) {
    TempDir dir;
    AviWriter avi(dir / "long.avi", {8, 8}, 30.0, {.encoder = payload_of(101)});
    avi.add_frame(ANY_FRAME);
    // Pretend the movie reaches exactly where one more frame and the index of all three chunks
    // end the file at 4 GiB: that frame still fits, the next one not.
    constexpr std::uint64_t after_first = 224 + 8 + 102;
    // Leaves the position 142 bytes short of 0xFFFFFFFF, from the 334 where the first chunk ended.
    // The second frame takes 8 + 102 of them and the index entries of two chunks the other 32. A
    // third frame would need another 110 and 16.
    avi._advance_position_for_test(0xFFFFFFFFull - (after_first + 8 + 102 + 16 * 2));
    avi.add_frame(ANY_FRAME);
    EXPECT_EQ(message_of([&] { avi.add_frame(ANY_FRAME); }), "AVI file would exceed 4 GiB");
    EXPECT_EQ(avi.n_frames(), 2);
    avi.abandon();
    EXPECT_FALSE(fs::exists(dir / "long.avi"));
    EXPECT_FALSE(fs::exists(dir / "long.avi.part"));
}

TEST(AviWriter, AFailedFinishKeepsTheEarlierFileAndLeavesNoPart) {
    TempDir dir;
    const fs::path path = dir.write("out.avi", "the earlier render");
    AviWriter avi(path, {8, 8}, 30.0, {.encoder = payload_of(10)});
    avi.add_frame(ANY_FRAME);
    fs::remove(path.string() + ".part");  // the partial file is gone: nothing to rename onto the path
    // Set up before close(), which reports a failed finish on stderr instead of throwing.
    CapturedStderr err;
    avi.close();
    const std::string line = err.text();
    EXPECT_TRUE(line.starts_with("[avi] finalize failed: ")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(foundation::read_file(path), "the earlier render");
    EXPECT_FALSE(fs::exists(path.string() + ".part"));

    // Opening a writer on an existing path leaves the file there untouched until a close succeeds,
    // so abandoning a render costs nothing already saved.
    AviWriter cancelled(path, {8, 8}, 30.0, {.encoder = payload_of(10)});
    cancelled.add_frame(ANY_FRAME);
    cancelled.abandon();
    EXPECT_EQ(foundation::read_file(path), "the earlier render");
}

TEST(AviWriter, ARealFileReadsBackThroughOutsideToolsAndTheFrameReader) {
    TempDir dir;
    const fs::path path = dir / "tracking.avi";
    constexpr int N = 300;
    constexpr FrameSize SIZE{640, 480};
    constexpr double FPS = 18.25;
    // A fixed seed, so a failing run can be repeated; the same generator later picks the frames to
    // seek.
    std::mt19937 random(31105);
    std::uniform_real_distribution<float> noise(-1.2f, 1.2f);  // some samples beyond full scale
    const std::size_t n_samples = static_cast<std::size_t>(std::ceil(N / FPS * 48000));
    std::vector<float> sound(n_samples);
    for (float& s : sound) s = noise(random);
    std::vector<double> starts;
    // A frame lasts 48000 / 18.25 = 2630.14 samples, so slices alternate between 2630 and 2631.
    // The first starts at 0 and the last runs to the end, so each sample is written once and the
    // soundtrack can be compared whole.
    for (int i = 0; i < N; ++i) starts.push_back(i * 48000 / FPS);
    const auto slices = audio_slices_for_frames({sound, 1}, starts);
    {
        AviWriter avi(path, SIZE, FPS, {.audio_channels = 1, .audio_rate = 48000});
        for (int i = 0; i < N; ++i) avi.add_frame(testing::view_of(testing::numbered_frame(i, SIZE)), slices[i]);
    }  // the scope closes it

    EXPECT_EQ(testing::probe_video(path).out,
              "codec_name=mjpeg\nwidth=640\nheight=480\nr_frame_rate=73/4\nnb_read_frames=300\n");
    const testing::ToolResult audio = testing::run_tool(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
        "-of default=noprint_wrappers=1 '" +
        path.string() + "'");
    EXPECT_EQ(audio.out, "codec_name=pcm_s16le\nsample_rate=48000\nchannels=1\n");
    const testing::ToolResult decode = testing::run_tool("ffmpeg -v error -i '" + path.string() + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "");
    const testing::ToolResult pcm = testing::run_tool("ffmpeg -v error -i '" + path.string() + "' -map 0:a -f s16le -");
    std::string expected;
    for (float s : sound) {
        // Repeats the writer's own rule, clip, scale by 32767 and cut toward zero, and then lays
        // the value out low byte first as s16le does.
        const auto value = static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        expected += static_cast<char>(value & 0xff);
        expected += static_cast<char>((value >> 8) & 0xff);
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes, not some 1.5 MB of
    // samples twice.
    EXPECT_TRUE(pcm.out == expected) << pcm.out.size() << " bytes against " << expected.size();

    VideoFrameReader sequential(path);
    ASSERT_TRUE(sequential.ok()) << sequential.error();
    EXPECT_EQ(sequential.n_frames(), N);
    std::vector<std::shared_ptr<const DecodedFrame>> frames;
    // Read in order, so no seek takes place and these frames can serve as the reference. Holding
    // them all also shows that later reads do not overwrite a frame handed out.
    for (int i = 0; i < N; ++i) frames.push_back(sequential.frame(i));
    ASSERT_TRUE(frames.back());
    // A second reader, with a position and cache of its own, so its frames come from its own
    // moves.
    VideoFrameReader seeking(path);
    std::uniform_int_distribution<int> index(0, N - 1);
    // Random jumps take both ways of moving: up to 16 frames forward are grabbed one by one, and
    // anything further or backward is a real seek. A lost count in either would show as another
    // frame's pixels.
    for (int k = 0; k < 40; ++k) {
        const int i = index(random);
        const auto frame = seeking.frame(i);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->pixels == frames[static_cast<std::size_t>(i)]->pixels) << i;
    }
}

}  // namespace
}  // namespace tarkel::doa
