/*
 * These tests build WAV files byte by byte, pass them through write_channel_names, and check the
 * result as raw bytes, through read_channel_names or through libsndfile. The small builders at the
 * top nest: u32le makes size fields, chunk frames a payload, and riff wraps chunks in the outer
 * header. The fixture holds one temporary directory per test, and its helpers reuse the name
 * take.wav within it, so each write replaces the bytes of the one before.
 */
#include "samples/wav_metadata.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarkel::samples {
namespace {

using namespace std::string_literals;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;
using Names = std::vector<std::string>;

// Lowest byte first whatever the host's byte order: 160 becomes A0 00 00 00.
std::string u32le(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string chunk(std::string_view chunk_id, std::string_view payload) {
    std::string bytes =
        std::string(chunk_id) + u32le(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
    // The size field keeps the unpadded length: "abc" is stored with size 3 yet takes 12 bytes, 8
    // of header, 3 of payload and 1 of padding.
    if (payload.size() % 2 == 1) bytes += '\0';
    return bytes;
}

std::string riff(std::string_view body) {
    // The RIFF size counts "WAVE" and the body but not the 8 bytes before it, so an empty body
    // gives 4.
    return "RIFF" + u32le(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + std::string(body);
}

// The s suffix matters: without it the literal would convert to a string_view that ends at the
// first zero byte.
const std::string FMT = chunk("fmt ", "\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00"s);
const std::string AUDIO = chunk("data", std::string(64, '\x11'));

const std::string EMPTY_DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>1.61</IXML_VERSION>\n<TRACK_LIST>\n"
    "<TRACK_COUNT>0</TRACK_COUNT>\n</TRACK_LIST>\n</BWFXML>";

class WriterTest : public ::testing::Test {
protected:
    std::filesystem::path take(const std::string& bytes) const {
        // A test may call this several times. Removing an absent file is no error, so the first
        // call works too.
        std::filesystem::remove(dir_ / "take.wav");
        return dir_.write("take.wav", bytes);
    }
    std::string written(const std::string& bytes, const Names& names) const {
        const auto path = take(bytes);
        write_channel_names(path, names);
        return foundation::read_file(path);
    }
    // Directory order is unspecified, so comparing the result with a list is only dependable for a
    // single entry.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    TempDir dir_;
};

TEST_F(WriterTest, AnEmptyHeaderWithNoNamesBecomesThe168ByteFile) {
    ASSERT_EQ(EMPTY_DOCUMENT.size(), 147u);
    const std::string bytes = written("RIFF" + u32le(4) + "WAVE", {});
    // 160 is 4 for "WAVE", 8 for the chunk header, 147 for the document and 1 for its pad; the 8
    // bytes of "RIFF" and its size make 168.
    EXPECT_EQ(bytes, "RIFF" + u32le(160) + "WAVE" + "iXML" + u32le(147) + EMPTY_DOCUMENT + '\0');
    EXPECT_EQ(bytes.size(), 168u);
    // A document without a TRACK reads back as no list at all, not as an empty list.
    EXPECT_EQ(read_channel_names(dir_ / "take.wav"), std::nullopt);
}

TEST_F(WriterTest, TheDocumentHasFiveLinesPerNameAndAPadAfterAnOddLength) {
    struct Row {
        Names names;
        std::uint32_t length;
    };
    // A track with a five-letter name adds 108 bytes to the 147, giving an odd length; a sixth
    // letter makes it even, so both pad cases are covered.
    for (const Row& row : std::vector<Row>{{{}, 147}, {{"abcde"}, 255}, {{"abcdef"}, 256}}) {
        SCOPED_TRACE(row.length);
        const std::string bytes = written(riff(""), row.names);
        EXPECT_EQ(bytes.substr(12, 8), "iXML" + u32le(row.length));
        // 20 is the RIFF header of 12 plus the chunk header of 8. Lengths 255 and 256 both end in
        // a file of 276 bytes, the first through its pad.
        EXPECT_EQ(bytes.size(), 20 + row.length + row.length % 2);
        const std::string document = bytes.substr(20, row.length);
        // The last line has no newline, hence the + 1: 7 lines without names, 12 with one.
        EXPECT_EQ(std::count(document.begin(), document.end(), '\n') + 1, 7 + 5 * static_cast<long>(row.names.size()));
    }
    const std::string one = written(riff(""), {"abcde"});
    EXPECT_NE(
        one.find(
            "<TRACK>\n<CHANNEL_INDEX>1</CHANNEL_INDEX>\n<INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>\n<NAME>abcde</NAME>\n</TRACK>\n"),
        std::string::npos);
}

TEST_F(WriterTest, EveryIxmlChunkMakesWayForTheNewOneLastAndOtherChunksStayAsStored) {
    const std::string odd_list = chunk("LIST", "abc");
    // Chunk ids compare by exact case, so "ixml" survives. The trailing "7 bytes" is one byte
    // short of a chunk header, so the walk ends there and the text is not copied.
    const std::string bytes = written(riff(FMT + chunk("iXML", "old one") + chunk("ixml", "kept") + odd_list + AUDIO +
                                           chunk("iXML", "old two") + "7 bytes"),
                                      {"a&b", "<c>", "Caf\xc3\xa9 \"q\" 'a'"});
    // The new chunk comes last, so the last match is its id; 8 skips the id and size.
    const std::string document = bytes.substr(bytes.rfind("iXML") + 8);
    const std::string kept = FMT + chunk("ixml", "kept") + odd_list + AUDIO;
    EXPECT_EQ(bytes.substr(0, 12 + kept.size()),
              riff(kept).substr(0, 4) + u32le(static_cast<std::uint32_t>(bytes.size() - 8)) + "WAVE" + kept);
    EXPECT_NE(document.find("<NAME>a&amp;b</NAME>"), std::string::npos);
    EXPECT_NE(document.find("<NAME>&lt;c&gt;</NAME>"), std::string::npos);
    // Quotes stay as they are, since only &, < and > are escaped in element text.
    EXPECT_NE(document.find("<NAME>Caf\xc3\xa9 \"q\" 'a'</NAME>"), std::string::npos);
    EXPECT_EQ(read_channel_names(dir_ / "take.wav"), (Names{"a&b", "<c>", "Caf\xc3\xa9 \"q\" 'a'"}));
}

TEST_F(WriterTest, AnOddLastChunkWithoutItsPadGetsItSoTheNamesAreFound) {
    // Without the added pad, a reader skipping to the next even boundary would land one byte
    // inside the iXML header and miss the names.
    const std::string cut_pad = "LIST" + u32le(3) + "abc";
    const std::string bytes = written(riff(FMT + cut_pad), {"one"});
    EXPECT_EQ(bytes.substr(12, FMT.size() + 12), FMT + cut_pad + '\0');
    EXPECT_EQ(read_channel_names(dir_ / "take.wav"), (Names{"one"}));
}

TEST_F(WriterTest, EveryRefusalLeavesTheFileAsItWas) {
    struct Row {
        const char* name;
        std::string bytes;
        Names names;
        std::string message;
    };
    const std::string path = (dir_ / "take.wav").string();
    const Row rows[] = {
        {"not RIFF/WAVE", "RIFX" + u32le(4) + "WAVE", {"a"}, "not a RIFF/WAVE file"},
        {"too short", "RIFF", {"a"}, "not a RIFF/WAVE file"},
        {"a name that is no UTF-8", riff(FMT + AUDIO), {"ok", "b\xff"}, "channel name 2 is not valid UTF-8"},
        {"a last chunk cut short",
         riff(FMT + "data" + u32le(100) + "short"),
         {"a"},
         "the last chunk of " + path + " runs past the end of the file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        take(row.bytes);
        EXPECT_EQ(message_of<WavMetadataError>([&] { write_channel_names(dir_ / "take.wav", row.names); }),
                  row.message);
        // Each of these refusals is thrown before the temporary sibling is created, so the bytes
        // are unchanged and the folder holds nothing else.
        EXPECT_EQ(foundation::read_file(dir_ / "take.wav"), row.bytes);
        EXPECT_EQ(folder(), (std::vector<std::string>{"take.wav"}));
    }
    // A data chunk of nearly 4 GiB, held sparse: the new chunk would not fit the 32-bit size.
    const auto big = take("RIFF" + u32le(4) + "WAVE" + "data" + u32le(0xFFFFFFF0u));
    // The payload ends exactly at the file's end, so the check for a cut chunk passes. The old
    // content alone needs a RIFF size of 0xFFFFFFFC, which fits; the added iXML chunk takes it
    // over.
    std::filesystem::resize_file(big, 20 + std::uint64_t{0xFFFFFFF0u});
    EXPECT_EQ(message_of<WavMetadataError>([&] { write_channel_names(big, {"a"}); }),
              path + " would exceed the 4 GiB limit of a RIFF file");
    EXPECT_EQ(std::filesystem::file_size(big), 20 + std::uint64_t{0xFFFFFFF0u});
    std::filesystem::remove(big);

    std::filesystem::create_directory(dir_ / "folder.wav");
    // A folder opens for reading: the refusal after the open closes what it opened.
    const auto open_descriptors = [] {
        // The iterator's own descriptor is counted too, but equally in both counts, so it cancels
        // out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto open_before = open_descriptors();
    // The error carries the canonical path, so this match relies on the temporary directory's path
    // containing no links.
    EXPECT_EQ(message_of<std::filesystem::filesystem_error>([&] { write_channel_names(dir_ / "folder.wav", {"a"}); }),
              "filesystem error: cannot read: Is a directory [" + (dir_ / "folder.wav").string() + "]");
    EXPECT_EQ(open_descriptors(), open_before);
    EXPECT_THROW(write_channel_names(dir_ / "absent.wav", {"a"}), std::filesystem::filesystem_error);
}

// A recording libsndfile wrote, named through a link: libsndfile reads the same format and frames
// afterwards, the link stays a link, and the file keeps its mode.
TEST_F(WriterTest, ARealRecordingKeepsItsAudioModeAndLink) {
    const auto path = dir_ / "take.wav";
    SF_INFO format{.frames = 0,
                   .samplerate = 48000,
                   .channels = 3,
                   .format = SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                   .sections = 0,
                   .seekable = 0};
    // 1001 frames of 3 channels at 3 bytes make 9009 bytes, an odd data chunk that needs a pad.
    std::vector<int> frames(3 * 1001);
    // The low 8 bits are cleared because 24-bit storage keeps only the upper 24 of each int;
    // otherwise the samples would not read back equal.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int>((i * 2654435761u) & 0xFFFFFF00u);
    {
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &format);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(sf_writef_int(out, frames.data(), 1001), 1001);
        sf_close(out);
    }
    const auto read_back = [](const std::filesystem::path& file, SF_INFO& info) {
        // libsndfile expects a zeroed format when it opens a file for reading.
        info = {};
        SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
        // ASSERT_NE returns without a value, which does not compile in a lambda that returns a
        // vector, hence EXPECT_NE and the test of the pointer below.
        EXPECT_NE(in, nullptr) << sf_strerror(nullptr);
        std::vector<int> got(static_cast<std::size_t>(info.frames * info.channels));
        if (in) {
            EXPECT_EQ(sf_readf_int(in, got.data(), info.frames), info.frames);
            sf_close(in);
        }
        return got;
    };
    SF_INFO before{}, after{};
    const std::vector<int> original = read_back(path, before);
    ASSERT_EQ(original, frames);
    ::chmod(path.c_str(), 0640);
    std::filesystem::create_symlink(path, dir_ / "link.wav");
    write_channel_names(dir_ / "link.wav", {"Left", "Centre", "Right"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.wav"));
    // Read through the real path, so the rewrite must have reached the link's target.
    EXPECT_EQ(read_back(path, after), original);
    EXPECT_EQ(std::make_tuple(after.frames, after.samplerate, after.channels, after.format),
              std::make_tuple(before.frames, before.samplerate, before.channels, before.format));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(read_channel_names(dir_ / "link.wav"), (Names{"Left", "Centre", "Right"}));
    write_channel_names(path, {"Only"});
    // Reading stops at the first iXML chunk, so one left over from the earlier write would still
    // give the three old names.
    EXPECT_EQ(read_channel_names(path), (Names{"Only"})) << "a second write replaces the first chunk";
}

}  // namespace
}  // namespace tarkel::samples
