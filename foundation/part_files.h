#pragma once
#include <filesystem>
#include <string>

// The temporary siblings of files being written (file_io.h's TemporarySibling,
// "<target>.<pid>-<start time>-XXXXXX.part") are removed by their owner on every ordinary way out;
// a signal that ends the process (Ctrl-C, SIGTERM), or a library ending it by exit() (Qt, when its
// display goes), skips those ways and left downloads and exports behind for good. Every sibling
// alive is listed here, where a handler for the ending signals and one run at exit remove them.
// What a process left anyway (SIGKILL, a power cut) names its writer, as the process folders do,
// and goes with the next sibling made in that folder once that writer no longer runs; a program
// that writes into folders of the user's choosing (an export beside its target) also journals
// the folders it writes in, and its next start sweeps those a run that has ended wrote in.
//
//     remove_parts_on_termination();               // once, at a program's start
//     journal_part_folders(data_dir / "part_folders");  // once, where the program keeps its data
//     sweep_stale_parts(models_dir());              // before writing into a folder by other means
namespace tarkel::foundation {

/// Installs handlers of SIGINT, SIGTERM and SIGHUP that remove every live temporary sibling, then
/// end the process with the signal as before, and a handler that removes them when the process
/// exits (exit() or quick_exit()). A signal whose disposition is not the default (a handler of the
/// program's own, or ignored) is left alone. Idempotent; call from the main thread.
void remove_parts_on_termination();

/// Sweeps (sweep_stale_parts) every folder that a process now ended recorded in the journal folder
/// `journal` (made when missing), forgets those records, and from now on records there each folder
/// this process makes a temporary sibling in, absolute, the first time it does: a run that ends
/// with no way out leaves its siblings for its next start to find wherever they lie, and only
/// those of writers that no longer run go. The record goes when this process exits. Failures are
/// ignored: the journal only spares the user stale files. Call once, from the main thread, before
/// any worker writes.
void journal_part_folders(const std::filesystem::path& journal);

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

/// For TemporarySibling only: records `folder`, where a sibling is about to be made, in the journal
/// when there is one (journal_part_folders), before the sibling exists, so that a kill at any
/// moment after it is made leaves it found.
void _journal_part_folder(const std::filesystem::path& folder) noexcept;

/// For TemporarySibling only: lists the sibling at `path` (one past the 64 alive at once, or a path
/// longer than 4095 bytes, is simply not removed on a signal) and takes it off again.
void _list_part(const std::filesystem::path& path) noexcept;
void _unlist_part(const std::filesystem::path& path) noexcept;

}  // namespace tarkel::foundation
