#include "foundation/scratch_file.h"

#include "foundation/error_text.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace tarkel::foundation {
namespace {

std::span<const std::byte> bytes_of(const std::vector<float>& values) { return std::as_bytes(std::span(values)); }

// The file lies in TMPDIR and has no name there at any time; what was appended in pieces is
// mapped back whole, byte for byte.
TEST(ScratchFile, HoldsWhatWasAppendedNamelessInTheTemporaryFolder) {
    const testing::TempDir dir;
    const testing::EnvGuard tmpdir("TMPDIR", dir.path().string());
    std::vector<float> all(300000);
    std::iota(all.begin(), all.end(), 0.5f);

    ScratchFile file;
    EXPECT_EQ(file.folder(), dir.path());
    const std::span<const std::byte> whole = bytes_of(all);
    for (std::size_t at = 0; at < whole.size(); at += 70001)
        file.append(whole.subspan(at, std::min<std::size_t>(70001, whole.size() - at)));
    EXPECT_EQ(file.size(), whole.size());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the file has no name";
    const std::span<const std::byte> mapped = file.map();
    ASSERT_EQ(mapped.size(), whole.size());
    EXPECT_EQ(std::memcmp(mapped.data(), whole.data(), whole.size()), 0);
    EXPECT_THROW(file.append(whole.first(4)), std::logic_error);
    EXPECT_EQ(file.map().data(), mapped.data()) << "mapped once";

    ScratchFile empty;
    EXPECT_TRUE(empty.map().empty());
}

// Past a file-size limit, in a child that ignores the signal as the command lines do: the disk
// refusing more is one error naming the folder.
TEST(ScratchFile, AWriteTheDiskRefusesNamesTheFolderAndTheReason) {
    const testing::TempDir dir;
    const testing::EnvGuard tmpdir("TMPDIR", dir.path().string());
    EXPECT_TRUE(testing::holds_under_file_size_limit(4096, [&] {
        ScratchFile file;
        const std::vector<char> bytes(8192, 'x');
        try {
            file.append(std::as_bytes(std::span(bytes)));
        } catch (const std::filesystem::filesystem_error& error) {
            return error_text(error) == dir.path().string() + ": File too large";
        }
        return false;
    }));

    const std::string gone = (dir.path() / "gone").string();
    const testing::EnvGuard missing("TMPDIR", gone);
    EXPECT_EQ(testing::message_of<std::filesystem::filesystem_error>([] { ScratchFile file; }),
              "filesystem error: cannot create a scratch file: No such file or directory [" + gone + "]");
}

}  // namespace
}  // namespace tarkel::foundation
