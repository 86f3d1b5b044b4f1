#pragma once
#include <filesystem>

// The folder of this process's private copies of native kit modules (plugin.h's ModuleCopy), in
// the system's temporary folder: owner-only, so no other user can swap a copy between its writing
// and its loading, made on first use and removed with what is left in it at exit. A process that
// ends without its exit handlers (a signal, the native-call watchdog's or the crash handler's
// immediate exit, SIGKILL) leaves its folder behind; each program sweeps those of processes that
// no longer run when it starts (foundation/process_folders.h):
//
//     sweep_private_folders();  // at start, before any kit is loaded
//     const fs::path copy = private_folder() / name;
namespace tarkel::plugin_hosts {

/// This process's folder, "tarkel-plugins-<pid>-<start time>-<six characters>", made on the first
/// call. Any thread. Throws std::filesystem::filesystem_error when it cannot be made.
[[nodiscard]] std::filesystem::path private_folder();

/// Removes the folders of private copies that processes no longer running left behind. Failures
/// are ignored.
void sweep_private_folders();

}  // namespace tarkel::plugin_hosts
