#pragma once
#include "foundation/subprocess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A side of a benchmark measured in a fresh process of the benchmark's own program, which hands its
// figures back as one line of "name=value" words on its standard output.
namespace tarkel::bench {

/// This program run again with `arguments`: the "name=value" figures of the last line it printed
/// that holds `first`=, by name. Throws std::runtime_error, with the side's last error output, when
/// the side failed, printed no such line or did not end within `timeout`.
[[nodiscard]] inline std::map<std::string, double> side_figures(
    const std::vector<std::string>& arguments, const std::string& first,
    std::chrono::duration<double> timeout = std::chrono::minutes(30)) {
    std::vector<std::string> command{std::filesystem::canonical("/proc/self/exe").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string side = arguments.empty() ? "the side" : arguments.front();
    foundation::ProcessOutcome outcome;
    try {
        outcome = foundation::run_process(command, timeout);
    } catch (const std::exception& failure) {
        throw std::runtime_error(side + ": " + failure.what());
    }
    const std::size_t at = outcome.stdout_tail.rfind(first + "=");
    if (!outcome.succeeded() || at == std::string::npos)
        throw std::runtime_error(side + " failed: " + outcome.stderr_tail.substr(0, 2000));
    std::map<std::string, double> figures;
    std::istringstream words(outcome.stdout_tail.substr(at, outcome.stdout_tail.find('\n', at) - at));
    for (std::string word; words >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            figures[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
    return figures;
}

}  // namespace tarkel::bench
