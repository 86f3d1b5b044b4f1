#include "signal/block_release.h"

#include "signal/audio_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

// Whether a thread of this process is named `name`.
bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// Whether any page of [first, first + bytes) is still mapped: mincore fails with ENOMEM only when
// none of the range is.
bool still_mapped(const float* first, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    errno = 0;
    return ::mincore(const_cast<float*>(first), bytes, in.data()) == 0 || errno != ENOMEM;
}

// A written large buffer whose last handle goes: given back at once without a background release,
// through its worker while one lives (the outer of two nested ones keeps it after the inner goes),
// and at once again after the last has gone. A block the worker took is never given back twice.
TEST(BackgroundBlockRelease, GivesBackLargeBlocksOnItsWorkerWhileOneLives) {
    const auto released = [](const char* name) {
        SCOPED_TRACE(name);
        AudioBuffer audio = AudioBuffer::matrix(LARGE_BLOCK_BYTES / sizeof(float) / 2, 2);
        audio(0, 0) = 1.0f;
        audio(audio.frames() - 1, 1) = 2.0f;
        const float* first = audio.first_sample();
        const std::size_t bytes = audio.byte_size();
        audio = AudioBuffer::matrix(0, 2);
        BackgroundBlockRelease::drain();
        EXPECT_FALSE(still_mapped(first, bytes));
    };
    released("no background release");
    EXPECT_FALSE(thread_named("block-release"));
    {
        BackgroundBlockRelease outer;
        {
            BackgroundBlockRelease inner;
            released("two alive");
        }
        EXPECT_TRUE(thread_named("block-release"));
        released("the outer one alone");
    }
    EXPECT_FALSE(thread_named("block-release"));
    released("after the last");
}

}  // namespace
}  // namespace tarkel::signal
