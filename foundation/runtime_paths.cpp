/*
 * Works out where shipped files and per-user folders lie from the build kind, the running
 * executable and the environment. One pure function picks the pair of folders to search, and the
 * wrappers feed it this process's own facts, so the same rule can be run over other inputs. The
 * per-user paths try environment variables first and fall back to the home directory, which throws
 * when it cannot be found.
 */
#include "foundation/runtime_paths.h"

#include "foundation/error.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace tarkel::foundation {
namespace {

// An unset variable and an empty one both come back as an empty view. The view points into the
// environment itself, so it holds only until that variable is changed.
std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

std::filesystem::path home_dir() {
    if (auto home = env("HOME"); !home.empty()) return std::filesystem::path(home);
    // With HOME unset or empty, the user database entry of the real user id decides.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    throw Error("cannot determine the home directory for the per-user folders");
}

}  // namespace

std::optional<std::uint64_t> positive_env_setting(const char* name) {
    const std::string_view text = env(name);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "250" gives 250, while "250ms" stops early, "-5" does not
    // parse and a number past 64 bits reports an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

bool is_frozen() { return TARKEL_SHIPPED_BUILD != 0; }

ShippedFolders shipped_folders_for(bool shipped, std::optional<std::filesystem::path> program_dir,
                                   std::filesystem::path source_tree) {
    if (shipped && program_dir) return {program_dir, *program_dir};
    return {std::nullopt, std::move(source_tree)};
}

ShippedFolders shipped_folders() {
    std::optional<std::filesystem::path> program_dir;
    if (is_frozen()) {
        std::error_code ec;
        auto exe = std::filesystem::canonical("/proc/self/exe", ec);
        // If the link cannot be resolved the directory stays unset, and the lookup falls back to
        // the source tree.
        if (!ec) program_dir = exe.parent_path();
    }
    return shipped_folders_for(is_frozen(), std::move(program_dir), std::filesystem::path(TARKEL_SOURCE_ROOT));
}

std::optional<std::filesystem::path> bundle_dir() { return shipped_folders().program_dir; }

std::filesystem::path source_root() { return shipped_folders().source_root; }

std::optional<std::filesystem::path> find_shipped_file(const std::filesystem::path& relative,
                                                       const ShippedFolders& folders) {
    std::error_code ec;
    if (folders.program_dir) {
        auto candidate = *folders.program_dir / relative;
        // An error while checking counts as not there, so the search goes on to the second folder.
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    auto candidate = folders.source_root / relative;
    if (std::filesystem::exists(candidate, ec)) return candidate;
    return std::nullopt;
}

std::optional<std::filesystem::path> find_shipped_file(const std::filesystem::path& relative) {
    return find_shipped_file(relative, shipped_folders());
}

std::filesystem::path user_data_dir() {
    if (auto local = env("LOCALAPPDATA"); !local.empty())
        return std::filesystem::path(local) / "Velmora" / "TarkelStudio";
    // A relative value is passed over: XDG_DATA_HOME=data leads to the folder under home.
    if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty() && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "TarkelStudio";
    return home_dir() / ".local" / "share" / "TarkelStudio";
}

std::filesystem::path user_cache_dir() {
    if (auto xdg = env("XDG_CACHE_HOME"); !xdg.empty() && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "TarkelStudio";
    return home_dir() / ".cache" / "TarkelStudio";
}

std::filesystem::path settings_file() { return user_data_dir() / "settings.ini"; }

}  // namespace tarkel::foundation
