#include "signal/page_populator.h"

#include "foundation/tests/mapped_files.h"
#include "foundation/tests/test_support.h"
#include "signal/audio_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

using tarkel::testing::mapped_pages;

bool kernel_populates() {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool yes = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, page);
    return yes;
}

// Resident pages from the page holding `first` for `bytes`, and how many there are.
std::pair<std::size_t, std::size_t> resident_pages(const float* first, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(first) / page * page;
    const std::size_t length = reinterpret_cast<std::uintptr_t>(first) + bytes - start;
    std::vector<unsigned char> in((length + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(start), length, in.data()) != 0) return {0, in.size()};
    std::size_t resident = 0;
    for (unsigned char bit : in) resident += bit & 1u;
    return {resident, in.size()};
}

// A reader filling the buffer in order while the workers populate it: every page ends resident and
// every sample holds what the reader wrote or its zero, whichever of the two touched it first.
TEST(PagePopulator, PopulatesTheWholeBufferAndKeepsWhatTheReaderWrote) {
    if (!kernel_populates()) GTEST_SKIP() << "this kernel cannot populate pages on request";
    constexpr std::size_t frames = std::size_t{6} << 20;  // x 3 channels x 4 bytes = 72 MiB
    AudioBuffer audio = AudioBuffer::matrix(frames, 3);
    {
        PagePopulator ahead(audio);
        for (std::size_t f = 0; f < frames / 2; ++f) audio(f, 1) = static_cast<float>(f % 1000 + 1);
        ahead.wait();
    }
    const auto [resident, pages] = resident_pages(audio.data(), audio.byte_size());
    EXPECT_EQ(resident, pages);
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const float middle = f < frames / 2 ? static_cast<float>(f % 1000 + 1) : 0.0f;
        wrong += audio(f, 0) != 0.0f || audio(f, 1) != middle || audio(f, 2) != 0.0f;
    }
    EXPECT_EQ(wrong, 0u);
}

// Rows and a column of a wider buffer: the pages from its first sample to its last.
TEST(PagePopulator, ViewsPopulateTheSpanTheyShow) {
    if (!kernel_populates()) GTEST_SKIP() << "this kernel cannot populate pages on request";
    constexpr std::size_t frames = std::size_t{4} << 20;
    const AudioBuffer wide[] = {AudioBuffer::matrix(frames, 4), AudioBuffer::matrix(frames, 4)};  // 64 MiB each
    const struct {
        const char* name;
        AudioBuffer view;
    } cases[] = {{"the second half's rows", wide[0].rows(frames / 2, frames / 2)},
                 {"the last column", wide[1].column(3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePopulator(c.view).wait();
        const std::size_t spanned = ((c.view.frames() - 1) * c.view.frame_stride() + c.view.channels()) * sizeof(float);
        const auto [resident, pages] = resident_pages(c.view.first_sample(), spanned);
        EXPECT_EQ(resident, pages);
    }
}

// With a look-ahead the workers stay that far past the rows the reader reported, and follow
// each report: a buffer sized from a lying header commits no more than that beyond its data.
TEST(PagePopulator, ALookAheadKeepsTheWorkersThatFarPastTheRowsRead) {
    if (!kernel_populates()) GTEST_SKIP() << "this kernel cannot populate pages on request";
    constexpr std::size_t MiB = std::size_t{1} << 20;
    constexpr std::size_t frames = 16 * MiB;  // x 2 channels x 4 bytes = 128 MiB
    const AudioBuffer audio = AudioBuffer::matrix(frames, 2);
    const float* first = audio.first_sample();
    // A step populates up to two huge pages past where it starts.
    constexpr std::size_t slack = 6 * MiB;
    PagePopulator ahead(audio, 16 * MiB);
    // Populated: from the reader's row (what it wrote is its own) to the look-ahead past it.
    const struct {
        const char* name;
        std::optional<std::size_t> reached_frames;
        std::size_t populated;
    } steps[] = {{"before any report", std::nullopt, 16 * MiB},
                 {"the first 48 MiB read", 6 * MiB, 64 * MiB},
                 {"all but the last 8 MiB read", frames - MiB, 128 * MiB}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.reached_frames) ahead.reached(*step.reached_frames);
        ahead.wait();
        const std::size_t read = step.reached_frames.value_or(0) * 2 * sizeof(float);
        const auto [resident, pages] = resident_pages(
            reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) + read), step.populated - read);
        EXPECT_EQ(resident, pages);
        if (step.populated + slack < audio.byte_size()) {
            const auto* past =
                reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) + step.populated + slack);
            EXPECT_EQ(resident_pages(past, audio.byte_size() - step.populated - slack).first, 0u);
        }
    }
}

// Workers the reader has overtaken go on from where it is, not from where they were: a file read
// with its pages given back behind the reader would otherwise have them read in again.
TEST(PagePopulator, WorkersOvertakenByTheReaderLeaveWhatItPassed) {
    if (!kernel_populates()) GTEST_SKIP() << "this kernel cannot populate pages on request";
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const AudioBuffer audio = AudioBuffer::matrix(16 * MiB, 2);  // 128 MiB
    const char* first = reinterpret_cast<const char*>(audio.first_sample());
    PagePopulator ahead(audio, 16 * MiB);
    ahead.wait();
    ahead.reached(10 * MiB);  // 80 MiB read
    ahead.wait();
    // Steps populate up to two huge pages past where they start, and the one at the reader may
    // begin inside a huge page that starts before it.
    const auto passed = reinterpret_cast<const float*>(first + 22 * MiB);
    EXPECT_EQ(resident_pages(passed, 56 * MiB).first, 0u);
    const auto [resident, pages] = resident_pages(reinterpret_cast<const float*>(first + 80 * MiB), 16 * MiB);
    EXPECT_EQ(resident, pages);
}

// A file mapped read-only: the workers map its pages by loading them, from the start to the
// look-ahead and then that far past each report, every page of it and none far beyond, and the
// samples stay those of the file.
TEST(PagePopulator, AFileMappingGetsEveryPageMappedThroughTheLookAhead) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    constexpr std::size_t bytes = 96 * MiB, channels = 4, frames = bytes / (channels * sizeof(float));
    const tarkel::testing::TempDir folder;
    const std::string path = (folder.path() / "rows.raw").string();
    {
        std::vector<float> samples(frames * channels);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 4093);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapping, MAP_FAILED);
    const auto* first = static_cast<const char*>(mapping);
    const AudioView rows = AudioView::matrix(static_cast<const float*>(mapping), frames, channels);
    {
        // A step maps up to two huge pages past where it starts.
        constexpr std::size_t slack = 6 * MiB;
        PagePopulator ahead(PagePopulator::FileRows{rows}, 16 * MiB);
        const struct {
            const char* name;
            std::optional<std::size_t> reached_bytes;
            std::size_t populated;
        } steps[] = {{"before any report", std::nullopt, 16 * MiB},
                     {"the first 32 MiB read", 32 * MiB, 48 * MiB},
                     {"all but the last 8 MiB read", 88 * MiB, 96 * MiB}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.reached_bytes) ahead.reached(*step.reached_bytes / (channels * sizeof(float)));
            ahead.wait();
            const std::size_t read = step.reached_bytes.value_or(0);
            const auto [present, pages] = mapped_pages(first + read, step.populated - read);
            EXPECT_EQ(present, pages);
            if (step.populated + slack < bytes) {
                EXPECT_EQ(mapped_pages(first + step.populated + slack, bytes - step.populated - slack).first, 0u);
            }
        }
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < frames * channels; ++i) wrong += rows.data()[i] != static_cast<float>(i % 4093);
    EXPECT_EQ(wrong, 0u);
    ::munmap(mapping, bytes);
}

// A buffer below the large-block size comes from the heap, already usable: no workers, and one
// that goes before its work is done stops where it is.
TEST(PagePopulator, SmallBuffersGetNoWorkersAndAnEarlyEndStopsThem) {
    AudioBuffer small = AudioBuffer::matrix(1000, 2);
    PagePopulator(small).wait();
    EXPECT_EQ(small(999, 1), 0.0f);

    AudioBuffer large = AudioBuffer::matrix(std::size_t{16} << 20, 2);  // 128 MiB
    { const PagePopulator gone(large); }
    large(0, 0) = 1.0f;
    EXPECT_EQ(large(0, 0), 1.0f);
}

}  // namespace
}  // namespace tarkel::signal
