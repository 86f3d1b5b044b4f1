#include "foundation/scratch_file.h"

#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <utility>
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
// refusing more is one line naming the folder and the reason, the same for a growing file's write
// and a sized file's room; a folder named for scratch files that is none is told as such.
TEST(ScratchFile, EachFaultIsOneLineNamingTheFolder) {
    const testing::TempDir dir;
    const testing::EnvGuard tmpdir("TMPDIR", dir.path().string());
    const std::string too_large = "cannot write a scratch file in " + dir.path().string() + ": File too large";
    EXPECT_TRUE(testing::holds_under_file_size_limit(4096, [&] {
        ScratchFile file;
        const std::vector<char> bytes(8192, 'x');
        try {
            file.append(std::as_bytes(std::span(bytes)));
        } catch (const ScratchError& error) {
            return error.what() == too_large && error.folder() == dir.path();
        }
        return false;
    }));
    EXPECT_TRUE(testing::holds_under_file_size_limit(4096, [&] {
        try {
            ScratchFile file(ScratchFile::Sized{.bytes = 8192});
        } catch (const ScratchError& error) {
            return error.what() == too_large && error.reason() == std::errc::file_too_large;
        }
        return false;
    }));

    const std::string gone = (dir.path() / "gone").string();
    const std::string file = (dir.path() / "a_file").string();
    std::ofstream(file) << "x";
    for (const auto& [named, why] : {std::pair{gone, "does not exist"}, std::pair{file, "is not a folder"}}) {
        const testing::EnvGuard missing("TMPDIR", named);
        const std::string said = "TMPDIR names " + named + " for scratch files, which " + why;
        EXPECT_EQ(testing::message_of<ScratchError>([] { ScratchFile growing; }), said);
        EXPECT_EQ(testing::message_of<ScratchError>([] { ScratchFile sized(ScratchFile::Sized{.bytes = 1}); }), said);
    }
    EXPECT_EQ(testing::message_of<ScratchError>([&] { NamelessFile nowhere(gone); }),
              "cannot make a scratch file in " + gone + ": No such file or directory");
}

// A sized file is zeros mapped read-write in pieces side by side: every piece's first and last
// bytes written, let go of and read back across the edges, the short last piece's end inside a
// page; nameless throughout.
TEST(ScratchFile, ASizedFileKeepsEveryValueAcrossItsPieces) {
    const testing::TempDir dir;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), piece = 2 * page;
    const std::size_t bytes = 3 * piece + page + 100;
    ScratchFile file(ScratchFile::Sized{.bytes = bytes, .folder = dir.path(), .piece_bytes = piece});
    EXPECT_EQ(file.folder(), dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the pieces have no names";
    const std::span<std::byte> values = file.bytes();
    ASSERT_EQ(values.size(), bytes);
    EXPECT_EQ(file.map().data(), values.data());
    EXPECT_THROW(file.append(values.first(1)), std::logic_error);
    const auto value = [](std::size_t at) { return static_cast<std::byte>(at * 7 % 251 + 1); };
    std::vector<std::size_t> edges;
    for (std::size_t begin = 0; begin < bytes; begin += piece)
        for (const std::size_t at :
             {begin, begin + 1, std::min(bytes, begin + piece) - 2, std::min(bytes, begin + piece) - 1})
            edges.push_back(at);
    for (const std::size_t at : edges) {
        ASSERT_EQ(values[at], std::byte{0}) << at;
        values[at] = value(at);
    }
    file.let_go(values.data(), bytes);
    for (const std::size_t at : edges) EXPECT_EQ(values[at], value(at)) << at;

    ScratchFile moved = std::move(file);
    EXPECT_EQ(moved.bytes().data(), values.data());
    EXPECT_TRUE(file.bytes().empty());
    EXPECT_TRUE(ScratchFile(ScratchFile::Sized{.bytes = 0, .folder = dir.path()}).bytes().empty());
}

// A nameless file's room: taken up to a length, given back below it.
TEST(ScratchFile, ANamelessFileTakesAndGivesBackRoom) {
    const testing::TempDir dir;
    NamelessFile file(dir.path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    const auto length = [&file] {
        struct stat held {};
        ::fstat(file.fd(), &held);
        return std::pair{static_cast<std::uint64_t>(held.st_size), static_cast<std::uint64_t>(held.st_blocks) * 512};
    };
    file.allocate(1 << 20);
    EXPECT_EQ(length(), (std::pair<std::uint64_t, std::uint64_t>{1 << 20, 1 << 20}));
    EXPECT_TRUE(file.resize(1 << 18));
    EXPECT_EQ(length(), (std::pair<std::uint64_t, std::uint64_t>{1 << 18, 1 << 18}));
    EXPECT_TRUE(file.resize(1 << 19));
    EXPECT_EQ(length(), (std::pair<std::uint64_t, std::uint64_t>{1 << 19, 1 << 19}));
}

}  // namespace
}  // namespace tarkel::foundation
