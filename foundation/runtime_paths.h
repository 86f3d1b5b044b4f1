#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

// Where the program's shipped data files and the per-user data and cache directories are. Qt-free and
// stateless: every call reads the environment and the file system afresh, creates nothing and
// checks nothing, so any thread may call any of these at any time.
namespace tarkel::foundation {

/// The whole number above 0 that the environment variable `name` holds (a numeric setting such
/// as a bound in milliseconds), if it holds one: anything else, 0 included, is no setting.
[[nodiscard]] std::optional<std::uint64_t> positive_env_setting(const char* name);

/// True in a shipped build (data files beside the executable), false in a development run
/// (data files in the source tree). Fixed when the program is built.
[[nodiscard]] bool is_frozen();

/// The two folders every shipped-file lookup searches, in this order.
struct ShippedFolders {
    /// The program directory in a shipped build; none in a development run.
    std::optional<std::filesystem::path> program_dir;
    /// The program directory again in a shipped build, the source tree root in a development run.
    std::filesystem::path source_root;
};

/// The folders of a shipped build (`shipped`, its executable in `program_dir`) or of a development
/// run over `source_tree`. A shipped build whose program directory is unknown searches the source
/// tree, as a development run does.
[[nodiscard]] ShippedFolders shipped_folders_for(bool shipped, std::optional<std::filesystem::path> program_dir,
                                                 std::filesystem::path source_tree);

/// This program's folders: shipped_folders_for(is_frozen(), the running executable's directory
/// (absolute, links resolved), the source tree it was built from).
[[nodiscard]] ShippedFolders shipped_folders();

/// The directory holding the running executable, absolute with links resolved; none in a
/// development run. shipped_folders().program_dir.
[[nodiscard]] std::optional<std::filesystem::path> bundle_dir();

/// The second place of every shipped-file lookup: the program directory in a shipped build,
/// the source tree root in a development run. shipped_folders().source_root.
[[nodiscard]] std::filesystem::path source_root();

/// `relative` under the program directory (when there is one), else under the source root: the
/// first file or folder of that name that exists, or none. Nothing is cached.
[[nodiscard]] std::optional<std::filesystem::path> find_shipped_file(const std::filesystem::path& relative,
                                                                     const ShippedFolders& folders);
/// The same over shipped_folders().
[[nodiscard]] std::optional<std::filesystem::path> find_shipped_file(const std::filesystem::path& relative);

/// The per-user data directory, possibly not yet existing:
/// $LOCALAPPDATA/Velmora/TarkelStudio when LOCALAPPDATA is set and not empty (used unchanged, a
/// relative value stays relative), else $XDG_DATA_HOME/TarkelStudio when that is an absolute
/// path, else ~/.local/share/TarkelStudio. Throws tarkel::Error when no home directory is known.
[[nodiscard]] std::filesystem::path user_data_dir();

/// The per-user cache directory, possibly not yet existing: $XDG_CACHE_HOME/TarkelStudio when that
/// is an absolute path, else ~/.cache/TarkelStudio. What lies there can be rebuilt at any time.
/// Throws tarkel::Error when no home directory is known.
[[nodiscard]] std::filesystem::path user_cache_dir();

/// settings.ini directly in user_data_dir().
[[nodiscard]] std::filesystem::path settings_file();

}  // namespace tarkel::foundation
