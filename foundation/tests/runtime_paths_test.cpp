/*
 * Checks where the program looks for its per-user data, settings and cache, and for the files
 * shipped with it. The user folders are tested as tables of environment values against expected
 * paths, with HOME fixed so that results do not depend on who runs them. The bundle and
 * shipped-file tests use the real folders of the running build.
 */
#include "foundation/runtime_paths.h"

#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tarkel::foundation {
namespace {

using tarkel::testing::EnvGuard;

TEST(UserDataDir, FollowsTheEnvironmentRules) {
    struct Row {
        const char* name;
        std::optional<std::string> local_app_data, xdg_data_home;
        std::string expected;
    };
    // A relative XDG path is dropped in favour of the HOME default, but a relative LOCALAPPDATA is
    // kept: "rel/local" gives "rel/local/Velmora/TarkelStudio". Empty counts as unset for both.
    const std::vector<Row> rows = {
        {"neither set", std::nullopt, std::nullopt, "/home/tester/.local/share/TarkelStudio"},
        {"both empty", "", "", "/home/tester/.local/share/TarkelStudio"},
        {"xdg absolute", std::nullopt, "/data/xdg", "/data/xdg/TarkelStudio"},
        {"xdg relative is ignored", std::nullopt, "rel/xdg", "/home/tester/.local/share/TarkelStudio"},
        {"localappdata absolute", "/c/Users/t/AppData/Local", std::nullopt,
         "/c/Users/t/AppData/Local/Velmora/TarkelStudio"},
        {"localappdata relative stays relative", "rel/local", std::nullopt, "rel/local/Velmora/TarkelStudio"},
        {"localappdata wins over xdg", "/local", "/data/xdg", "/local/Velmora/TarkelStudio"},
        {"empty localappdata falls to xdg", "", "/data/xdg", "/data/xdg/TarkelStudio"},
    };
    EnvGuard home("HOME", "/home/tester");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables are set or cleared for every row, so values from the tester's own session
        // cannot decide a result.
        EnvGuard local("LOCALAPPDATA", row.local_app_data);
        EnvGuard xdg("XDG_DATA_HOME", row.xdg_data_home);
        EXPECT_EQ(user_data_dir(), std::filesystem::path(row.expected));
        EXPECT_EQ(settings_file(), std::filesystem::path(row.expected) / "settings.ini");
    }
}

TEST(UserCacheDir, FollowsTheEnvironmentRules) {
    struct Row {
        const char* name;
        std::optional<std::string> xdg_cache_home;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"not set", std::nullopt, "/home/tester/.cache/TarkelStudio"},
        {"empty", "", "/home/tester/.cache/TarkelStudio"},
        {"xdg absolute", "/data/cache", "/data/cache/TarkelStudio"},
        {"xdg relative is ignored", "rel/cache", "/home/tester/.cache/TarkelStudio"},
    };
    EnvGuard home("HOME", "/home/tester");
    // The data directory's Windows variable has no say over the cache.
    EnvGuard local("LOCALAPPDATA", "/local");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EnvGuard xdg("XDG_CACHE_HOME", row.xdg_cache_home);
        EXPECT_EQ(user_cache_dir(), std::filesystem::path(row.expected));
    }
}

TEST(BundleDir, IsTheExecutablesFolderInAShippedBuild) {
    // A build that is not frozen has no bundle folder and takes the source tree as its root, so
    // the remaining checks apply to a frozen one only.
    if (!is_frozen()) {
        EXPECT_FALSE(bundle_dir().has_value());
        EXPECT_EQ(source_root(), std::filesystem::path(TARKEL_TEST_SOURCE_DIR));
        return;
    }
    auto dir = bundle_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->is_absolute());
    // Both sides are resolved first, so a symbolic link in either path does not make the same
    // folder look different.
    EXPECT_EQ(std::filesystem::canonical(*dir), std::filesystem::canonical(TARKEL_TEST_BIN_DIR));
    EXPECT_EQ(source_root(), *dir);
}

TEST(FindShippedFile, FindsFilesBesideTheExecutableOnly) {
    // A name of this process's own, so that the test removes only the file it wrote, whatever
    // another run beside it does in the same folder.
    const std::string name = "shipped_probe_" + std::to_string(::getpid()) + ".txt";
    const auto probe = source_root() / name;
    // Stops before anything is written if the name is already taken, so a file that was there
    // before is never overwritten or removed.
    ASSERT_FALSE(find_shipped_file(name).has_value());
    { std::ofstream(probe) << "x"; }
    // The result is kept and the probe removed before any assertion, since a failing ASSERT leaves
    // the test at once and would leave the file behind.
    auto found = find_shipped_file(name);
    std::filesystem::remove(probe);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, probe);
}

}  // namespace
}  // namespace tarkel::foundation
