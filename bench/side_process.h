#pragma once
#include "foundation/subprocess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A side of a benchmark measured in a fresh process of the benchmark's own program, which hands its
// figures back as one line of "name=value" words on its standard output.
namespace tarkel::bench {

/// The "name=value" figures of the last line of `output` that holds `first`=, every one of that
/// line by name (those before `first` too); none when no line holds it.
[[nodiscard]] inline std::optional<std::map<std::string, double>> side_line_figures(const std::string& output,
                                                                                    const std::string& first) {
    std::size_t at = output.rfind(first + "=");
    // A figure whose name ends in `first` ("close_stall" for "stall") is not it.
    while (at != std::string::npos && at > 0 && output[at - 1] != ' ' && output[at - 1] != '\n')
        at = output.rfind(first + "=", at - 1);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t line = output.rfind('\n', at);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    std::map<std::string, double> figures;
    std::istringstream words(output.substr(start, output.find('\n', at) - start));
    for (std::string word; words >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            figures[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
    return figures;
}

/// This program run again with `arguments`: side_line_figures of what it printed. Throws
/// std::runtime_error, with the side's last error output, when the side failed, printed no such
/// line or did not end within `timeout`.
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
    std::optional<std::map<std::string, double>> figures = side_line_figures(outcome.stdout_tail, first);
    if (!outcome.succeeded() || !figures)
        throw std::runtime_error(side + " failed: " + outcome.stderr_tail.substr(0, 2000));
    return std::move(*figures);
}

}  // namespace tarkel::bench
