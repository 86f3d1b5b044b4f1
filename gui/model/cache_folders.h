#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

// What Clear Cache does to the download folders: their byte total, the lines naming them, and a
// removal that never follows a link and reports every entry it could not delete. GUI thread
// (synchronous); no Qt.
namespace tarkel::gui {

/// The folder operations the removal goes through: the system's, or a test's that fails some.
struct FolderOps {
    /// The entries of a folder (each as a full path), or the error that kept it from being listed.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder, std::error_code& error)> list;
    /// Deletes a file or a link of any kind (never what it leads to).
    std::function<std::error_code(const std::filesystem::path& entry)> unlink;
    /// Deletes an empty folder.
    std::function<std::error_code(const std::filesystem::path& folder)> rmdir;
};

/// list through std::filesystem::directory_iterator, unlink(2) and rmdir(2).
[[nodiscard]] FolderOps system_folder_ops();

/// The bytes of every regular file (not a link) at any depth below each folder that exists as one
/// (a top folder reached through a link included), dot names too; links to folders below the top
/// are not entered, a folder that cannot be listed is passed over, a file gone before its size is
/// read counts 0.
[[nodiscard]] std::uint64_t cache_bytes(const std::vector<std::filesystem::path>& folders,
                                        const FolderOps& ops = system_folder_ops());

/// The byte count in decimal megabytes, the nearest whole number, an exact half to the even
/// neighbour, no grouping: 2500000 gives "2".
[[nodiscard]] std::string cache_megabytes_text(std::uint64_t bytes);

/// The folders' paths one a line, no line break after the last.
[[nodiscard]] std::string cache_folder_lines(const std::vector<std::filesystem::path>& folders);

/// Removes `folder` and everything below it, depth first, if it exists as a folder. Links are
/// deleted as links and never followed; a top folder that is itself a link is left whole and
/// reported once. Every entry that cannot be deleted or listed is appended to `failed`, then every
/// folder above it up to `folder`, each after what kept it; the removal goes on past each failure.
/// An entry already gone is no failure.
void remove_cache_folder(const std::filesystem::path& folder, std::vector<std::string>& failed,
                         const FolderOps& ops = system_folder_ops());

}  // namespace tarkel::gui
