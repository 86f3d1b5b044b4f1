#pragma once
#include "foundation/tests/test_support.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

// Ending the servers a test forks for itself (a private X display, a private sound server), and
// seeing that a process a test left to others has ended.
namespace tarkel::testing {

/// Ends the child process `pid` as a server that goes away ends: SIGTERM, up to 2 s to exit, then
/// SIGKILL; reaps it either way.
inline void end_child(pid_t pid) {
    ::kill(pid, SIGTERM);
    const bool exited = eventually([pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(2),
                                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

/// Whether process `pid`, someone else's child, is gone (or only a zombie nobody has reaped yet),
/// waiting up to `bound` for a kill to land.
inline bool process_ended(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return eventually(
        [pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return true;
            const auto close = line.rfind(')');
            return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
        },
        bound, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

}  // namespace tarkel::testing
