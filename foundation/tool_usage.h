#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The command line of a small tool that reads its few words by hand (the batch programs, whose
// forms are fixed, use CommandLineParser): --help or -h writes the usage on standard output with
// status 0; a wrong command line writes one line saying what was wrong, "<program>: <why>", then
// the usage on standard error, with status 2.
//
//   const ToolUsage usage("tarkel_polar_assets", "usage: tarkel_polar_assets <kit config.json> <out folder>\n");
//   const std::string_view names[] = {"<kit config.json>", "<out folder>"};
//   const std::vector<std::string_view> args(argv + 1, argv + argc);
//   if (const auto status = usage.check_positionals(args, names)) return *status;
namespace tarkel::foundation {

class ToolUsage {
public:
    /// `usage` is the whole synopsis, "usage: " first and a line break last.
    ToolUsage(std::string program, std::string usage);

    /// Whether an argument asks for the usage.
    [[nodiscard]] static bool asks_for_help(std::string_view argument);
    /// Whether an argument is written as an option: a dash and something after it.
    [[nodiscard]] static bool is_option(std::string_view argument);

    /// Writes the usage on standard output and returns 0.
    int help() const;
    /// Writes "<program>: <why>" and the usage on standard error and returns 2.
    int refuse(std::string_view why) const;
    /// refuse("unknown option <argument>").
    int unknown_option(std::string_view argument) const;

    /// For a tool that takes exactly the positionals `names` (as the usage writes them) and no
    /// option: none when `arguments` are such, else the status after help (any argument asking
    /// for it), or after refusing the first option ("unknown option --bogus"), the first word too
    /// many ("unexpected argument b") or the words missing ("missing <out folder>").
    [[nodiscard]] std::optional<int> check_positionals(std::span<const std::string_view> arguments,
                                                       std::span<const std::string_view> names) const;

private:
    std::string program_;
    std::string usage_;
};

}  // namespace tarkel::foundation
