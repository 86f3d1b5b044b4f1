#include "foundation/runtime_paths.h"

#include "foundation/error.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tarkel::foundation {
namespace {

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

std::filesystem::path home_dir() {
    if (auto home = env("HOME"); !home.empty()) return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    throw Error("cannot determine the home directory for the per-user folders");
}

}  // namespace

bool is_frozen() { return TARKEL_SHIPPED_BUILD != 0; }

std::optional<std::filesystem::path> bundle_dir() {
    if (!is_frozen()) return std::nullopt;
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

std::filesystem::path source_root() {
    if (auto dir = bundle_dir()) return *dir;
    return std::filesystem::path(TARKEL_SOURCE_ROOT);
}

std::optional<std::filesystem::path> find_shipped_file(const std::filesystem::path& relative) {
    std::error_code ec;
    if (auto dir = bundle_dir()) {
        auto candidate = *dir / relative;
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    auto candidate = source_root() / relative;
    if (std::filesystem::exists(candidate, ec)) return candidate;
    return std::nullopt;
}

std::filesystem::path user_data_dir() {
    if (auto local = env("LOCALAPPDATA"); !local.empty())
        return std::filesystem::path(local) / "Velmora" / "TarkelStudio";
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
