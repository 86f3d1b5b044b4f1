#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The two process services of an update: the installer's run, waited for with its output
// captured, and the detached start of the new program. A seam, so the check's tests can stand in
// for either; updater/posix_process.h is the system's.
namespace tarkel::updater {

/// How a captured run ended.
struct ProcessResult {
    /// The exit status; a run ended by a signal gives the signal's number negated.
    int status = 0;
    /// Standard output and standard error, decoded as UTF-8 with bad bytes replaced.
    std::string out;
    std::string err;
};

class Process {
public:
    virtual ~Process() = default;
    /// Runs `argv` (argv[0] the program's path) to its end. Throws SystemError when it cannot start.
    [[nodiscard]] virtual ProcessResult run_captured(const std::vector<std::string>& argv) = 0;
    /// Starts `program` with no arguments in a session of its own and does not wait for it.
    /// Throws SystemError when it cannot start.
    virtual void spawn_detached(const std::filesystem::path& program) = 0;
};

}  // namespace tarkel::updater
