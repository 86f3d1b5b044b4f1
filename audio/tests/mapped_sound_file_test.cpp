#include "audio/mapped_sound_file.h"

#include "audio/sound_file.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarkel::audio {
namespace {

class MappedSoundFileTest : public ::testing::Test {
protected:
    tarkel::testing::TempDir folder_;
    std::filesystem::path dir_ = folder_.path();
};

std::vector<float> noise(std::size_t count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (float& s : samples) s = dist(rng);
    return samples;
}

/// `samples` (interleaved, `channels` wide) written by libsndfile itself in `format`.
void write_with_library(const std::filesystem::path& path, int format, const std::vector<float>& samples,
                        int channels) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels),
              static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

// Every container the library writes float32 into little-endian is mapped and shows exactly what
// the library reads, also once pages were given back; other encodings are left to the library.
TEST_F(MappedSoundFileTest, LittleEndianFloatContainersAreMappedAndOthersRefused) {
    struct Case {
        const char* name;
        int format;
        bool mapped;
    };
    const Case cases[] = {
        {"plain.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
        {"long.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
        {"wave64.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true},
        {"big_endian.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, false},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
        {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, false},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
    };
    const std::vector<float> samples = noise(3 * 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / c.name;
        write_with_library(path, c.format, samples, 3);
        const auto mapped = MappedSoundFile::open(path);
        ASSERT_EQ(mapped != nullptr, c.mapped);
        if (!mapped) continue;
        int rate = 0;
        const signal::AudioBuffer read = read_sound_file(path, &rate);
        EXPECT_EQ(mapped->sample_rate(), rate);
        const signal::AudioView view = mapped->view();
        ASSERT_EQ(view.frames(), read.frames());
        ASSERT_EQ(view.channels(), 3u);
        EXPECT_FALSE(view.is_vector());
        EXPECT_EQ(std::memcmp(view.data(), read.data(), read.byte_size()), 0);
        mapped->release_before(4000);
        EXPECT_EQ(std::memcmp(view.data(), read.data(), read.byte_size()), 0) << "after pages were given back";
        EXPECT_FALSE(mapped->changed());
    }
}

// A data chunk declaring more than the file holds maps the whole frames there are, as the library
// reads them; a header with nothing after it maps nothing.
TEST_F(MappedSoundFileTest, ACutFileMapsTheWholeFramesItHolds) {
    const auto path = dir_ / "cut.wav";
    write_with_library(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, noise(2 * 1000), 2);
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 2 * 4 * 300 - 3);
    const auto mapped = MappedSoundFile::open(path);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->view().frames(), static_cast<std::size_t>(sound_file_info(path).frames));
    EXPECT_EQ(mapped->view().frames(), 699u);

    const auto empty = dir_ / "empty.wav";
    write_with_library(empty, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, 2);
    EXPECT_EQ(MappedSoundFile::open(empty), nullptr);
}

// A Wave64 chunk before the data that declares 2^64 - 1 bytes is refused (the copying read takes
// the file) instead of walking the same chunk for ever.
TEST_F(MappedSoundFileTest, AWave64ChunkLargerThanTheFileIsRefused) {
    const auto made = dir_ / "made.w64";
    write_with_library(made, SF_FORMAT_W64 | SF_FORMAT_FLOAT, noise(2 * 100), 2);
    std::vector<char> bytes(40);
    std::FILE* in = std::fopen(made.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
    // A chunk named "junk" with the container's GUID tail, then its size, then a little payload.
    bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
    bytes.insert(bytes.end(), bytes.begin() + 28, bytes.begin() + 40);
    bytes.insert(bytes.end(), 8, static_cast<char>(0xFF));
    bytes.insert(bytes.end(), 64, 0);
    const auto path = dir_ / "huge_chunk.w64";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    EXPECT_EQ(MappedSoundFile::open(path), nullptr);
}

// Another program truncates the file while it is mapped: the pages past its new end read as
// zeros instead of raising a bus error, and the file says it changed. Its neighbour, mapped at the
// same time and left alone, stays unchanged.
TEST_F(MappedSoundFileTest, TruncationWhileMappedReadsZerosAndIsReported) {
    const std::vector<float> samples = noise(4 * 40000);  // 640 kB: many pages
    const auto cut = dir_ / "cut.wav";
    const auto kept = dir_ / "kept.wav";
    write_with_library(cut, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, 4);
    write_with_library(kept, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, 4);
    const auto mapped = MappedSoundFile::open(cut);
    const auto other = MappedSoundFile::open(kept);
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(other, nullptr);
    const signal::AudioView view = mapped->view();
    EXPECT_EQ(view(0, 0), samples[0]);
    EXPECT_FALSE(mapped->changed());

    std::filesystem::resize_file(cut, 8192);
    const float* data = view.data();
    float sum = 0.0f;
    for (std::size_t i = 8192; i < view.samples().size(); ++i) sum += std::abs(data[i]);
    EXPECT_EQ(sum, 0.0f);
    EXPECT_TRUE(mapped->changed());
    EXPECT_FALSE(other->changed());
    EXPECT_EQ(std::memcmp(other->view().data(), samples.data(), samples.size() * sizeof(float)), 0);
}

// The pages of `path` in the page cache, counted over its first `bytes`.
std::size_t cached_pages(const std::filesystem::path& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return 0;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    std::size_t count = 0;
    if (::mincore(at, bytes, resident.data()) == 0)
        for (const unsigned char flags : resident) count += flags & 1u;
    ::munmap(at, bytes);
    return count;
}

// A file long enough for the read-ahead workers, read in chunks that are given back as they are
// done, as a run reads it: every sample as written, whether its pages stay in the page cache
// behind the reader (memory to spare) or leave it (memory tight, where none stay behind); cut
// short midway by another program, the rows past the cut read as zeros, where the workers'
// read-ahead reached them first or not, and the file says it changed.
TEST_F(MappedSoundFileTest, ALongFileReadInChunksMatchesCachedOrDroppedBehindAlsoWhenCut) {
    constexpr std::size_t CHANNELS = 12, FRAMES = 800000, CHUNK = 48000;  // 38.4 MB, past 32 MiB
    const std::vector<float> samples = noise(CHANNELS * FRAMES);
    const std::uint64_t bytes = samples.size() * sizeof(float);
    struct Case {
        const char* name;
        bool cut;
        std::uint64_t available;
    };
    const Case cases[] = {
        {"read through, kept cached", false, 4 * bytes},
        {"read through, dropped behind", false, bytes},
        {"cut midway, kept cached", true, 4 * bytes},
        {"cut midway, dropped behind", true, bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool drops = !keeps_file_cached(bytes, c.available);
        const auto path = dir_ / (std::string(c.cut ? "cut" : "whole") + (drops ? "_dropped.wav" : "_kept.wav"));
        write_with_library(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, CHANNELS);
        {  // written back, so the cache may let its pages go
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::fsync(fd), 0);
            ::close(fd);
        }
        const auto mapped = MappedSoundFile::open(path, c.available);
        ASSERT_NE(mapped, nullptr);
        const signal::AudioView view = mapped->view();
        ASSERT_EQ(view.frames(), FRAMES);
        const std::uintmax_t header = std::filesystem::file_size(path) - bytes;
        // A whole page past the middle, and far past the chunks read before the cut.
        const std::uintmax_t cut_at = (header + samples.size() / 2 * sizeof(float)) / 4096 * 4096;
        std::size_t wrong = 0;
        for (std::size_t at = 0; at < FRAMES; at += CHUNK) {
            if (c.cut && at == 4 * CHUNK) std::filesystem::resize_file(path, cut_at);
            const std::size_t n = std::min(CHUNK, FRAMES - at);
            for (std::size_t i = at * CHANNELS; i < (at + n) * CHANNELS; ++i) {
                const bool gone = c.cut && header + (i + 1) * sizeof(float) > cut_at;
                wrong += view.data()[i] != (gone ? 0.0f : samples[i]);
            }
            mapped->release_before(at + n);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(mapped->changed(), c.cut);
        if (!c.cut) {
            // All but the last page, which the frames end inside, has been given back; the cache
            // keeps pages in pieces of up to a huge page, and the piece of that page stays.
            const std::size_t pages = (header + bytes) / 4096, last_piece = (std::size_t{2} << 20) / 4096;
            const std::size_t behind = cached_pages(path, pages * 4096);
            if (drops)
                EXPECT_LE(behind, last_piece);
            else
                EXPECT_GT(behind, pages / 2);
        }
    }
}

// The page cache keeps a file behind its reader while it takes at most half the memory the
// system could still give, and also where the system does not say.
TEST(MappedFileCache, KeptWhileTheFileTakesAtMostHalfTheAvailableMemory) {
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    EXPECT_TRUE(keeps_file_cached(3 * GIB, 21 * GIB));
    EXPECT_TRUE(keeps_file_cached(3 * GIB, 6 * GIB));
    EXPECT_FALSE(keeps_file_cached(3 * GIB, 6 * GIB - 2));
    EXPECT_FALSE(keeps_file_cached(3 * GIB, 2 * GIB));
    EXPECT_TRUE(keeps_file_cached(3 * GIB, std::nullopt));
}

// A bus error outside every mapped file (another mapping of a file cut short) still ends the
// process as it would have.
TEST_F(MappedSoundFileTest, AnotherBusErrorStillEndsTheProcess) {
    const auto path = dir_ / "file.wav";
    write_with_library(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, noise(2 * 1000), 2);
    const auto mapped = MappedSoundFile::open(path);  // the handler is in place
    ASSERT_NE(mapped, nullptr);
    const auto foreign = dir_ / "foreign.bin";
    std::filesystem::copy_file(path, foreign);
    EXPECT_DEATH(
        {
            const int fd = ::open(foreign.c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const char*>(::mmap(nullptr, 16000, PROT_READ, MAP_PRIVATE, fd, 0));
            ::ftruncate(::open(foreign.c_str(), O_WRONLY), 0);
            std::printf("%d\n", bytes[12000]);
            std::exit(0);
        },
        "");
}

}  // namespace
}  // namespace tarkel::audio
