// The folders of one process: named after the process's id and start time, and swept once that
// process no longer runs, also when its id now belongs to another process.
#include "foundation/process_folders.h"

#include "foundation/tests/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "tarkel-test-";

/// The id of a process that has ended and been reaped.
pid_t gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(ProcessFolders, TheStartTimeIsThisProcesssOwnAndNoneForAGoneOne) {
    const std::optional<std::uint64_t> mine = process_start_time(::getpid());
    ASSERT_TRUE(mine);
    // The kernel's own count for this process, read here without the command name's parentheses.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    EXPECT_EQ(*mine, std::stoull(field));
    EXPECT_FALSE(process_start_time(gone_pid()));
}

TEST(ProcessFolders, AFolderIsOwnerOnlyAndNamedByTheProcess) {
    testing::TempDir dir;
    const fs::path made = make_process_folder(dir.path(), PREFIX);
    const std::string expected =
        std::string(PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(*process_start_time(::getpid())) + "-";
    const std::string name = made.filename().string();
    EXPECT_TRUE(name.starts_with(expected)) << name;
    EXPECT_EQ(name.size(), expected.size() + 6) << name;
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    EXPECT_NE(make_process_folder(dir.path(), PREFIX), made) << "each call makes a folder of its own";
}

TEST(ProcessFolders, OnlyTheFoldersOfEndedProcessesAreSwept) {
    testing::TempDir dir;
    const std::string me = std::to_string(::getpid());
    const std::string started = std::to_string(*process_start_time(::getpid()));
    const std::string gone = std::to_string(gone_pid());
    struct Row {
        const char* what;
        std::string name;
        bool swept;
    };
    const std::vector<Row> rows{
        {"this running process", std::string(PREFIX) + me + "-" + started + "-a1b2c3", false},
        {"an ended process", std::string(PREFIX) + gone + "-" + started + "-a1b2c3", true},
        {"an ended process whose id now runs another", std::string(PREFIX) + me + "-" + started + "1-a1b2c3", true},
        {"another prefix", "tarkel-other-" + gone + "-1-a1b2c3", false},
        {"no start time", std::string(PREFIX) + gone + "-a1b2c3", false},
        {"a start time that is no number", std::string(PREFIX) + gone + "-x1-a1b2c3", false},
    };
    for (const Row& row : rows) {
        fs::create_directory(dir / row.name);
        std::ofstream(dir / row.name / "kit.vmp") << "copy";
    }
    // Neither a file nor a link under such a name is a folder to sweep.
    std::ofstream(dir / (std::string(PREFIX) + gone + "-1-file00")) << "not a folder";
    testing::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), dir / (std::string(PREFIX) + gone + "-1-link00"));

    sweep_process_folders(dir.path(), PREFIX);
    for (const Row& row : rows) EXPECT_EQ(fs::exists(dir / row.name), !row.swept) << row.what;
    EXPECT_TRUE(fs::exists(dir / (std::string(PREFIX) + gone + "-1-file00")));
    EXPECT_TRUE(fs::is_symlink(dir / (std::string(PREFIX) + gone + "-1-link00")));
    EXPECT_TRUE(fs::exists(elsewhere.path()));
}

}  // namespace
}  // namespace tarkel::foundation
