/*
 * Checks a small tool's words and turns a wrong command line into text and an exit status, with
 * each refusal ending in refuse(), which sets the status 2.
 */
#include "foundation/tool_usage.h"

#include "foundation/console.h"

#include <algorithm>
#include <utility>

namespace tarkel::foundation {

ToolUsage::ToolUsage(std::string program, std::string usage) : program_(std::move(program)), usage_(std::move(usage)) {}

bool ToolUsage::asks_for_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// A lone "-" has size 1 and so passes as a positional, while "--" counts as an option.
bool ToolUsage::is_option(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

int ToolUsage::help() const {
    write_out(usage_);
    return 0;
}

int ToolUsage::refuse(std::string_view why) const {
    write_err(program_ + ": " + std::string(why) + "\n" + usage_);
    return 2;
}

int ToolUsage::unknown_option(std::string_view argument) const {
    return refuse("unknown option " + std::string(argument));
}

std::optional<int> ToolUsage::check_positionals(std::span<const std::string_view> arguments,
                                                std::span<const std::string_view> names) const {
    // Help wins over every fault: "--bogus --help" prints the usage and returns 0.
    if (std::any_of(arguments.begin(), arguments.end(), asks_for_help)) return help();
    for (const std::string_view argument : arguments)
        if (is_option(argument)) return unknown_option(argument);
    if (arguments.size() > names.size()) return refuse("unexpected argument " + std::string(arguments[names.size()]));
    if (arguments.size() < names.size()) {
        std::string missing;
        // Each name brings its own leading space: with one of two words given, i starts at 1 and
        // the text becomes "missing <out folder>".
        for (std::size_t i = arguments.size(); i < names.size(); ++i) missing += " " + std::string(names[i]);
        return refuse("missing" + missing);
    }
    return std::nullopt;
}

}  // namespace tarkel::foundation
