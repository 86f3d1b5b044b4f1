#pragma once
#include <filesystem>
#include <string>

// The temporary siblings of files being written (file_io.h's TemporarySibling,
// "<target>.<pid>-<start time>-XXXXXX.part") are removed by their owner on every ordinary way out;
// a signal that ends the process (Ctrl-C, SIGTERM) skips those ways and left downloads and exports
// behind for good. Every sibling alive is listed here, where a handler for the ending signals
// removes them before the signal takes its course. What a process left anyway (SIGKILL, a power
// cut) names its writer, as the process folders do, and goes with the next sibling made in that
// folder once that writer no longer runs.
//
//     remove_parts_on_termination();   // once, at a program's start
//     sweep_stale_parts(models_dir());  // before writing into a folder by other means
namespace tarkel::foundation {

/// Installs handlers of SIGINT, SIGTERM and SIGHUP that remove every live temporary sibling, then
/// end the process with the signal as before. A signal whose disposition is not the default (a
/// handler of the program's own, or ignored) is left alone. Idempotent; call from the main thread.
void remove_parts_on_termination();

/// Removes every live temporary sibling now, async-signal-safe: for a way out that skips their
/// owners (a signal handler, or a process ending at once by _exit).
void remove_listed_parts() noexcept;

/// Removes the temporary siblings in `folder` (not below it) whose writer is gone: named
/// "<name>.<pid>-<start time>-<6 letters or digits>.part" by a process that no longer runs
/// (process_folders.h's process_has_ended), or named "<name>.<6 letters or digits>.part" as
/// siblings once were, which tell no writer, and then last written before this process started and
/// at least ten minutes ago, so a download another process has in hand is never touched. Every new
/// TemporarySibling sweeps its folder first. Failures are ignored.
void sweep_stale_parts(const std::filesystem::path& folder);

/// For TemporarySibling only: what a sibling's name holds between its target's name and its six
/// random letters or digits, ".<pid>-<start time>-" of this process (of the child after a fork), or
/// "." where the system does not tell the start time.
[[nodiscard]] std::string _part_mark();

/// For TemporarySibling only: lists the sibling at `path` (one past the 64 alive at once, or a path
/// longer than 4095 bytes, is simply not removed on a signal) and takes it off again.
void _list_part(const std::filesystem::path& path) noexcept;
void _unlist_part(const std::filesystem::path& path) noexcept;

}  // namespace tarkel::foundation
