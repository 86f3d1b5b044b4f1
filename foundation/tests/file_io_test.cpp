#include "foundation/file_io.h"

#include "foundation/error_text.h"
#include "foundation/platform.h"
#include "foundation/process_memory.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(ReadFile, GivesTheBytesOrAFileSystemErrorNamingThePath) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path dir = temp.path();
    const std::string bytes("a\0b\r\n\xff", 6);
    EXPECT_EQ(read_file(temp.write("data.bin", bytes)), bytes);

    struct Row {
        std::filesystem::path path;
        std::string failure;
    };
    std::vector<Row> rows = {{dir / "missing.bin", "cannot be opened"}, {dir, "cannot be read"}};
    // Opens, but reading its first page fails with EIO: a read that breaks off after the open.
    if (LINUX) rows.push_back({"/proc/self/mem", "cannot be read"});
    for (const auto& bad : rows) {
        SCOPED_TRACE(bad.path.string());
        try {
            (void)read_file(bad.path);
            FAIL() << "read something that is no readable file";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.path1(), bad.path);
            EXPECT_TRUE(error.code());
            EXPECT_EQ(read_failure(error), bad.failure);
        }
    }
}

// A FIFO nobody writes to, a link to /dev/zero and a file over the cap are refused at once; a
// regular file at the cap and the failures read_file has come through as they do there.
// What a program's top level prints: the file and the reason, not the library's framing of them.
TEST(ErrorText, AFileErrorIsItsPathAndReasonAndAnyOtherItsMessage) {
    const tarkel::testing::TempDir temp;
    std::string missing_read;
    try {
        (void)read_file(temp / "missing.npz");
    } catch (const std::exception& error) {
        missing_read = error_text(error);
    }
    EXPECT_EQ(missing_read, (temp / "missing.npz").string() + ": No such file or directory");
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Row> rows{
        {"a file error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot write", "out/x.wav", std::make_error_code(std::errc::no_space_on_device))),
         "out/x.wav: No space left on device"},
        {"a file error without a path",
         std::make_exception_ptr(
             std::filesystem::filesystem_error("cannot list", std::make_error_code(std::errc::io_error))),
         "filesystem error: cannot list: Input/output error"},
        {"any other error", std::make_exception_ptr(std::runtime_error("kit 'x' expects 8 channels")),
         "kit 'x' expects 8 channels"},
        {"memory run out", std::make_exception_ptr(std::bad_alloc()), "not enough memory: 312 MB is free"},
        {"an array too long to make", std::make_exception_ptr(std::bad_array_new_length()),
         "not enough memory: 312 MB is free"},
    };
    const FreeMemoryStandIn free(312'400'000, FreeMemoryStandIn::Figure::fixed);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(error_text(error), row.text);
            EXPECT_EQ(error_line(error), row.text);
        }
    }
    // The vision library's message, over two lines and ended by a break, is one line in a box.
    const std::runtime_error spread(
        "OpenCV(4.6.0) x.cpp:12: error: (-215:Assertion failed) !empty()\n\n in function "
        "'imencode'\r\n");
    EXPECT_EQ(error_line(spread),
              "OpenCV(4.6.0) x.cpp:12: error: (-215:Assertion failed) !empty() in function "
              "'imencode'");
}

// A line that names the file itself takes a reader's refusal without the reader's own mention of
// it, wherever the reader put it; a message that does not mention it stays whole.
TEST(ErrorText, WithoutPathDropsTheMessagesOwnMentionOfTheFile) {
    const std::filesystem::path kit = "/kits/x.vmp";
    struct Row {
        std::string message;
        std::string without;
    };
    const std::vector<Row> rows{
        {"/kits/x.vmp: not a regular file", "not a regular file"},
        {"x.vmp: not a valid wasm module: bad magic", "not a valid wasm module: bad magic"},
        {"no such file or directory: /kits/x.vmp", "no such file or directory"},
        {"not a .vmp plugin: x.vmp", "not a .vmp plugin"},
        {"couldn't read exports of x.vmp: read of 1 bytes at offset 0x4 past the end of the file (4 bytes)",
         "couldn't read exports: read of 1 bytes at offset 0x4 past the end of the file (4 bytes)"},
        {"couldn't read exports of y.vmp: read of 1 bytes", "couldn't read exports of y.vmp: read of 1 bytes"},
        {"the kit's 2 outputs", "the kit's 2 outputs"},
        {"/kits/x.vmp:12: expected ';', found '}'", "line 12: expected ';', found '}'"},
        {"x.vmp:1: no calibration in the file", "line 1: no calibration in the file"},
        {"/kits/x.vmp:12x: a name", "/kits/x.vmp:12x: a name"},
        {"/kits/x.vmp:: nothing", "/kits/x.vmp:: nothing"},
    };
    for (const Row& row : rows) EXPECT_EQ(without_path(row.message, kit), row.without) << row.message;
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path fifo = temp.path() / "labels_fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path zero = temp.path() / "labels_zero.txt";
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::filesystem::path big = temp.write("big.txt", std::string(1025, 'x'));
    struct Row {
        std::filesystem::path path;
        std::string message;
    };
    for (const Row& row :
         {Row{fifo, fifo.string() + ": not a regular file"}, Row{zero, zero.string() + ": not a regular file"},
          Row{big, big.string() + ": larger than 1024 bytes"}}) {
        SCOPED_TRACE(row.path.string());
        try {
            (void)read_regular_file(row.path, 1024);
            FAIL() << "read it";
        } catch (const FileRefusedError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
    try {
        (void)read_regular_file(temp.write("huge.txt", std::string(3u << 20 | 1, 'x')), std::uint64_t{2} << 20);
        FAIL();
    } catch (const FileRefusedError& error) {
        EXPECT_TRUE(std::string(error.what()).ends_with(": larger than 2 MiB")) << error.what();
    }
    // Nor is memory taken at the cap for a file about to be refused: a sparse file just past a
    // 256 MiB cap is refused in a few megabytes of first touches (the sanitizer build, which
    // poisons the shadow of a freed block, sees a block reserved at the cap as 32 MiB more).
    const std::filesystem::path sparse = temp.path() / "sparse.txt";
    std::ofstream(sparse).close();
    const std::uint64_t cap = std::uint64_t{256} << 20;
    std::filesystem::resize_file(sparse, cap + 1);
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
        try {
            (void)read_regular_file(sparse, cap);
        } catch (const FileRefusedError&) {
            return;
        }
        throw std::runtime_error("read");
    });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, std::uint64_t{16} << 20) << *growth / 1024 << " KiB";
    EXPECT_EQ(read_regular_file(big, 1025), std::string(1025, 'x'));
    EXPECT_THROW((void)read_regular_file(temp.path() / "missing.txt", 1024), std::filesystem::filesystem_error);
    EXPECT_THROW((void)read_regular_file(temp.path(), 1024), std::filesystem::filesystem_error);
}

// A file written again keeps the mode its owner gave it; a new one gets the default.
TEST(TemporarySibling, KeepsTheModeOfTheFileItReplacesWhenAsked) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path target = temp.write("export.wav", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    TemporarySibling again(target);
    again.write("new");
    again.keep_target_mode();
    again.commit();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(target), "new");

    const std::filesystem::path fresh = temp.path() / "fresh.wav";
    TemporarySibling first(fresh, 0600);
    first.keep_target_mode();  // nothing to keep
    first.commit();
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

int fails_across_file_systems(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// Across file systems a rename fails: the file is copied whole with its mode and times, and only
// then is the original removed. Any other failure leaves the original and names it.
TEST(TemporaryFolder, IsPrivateAndGoesWithEverythingInIt) {
    const tarkel::testing::TempDir temp;
    const tarkel::testing::EnvGuard tmpdir("TMPDIR", temp.path().string());
    std::filesystem::path made;
    {
        const TemporaryFolder folder("work-", "cannot create the work folder");
        made = folder.path();
        EXPECT_EQ(made.parent_path(), temp.path());
        EXPECT_EQ(made.filename().string().rfind("work-", 0), 0u);
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        std::filesystem::create_directories(made / "a" / "b");
        std::ofstream(made / "a" / "b" / "f") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(made));

    // A prefix naming a folder that does not exist: the file system's error with the purpose.
    try {
        const TemporaryFolder folder("missing/work-", "cannot create the work folder");
        ADD_FAILURE() << "made in a folder that does not exist";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot create the work folder"), std::string::npos) << error.what();
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(MoveFile, CopiesThenRemovesWhenTheRenameCannotCrossFileSystems) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path video = temp.write("take.avi", std::string(3u << 20, 'v'));
    ASSERT_EQ(::chmod(video.c_str(), 0604), 0);
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(video) - std::chrono::hours(5);
    std::filesystem::last_write_time(video, written);
    std::filesystem::create_directories(temp.path() / "kept");
    const std::filesystem::path kept = temp.path() / "kept" / "take.avi";
    move_file(video, kept, fails_across_file_systems);
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_EQ(read_file(kept), std::string(3u << 20, 'v'));
    EXPECT_EQ(std::filesystem::last_write_time(kept), written);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    const std::filesystem::path other = temp.write("other.avi", "o");
    try {
        move_file(other, temp.path() / "missing" / "other.avi");
        FAIL();
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.path1(), other);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_TRUE(std::filesystem::exists(other));
    move_file(other, temp.path() / "kept" / "other.avi");
    EXPECT_EQ(read_file(temp.path() / "kept" / "other.avi"), "o");
}

// Only the named file may appear or change: a failed write leaves no sibling behind.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomically, ReplacesTheTargetWholeOrLeavesItUntouched) {
    testing::TempDir dir;
    write_file_atomically(dir / "out.bin", std::string("new\0bytes", 9));
    EXPECT_EQ(read_file(dir / "out.bin"), std::string("new\0bytes", 9));
    write_file_atomically(dir / "out.bin", "second");
    EXPECT_EQ(read_file(dir / "out.bin"), "second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});

    // A folder that does not exist: the sibling cannot be opened. Every failure names the file
    // asked for, never its temporary sibling.
    try {
        write_file_atomically(dir / "missing" / "out.bin", "x");
        FAIL() << "wrote into a missing folder";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir / "missing" / "out.bin");
        EXPECT_EQ(error_text(error), (dir / "missing" / "out.bin").string() + ": No such file or directory");
    }
    // Past a file-size limit, in a child that ignores the signal as the command lines do.
    EXPECT_TRUE(testing::holds_under_file_size_limit(4096, [&] {
        try {
            write_file_atomically(dir / "out.bin", std::string(8192, 'x'));
        } catch (const std::filesystem::filesystem_error& error) {
            return error_text(error) == (dir / "out.bin").string() + ": File too large";
        }
        return false;
    }));
    EXPECT_EQ(read_file(dir / "out.bin"), "second");
    // A non-empty folder in the target's place: the rename fails, the folder and its file stay.
    dir.write("taken/keep.txt", "kept");
    try {
        write_file_atomically(dir / "taken", "x");
        FAIL() << "replaced a folder";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir / "taken");
    }
    EXPECT_EQ(read_file(dir / "taken" / "keep.txt"), "kept");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.bin", "taken"}));
}

TEST(FileNameEndsWith, ComparesAsThePlatformsFileNamesDo) {
    struct Row {
        const char* name;
        const char* suffix;
        bool on_windows;
        bool elsewhere;
    };
    const Row rows[] = {
        {"kit.vmp", ".vmp", true, true}, {"kit.VMP", ".vmp", true, false}, {"kit.vmp2", ".vmp", false, false},
        {".vmp", ".vmp", true, true},    {"vmp", ".vmp", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(file_name_ends_with(row.name, row.suffix), WINDOWS ? row.on_windows : row.elsewhere);
    }
}

TEST(FileNames, FinalComponentAndSuffix) {
    struct Row {
        const char* path;
        const char* component;
        const char* suffix;  // of the component
    };
    const Row rows[] = {
        {"kits/mode.VMP2", "mode.VMP2", ".VMP2"},
        {"kits/kit.tar.bz2", "kit.tar.bz2", ".bz2"},
        {"kits/kit.vmp/", "kit.vmp", ".vmp"},  // a trailing slash does not empty the name
        {"kits/kit.vmp//", "kit.vmp", ".vmp"},
        {"/", "", ""},
        {"plain", "plain", ""},
        {"a/.vmp", ".vmp", ""},  // the only dot leads: no suffix
        {"a/kit.", "kit.", ""},  // nothing after the last dot
        {"a/..vmp", "..vmp", ".vmp"},
        {"a.b/c", "c", ""},  // a dot in a folder is no suffix of the name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string component = final_component(row.path);
        EXPECT_EQ(component, row.component);
        EXPECT_EQ(file_name_suffix(component), row.suffix);
    }
}

}  // namespace
}  // namespace tarkel::foundation
