#pragma once
#include <string>

// The names threads carry in crash reports and in the system. Kept apart from the launcher so
// the crash reporter, which the launcher calls, can name a thread without including it.
namespace tarkel::foundation {

/// Names the calling thread for crash reports and the system (first 15 bytes).
void name_current_thread(const std::string& name);

/// The calling thread's name: as given to the launcher or name_current_thread(), "MainThread"
/// for the process's first thread, else the system's name of it, "?" when that is empty.
[[nodiscard]] std::string current_thread_name();

}  // namespace tarkel::foundation
