/*
 * Measures, names and deletes cache folders. Both walks list a folder in full before they act on
 * its entries, and classify each entry without following links, so a link below the top never
 * leads out of the tree. Measuring passes over what it cannot read; removal notes each failed
 * path, carries on, and deletes a folder only once its contents are gone. Entry types and file
 * sizes come straight from the system even when the folder operations are replaced.
 */
#include "gui/model/cache_folders.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tarkel::gui {

namespace fs = std::filesystem;

namespace {

// errno means something only after a failed call, so it is read for a nonzero result alone, before
// another call can overwrite it.
std::error_code last_error(int result) {
    return result == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

bool gone(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

fs::file_type type_of(const fs::path& entry) {
    std::error_code error;
    return fs::symlink_status(entry, error).type();  // not_found on an error: no regular file
}

void add_bytes(const fs::path& folder, const FolderOps& ops, std::uint64_t& total) {
    std::error_code error;
    const std::vector<fs::path> entries = ops.list(folder, error);
    if (error) return;
    for (const fs::path& entry : entries) {
        const fs::file_type type = type_of(entry);
        if (type == fs::file_type::directory) {
            add_bytes(entry, ops, total);
        } else if (type == fs::file_type::regular) {
            std::error_code size_error;
            const std::uintmax_t size = fs::file_size(entry, size_error);
            if (!size_error) total += size;
        }
    }
}

// True when `folder` is gone afterwards.
bool remove_tree(const fs::path& folder, std::vector<std::string>& failed, const FolderOps& ops) {
    std::error_code error;
    const std::vector<fs::path> entries = ops.list(folder, error);
    if (error) {
        // The folder may vanish between its parent's listing and this one.
        if (gone(error)) return true;
        failed.push_back(folder.string());  // nothing below it is touched, so it cannot go either
        return false;
    }
    bool emptied = true;
    for (const fs::path& entry : entries) {
        if (type_of(entry) == fs::file_type::directory) {
            // The child has already added its own path to the list, so only the flag travels up.
            if (!remove_tree(entry, failed, ops)) emptied = false;
            continue;
        }
        if (const std::error_code unlinked = ops.unlink(entry); unlinked && !gone(unlinked)) {
            failed.push_back(entry.string());
            emptied = false;
        }
    }
    // rmdir refuses a folder that still has entries, so it is not tried. If x in a/b cannot be
    // deleted, the list receives a/b/x, a/b, a in that order.
    if (!emptied) {
        failed.push_back(folder.string());
        return false;
    }
    if (const std::error_code removed = ops.rmdir(folder); removed && !gone(removed)) {
        failed.push_back(folder.string());
        return false;
    }
    return true;
}

}  // namespace

FolderOps system_folder_ops() {
    return FolderOps{
        .list =
            [](const fs::path& folder, std::error_code& error) {
                std::vector<fs::path> entries;
                fs::directory_iterator it(folder, error);
                // An error midway ends the loop with a partial list and `error` set; both walks
                // then discard the list.
                for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(it->path());
                return entries;
            },
        .unlink = [](const fs::path& entry) { return last_error(::unlink(entry.c_str())); },
        .rmdir = [](const fs::path& folder) { return last_error(::rmdir(folder.c_str())); },
    };
}

std::uint64_t cache_bytes(const std::vector<fs::path>& folders, const FolderOps& ops) {
    std::uint64_t total = 0;
    for (const fs::path& folder : folders) {
        std::error_code error;
        if (fs::is_directory(folder, error)) add_bytes(folder, ops, total);
    }
    return total;
}

std::string cache_megabytes_text(std::uint64_t bytes) {
    // to_chars rounds the exact binary value, an exact half to the even neighbour.
    char text[32];
    // The largest 64-bit count gives 14 digits here, so the buffer is always long enough.
    const auto end =
        std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1e6, std::chars_format::fixed, 0);
    return std::string(text, end.ptr);
}

std::string cache_folder_lines(const std::vector<fs::path>& folders) {
    std::string lines;
    for (const fs::path& folder : folders) lines += (lines.empty() ? "" : "\n") + folder.string();
    return lines;
}

void remove_cache_folder(const fs::path& folder, std::vector<std::string>& failed, const FolderOps& ops) {
    const fs::file_type type = type_of(folder);
    if (type == fs::file_type::symlink) {
        // Removing the link would leave the cache's files behind it; following it would delete
        // a folder the program does not own.
        std::error_code error;
        // A link to a file or to nothing stays in place unreported, since no folder lies behind
        // it.
        if (fs::is_directory(folder, error)) failed.push_back(folder.string());
        return;
    }
    if (type == fs::file_type::directory) (void)remove_tree(folder, failed, ops);
}

}  // namespace tarkel::gui
