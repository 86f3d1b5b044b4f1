#pragma once
#include "foundation/tests/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

// The per-user folders of a process that must leave the user's own alone (every test program, by
// its main, and the screenshot tool): HOME and the XDG data, config, cache, state and runtime
// folders point into one fresh folder of the process's own while the object lives, and
// LOCALAPPDATA, which the per-user data folder would take first, is unset. Whatever the process
// computes from them (the program's data, settings, log and cache folders, Qt's standard places,
// the font and shader caches of the libraries below) lands there, and so does what every child
// it starts computes; INHERITED_VARIABLE names the folder for them, and a marker inside it says
// that it is one such a process made (inherited(), which a test program's main asks before it
// keeps the folders it was handed). Make it first thing in main, before any thread:
//
//     int main(int argc, char** argv) {
//         const tarkel::testing::PrivateUserFolders folders;
//         ...
//     }
namespace tarkel::testing {

class PrivateUserFolders {
public:
    /// Set to the folder for the children of a process that made one.
    static constexpr const char* INHERITED_VARIABLE = "TARKEL_TEST_USER_FOLDERS";

    PrivateUserFolders() {
        namespace fs = std::filesystem;
        fs::create_directories(home());
        // The runtime folder holds sockets and must be the user's alone, or its readers refuse it.
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home() / ".local" / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
        std::ofstream(root_.path() / MARKER) << "the per-user folders of a test process, removed when it ends\n";
        ::setenv(INHERITED_VARIABLE, root_.path().c_str(), 1);
    }

    /// Whether this process was handed folders that a process of the tree made for its children:
    /// INHERITED_VARIABLE names a folder (not a link) holding the marker. Any other value (a
    /// setting left in a shell, a folder that is gone or is the user's own) is no reason to keep
    /// the environment's HOME and XDG folders.
    [[nodiscard]] static bool inherited() {
        namespace fs = std::filesystem;
        const char* given = std::getenv(INHERITED_VARIABLE);
        if (!given || !*given) return false;
        std::error_code error;
        const fs::path folder(given);
        return folder.is_absolute() && fs::is_directory(fs::symlink_status(folder, error)) &&
               fs::is_regular_file(fs::symlink_status(folder / MARKER, error));
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

    /// HOME: the folder every per-user default falls back to.
    [[nodiscard]] std::filesystem::path home() const { return root_ / "home"; }
    /// XDG_DATA_HOME, in HOME where the per-user default would put it.
    [[nodiscard]] std::filesystem::path data_home() const { return home() / ".local" / "share"; }
    /// XDG_RUNTIME_DIR, owner-only.
    [[nodiscard]] std::filesystem::path runtime() const { return root_ / "runtime"; }

private:
    /// The marker's name in the folder INHERITED_VARIABLE names.
    static constexpr const char* MARKER = ".tarkel-test-user-folders";
    TempDir root_;  // removed with everything in it when the object goes
};

}  // namespace tarkel::testing
