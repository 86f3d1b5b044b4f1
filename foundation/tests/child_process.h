#pragma once
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <thread>

// Ending the servers a test forks for itself (a private X display, a private sound server).
namespace tarkel::testing {

/// Ends the child process `pid` as a server that goes away ends: SIGTERM, up to 2 s to exit, then
/// SIGKILL; reaps it either way.
inline void end_child(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace tarkel::testing
