#pragma once
#include "bench/bench_support.h"
#include "foundation/subprocess.h"

#include <benchmark/benchmark.h>  // the State side_rounds runs

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A side of a benchmark measured in a fresh process of the benchmark's own program, which hands its
// figures back as one line of "name=value" words on its standard output, and rounds of such sides.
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

/// Each side's figures, one per round: the side's name, then the figure's.
using Figures = std::map<std::string, std::map<std::string, std::vector<double>>>;

/// One round per iteration of `state`: every side of `names` once (`side` measures one, each in a
/// fresh process), the round's time the sum of their `time_figure` figures, starting one side further on
/// than the round before; before the first round into `kept`, every side once unrecorded, so the
/// page cache and code caches are warm. A round is kept only whole, so that every side's n-th
/// figure is of the same round; a side that fails fails the benchmark's pass (failing_on_error).
inline void side_rounds(benchmark::State& state, const std::vector<std::string>& names,
                        const std::function<std::map<std::string, double>(const std::string&)>& side, Figures& kept,
                        const std::string& time_figure = "stall") {
    static std::map<const Figures*, std::size_t> firsts;
    failing_on_error(state, [&] {
        if (kept.empty())
            for (const std::string& name : names) (void)side(name);
        std::size_t& first = firsts[&kept];
        for (auto _ : state) {
            std::map<std::string, std::map<std::string, double>> round;
            double seconds = 0.0;  // the round's time: what its sides held the window, or took
            for (std::size_t k = 0; k < names.size(); ++k) {
                const std::string& name = names[(first + k) % names.size()];
                round[name] = side(name);
                seconds += round[name].at(time_figure);
            }
            for (const auto& [name, figures] : round)
                for (const auto& [figure, value] : figures) kept[name][figure].push_back(value);
            first = (first + 1) % names.size();
            state.SetIterationTime(seconds);
        }
    });
}

}  // namespace tarkel::bench
