// The test main's guard of the user's folders, played by this program started again for one
// child test: a child keeps the folders it is handed only when they are ones a test process
// made, and otherwise makes its own, so that no value of the variable that hands them on (a
// setting left in a shell, a folder that is gone, the user's own home) lets a test write into the
// user's folders.
#include "foundation/tests/private_user_folders.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* REPORT_VARIABLE = "TARKEL_TEST_FOLDERS_REPORT";

// The child: where its HOME and per-user data folder are, after it wrote its settings there as
// a program under test does.
TEST(PrivateUserFoldersChild, DISABLED_ReportsWhereItWrites) {
    const char* report = std::getenv(REPORT_VARIABLE);
    ASSERT_NE(report, nullptr) << "run by PrivateUserFolders.AChildKeepsHandedFoldersOnlyWhenATestProcessMadeThem";
    fs::create_directories(foundation::user_data_dir());
    foundation::write_file_atomically(foundation::settings_file(), "[General]\nlanguage=de\n");
    foundation::write_file_atomically(
        report, std::string(std::getenv("HOME")) + "\n" + foundation::user_data_dir().string() + "\n");
}

// Every entry below `folder` with its bytes, so that a change anywhere in it shows.
std::vector<std::string> contents(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string line = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file()) line += ": " + foundation::read_file(entry.path());
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(PrivateUserFolders, AChildKeepsHandedFoldersOnlyWhenATestProcessMadeThem) {
    const TempDir dir;
    // A user's home with their settings, which no child may touch.
    const fs::path user = dir / "user";
    dir.write("user/.local/share/TarkelStudio/settings.ini", "[General]\nlanguage=fr\n");
    const std::vector<std::string> before = contents(user);
    const char* own = std::getenv(PrivateUserFolders::INHERITED_VARIABLE);
    ASSERT_NE(own, nullptr) << "this program's main made no folders of its own";
    // Folders this test chooses for a child, inside those this process hands on.
    const TempDir chosen = PrivateUserFolders::for_a_child();
    // The marker of this process's folders copied beside the user's home, and links to its
    // folders, one written with a trailing slash (through which a lookup follows the link).
    fs::create_directories(dir / "copy");
    for (const auto& entry : fs::directory_iterator(own))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / "copy" / entry.path().filename());
    fs::create_directory_symlink(own, dir / "link");
    struct Row {
        const char* name;
        std::string handed;  // the variable's value
        fs::path home;       // the HOME the child is given
        fs::path data;       // its XDG_DATA_HOME
        bool keeps;          // the child's HOME is the one given
    };
    const fs::path data_of_user = user / ".local" / "share";
    const fs::path data_chosen = chosen / ".local" / "share";
    const std::vector<Row> rows = {
        {"no folder of that name", "/nonexistent", user, data_of_user, false},
        {"the user's own home, no marker in it", user.string(), user, data_of_user, false},
        {"a relative name", "user", user, data_of_user, false},
        {"the variable set but empty", "", user, data_of_user, false},
        {"a marker copied into another folder", (dir / "copy").string(), user, data_of_user, false},
        {"a link to folders a test process made", (dir / "link").string(), chosen.path(), data_chosen, false},
        {"the same link written with a trailing slash", (dir / "link").string() + "/", chosen.path(), data_chosen,
         false},
        {"folders a test process made, HOME outside them", own, user, data_chosen, false},
        {"folders a test process made, the data folder outside them", own, chosen.path(), data_of_user, false},
        // A folder of this process's: the child keeps the HOME this test chose for it.
        {"folders a test process made", own, chosen.path(), data_chosen, true},
        {"the same written with a trailing slash", std::string(own) + "/", chosen.path(), data_chosen, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path report = dir / "report.txt";
        fs::remove(report);
        const ProgramRun run = run_program(
            fs::read_symlink("/proc/self/exe").string(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=PrivateUserFoldersChild.DISABLED_ReportsWhereItWrites"},
            {std::string(PrivateUserFolders::INHERITED_VARIABLE) + "=" + row.handed, "HOME=" + row.home.string(),
             "XDG_DATA_HOME=" + row.data.string(), std::string(REPORT_VARIABLE) + "=" + report.string()},
            dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        const std::string reported = foundation::read_file(report);
        const std::string child_home = reported.substr(0, reported.find('\n'));
        EXPECT_EQ(child_home == row.home.string(), row.keeps) << reported;
        EXPECT_EQ(contents(user), before) << "the user's folders changed";
    }
}

}  // namespace
}  // namespace tarkel::testing
