#pragma once
#include "foundation/tests/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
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
        // Qt 3D's shader cache, which would otherwise lie in the system's temporary folder, files
        // named by their digest that outlive every run.
        fs::create_directories(home() / ".cache" / "qt3d");
        ::setenv("QT3D_WRITABLE_CACHE_PATH", (home() / ".cache" / "qt3d").c_str(), 1);
        std::ofstream(root_.path() / MARKER) << "the per-user folders of a test process, removed when it ends\n";
        ::setenv(INHERITED_VARIABLE, root_.path().c_str(), 1);
    }

    /// Whether this process was handed folders that a process of the tree made for its children:
    /// INHERITED_VARIABLE names a folder (not a link, however it is written) holding the marker,
    /// and HOME and every XDG folder set (and LOCALAPPDATA, which the data folder would take
    /// first) lie inside it. Any other value (a setting left in a shell, a folder that is gone or
    /// is the user's own, a marker copied elsewhere) is no reason to keep the environment's HOME
    /// and XDG folders.
    [[nodiscard]] static bool inherited() {
        namespace fs = std::filesystem;
        const char* given = std::getenv(INHERITED_VARIABLE);
        if (!given || !*given) return false;
        // A name ending in a slash is looked up through a link it names: the checks are of the
        // name without it, the link's own.
        std::string name(given);
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        const fs::path folder(name);
        std::error_code error;
        if (!folder.is_absolute() || !fs::is_directory(fs::symlink_status(folder, error)) ||
            !fs::is_regular_file(fs::symlink_status(folder / MARKER, error)))
            return false;
        const fs::path root = fs::canonical(folder, error);
        if (error) return false;
        const auto inside = [&root](const char* variable, bool required) {
            const char* value = std::getenv(variable);
            if (!value || !*value) return !required;
            std::error_code unresolved;
            const fs::path path = fs::weakly_canonical(fs::path(value), unresolved);
            if (unresolved || !fs::path(value).is_absolute()) return false;
            const auto [in_root, in_path] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
            return in_root == root.end() && in_path != path.end();
        };
        if (!inside("HOME", true)) return false;
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                     "XDG_RUNTIME_DIR", "LOCALAPPDATA"})
            if (!inside(variable, false)) return false;
        return true;
    }

    /// A fresh folder inside the one this process hands its children, for a per-user folder a test
    /// chooses for a child test program (a home, a cache): the child keeps the folders it is
    /// handed only where they lie inside that one. Removed with the object.
    [[nodiscard]] static TempDir for_a_child() {
        const char* handed = std::getenv(INHERITED_VARIABLE);
        if (!handed || !*handed) throw std::logic_error("this process hands its children no folders");
        return TempDir(std::filesystem::path(handed));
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
