#include "foundation/settings_file.h"

#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/process_folders.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace tarkel::foundation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view STAND_IN_PREFIX = "tarkel-settings-";

// What this process said of settings files, and the private files that stand for refused ones.
struct Refused {
    std::mutex mutex;  // guards everything below
    std::set<fs::path> reported;
    std::optional<fs::path> folder;  // made on the first stand-in, removed with the process
    std::map<fs::path, fs::path> stand_ins;

    ~Refused() {
        std::error_code ignored;
        if (folder) fs::remove_all(*folder, ignored);
    }
};

Refused& refused() {
    static Refused state;
    return state;
}

void report(const fs::path& path, const std::string& reason) {
    Refused& state = refused();
    {
        const std::scoped_lock lock(state.mutex);
        if (!state.reported.insert(path).second) return;
    }
    write_err("[settings] " + path.string() + ": " + reason +
              "; the default settings are used and the file is left as it is\n");
}

}  // namespace

std::optional<std::string> settings_file_refusal(const fs::path& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        struct stat entry {};
        // Nothing there, or nothing that can be reached: the file reads as missing, and a write fails.
        if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
        return std::string(S_ISLNK(entry.st_mode) ? "a link to nothing" : "not a regular file");
    }
    if (!S_ISREG(target.st_mode)) return std::string("not a regular file");
    if (static_cast<std::uint64_t>(target.st_size) > SETTINGS_MAX_BYTES) return larger_than(SETTINGS_MAX_BYTES);
    return std::nullopt;
}

std::optional<std::string> read_settings_file(const fs::path& path) {
    try {
        // Opened without waiting and looked at on the descriptor: a FIFO, a device or a file past
        // the bound is refused there, unread.
        return read_regular_file(path, SETTINGS_MAX_BYTES);
    } catch (const FileRefusedError& error) {
        report(path, error.reason());
    } catch (const std::exception&) {
        // A folder or a link to nothing is refused as the windowed program's store refuses it; a
        // file missing or unreadable leaves the settings unset without a line, as at a first start.
        if (const std::optional<std::string> why = settings_file_refusal(path)) report(path, *why);
    }
    return std::nullopt;
}

fs::path settings_file_to_open(const fs::path& path) {
    const std::optional<std::string> why = settings_file_refusal(path);
    if (!why) return path;
    report(path, *why);
    Refused& state = refused();
    const std::scoped_lock lock(state.mutex);
    if (const auto known = state.stand_ins.find(path); known != state.stand_ins.end()) return known->second;
    if (!state.folder) {
        const fs::path temp = fs::temp_directory_path();
        sweep_process_folders(temp, STAND_IN_PREFIX);
        state.folder = make_process_folder(temp, STAND_IN_PREFIX);
    }
    const fs::path stand_in = *state.folder / ("settings-" + std::to_string(state.stand_ins.size() + 1) + ".ini");
    state.stand_ins.emplace(path, stand_in);
    return stand_in;
}

}  // namespace tarkel::foundation
