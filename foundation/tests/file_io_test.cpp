#include "foundation/file_io.h"

#include "foundation/platform.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Only the named file may appear or change: a failed write leaves no sibling behind.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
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

    // A folder that does not exist: the sibling cannot be opened.
    EXPECT_THROW(write_file_atomically(dir / "missing" / "out.bin", "x"), std::filesystem::filesystem_error);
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
        {"kit.vmp", ".vmp", true, true},
        {"kit.VMP", ".vmp", true, false},
        {"kit.vmp2", ".vmp", false, false},
        {".vmp", ".vmp", true, true},
        {"vmp", ".vmp", false, false},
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
