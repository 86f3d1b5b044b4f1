#pragma once
#include "foundation/error.h"  // the errors' base

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Running an outside command-line program and waiting for it: argv goes to the program as it is,
// with no shell between, so no text in it can change what runs. The program gets its own process
// group, and whatever it started is ended with it on every way out (a finished run, a time-out, an
// error here), so no helper of it outlives the call. Qt-free; runs on the calling thread, which it
// blocks until the program ends.
namespace tarkel::foundation {

/// The program could not be started; the message is "cannot start <path>: <the system's reason>".
class SubprocessStartError : public tarkel::Error {
public:
    using Error::Error;
};

/// The program ran past its time-out and was killed with its group; the message is "<path> did not
/// finish within 1800 s".
class SubprocessTimeout : public tarkel::Error {
public:
    using Error::Error;
};

/// How a program ended, with the ends of what it wrote.
struct ProcessOutcome {
    std::optional<int> exit_status;  ///< none when a signal ended it
    std::optional<int> signal;       ///< the signal that ended it
    /// The last characters of standard output and standard error, as UTF-8 (malformed bytes
    /// replaced), cut on character boundaries.
    std::string stdout_tail, stderr_tail;
    [[nodiscard]] bool succeeded() const noexcept { return exit_status == 0; }
};

/// Runs argv[0] (a path; no search of PATH) with the arguments argv, standard input from
/// /dev/null, standard output and standard error drained as they come and the last `tail_chars`
/// characters of each kept. Throws SubprocessStartError (also for an empty argv),
/// SubprocessTimeout after `timeout`, InternalError when the system's pipes or waits fail.
[[nodiscard]] ProcessOutcome run_process(const std::vector<std::string>& argv, std::chrono::duration<double> timeout,
                                         std::size_t tail_chars = 4096);

}  // namespace tarkel::foundation
