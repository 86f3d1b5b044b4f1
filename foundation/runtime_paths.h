#pragma once
#include <filesystem>
#include <optional>

// Where the program's shipped data files and the per-user data and cache directories are. Qt-free and
// stateless: every call reads the environment and the file system afresh, creates nothing and
// checks nothing, so any thread may call any of these at any time.
namespace tarkel::foundation {

/// True in a shipped build (data files beside the executable), false in a development run
/// (data files in the source tree). Fixed when the program is built.
[[nodiscard]] bool is_frozen();

/// The directory holding the running executable, absolute with links resolved; none in a
/// development run.
[[nodiscard]] std::optional<std::filesystem::path> bundle_dir();

/// The second place of every shipped-file lookup: the program directory in a shipped build,
/// the source tree root in a development run.
[[nodiscard]] std::filesystem::path source_root();

/// `relative` under bundle_dir() (when there is one), else under source_root(): the first that
/// exists, or none.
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
