#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Folders a process keeps below a shared folder (the system's temporary folder) for as long as it
// runs: private copies of native kit modules, scratch space. Each owner removes its own on every
// ordinary way out; a signal, a watchdog's or a crash's immediate exit, or SIGKILL skip those ways,
// so every start sweeps what processes that are gone left behind. A folder's name holds its
// owner's process id and start time, so a process that now runs under a reused id is not taken
// for the owner:
//
//     sweep_process_folders(fs::temp_directory_path(), "tarkel-plugins-");  // at start
//     const fs::path mine = make_process_folder(fs::temp_directory_path(), "tarkel-plugins-");
namespace tarkel::foundation {

/// The start time of the running process `pid`, in clock ticks after the system's boot (the 22nd
/// field of /proc/<pid>/stat); none when no such process runs or the system does not say.
[[nodiscard]] std::optional<std::uint64_t> process_start_time(pid_t pid);

/// Whether the process that had the id `pid` and started at `start_time` (process_start_time) has
/// ended: no process has the id, or the one that has it started at another time. One this process
/// may not signal (another user's) is not taken for ended.
[[nodiscard]] bool process_has_ended(pid_t pid, std::uint64_t start_time);

/// Creates a new folder in `parent`, owner-only, named `prefix`, this process's id, "-", its start
/// time, "-" and six random letters or digits. Throws std::filesystem::filesystem_error.
[[nodiscard]] std::filesystem::path make_process_folder(const std::filesystem::path& parent, std::string_view prefix);

/// The folders in `parent` (not below it) named as make_process_folder names them for `prefix`
/// whose process no longer runs: no process has the id, or the one that has it started at another
/// time. Not those of running processes, of processes this one may not signal (another user's), nor
/// links. Empty when `parent` cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> ended_process_folders(const std::filesystem::path& parent,
                                                                       std::string_view prefix);

/// Removes, with everything in them, the ended_process_folders of `parent` for `prefix`; every other
/// name stays. Failures are ignored.
void sweep_process_folders(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace tarkel::foundation
