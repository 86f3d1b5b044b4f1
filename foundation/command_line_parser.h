#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The command-line engine our console programs share, table-driven: each program lists its
// arguments once and gets the usage, the help, the parsing and the refusals in the form their
// users' scripts expect. Long options may be shortened to any unique prefix and take their value
// as "--name value" or "--name=value"; the last value of a repeated single option wins; positionals
// may be omitted and fill their slots in order. A refusal writes the usage and one line
// "<program>: error: <message>" and ends the command with status 2; --help / -h writes the help and
// ends it with status 0.
//
//   CommandLineParser parser("ubf", "", {{"input", ArgumentKind::positional},
//                                        {"--ai", ArgumentKind::real, "neural stage strength 0..1"}});
//   const ParsedArguments args = parser.parse(argv, output);  // throws CommandLineExit
//   std::optional<double> ai = args.real("--ai");
namespace tarkel::foundation {

/// Ends a console program early: with `status` alone, or with `message` on standard error and
/// status 1. Nothing between the step that raises it and the program's entry handles it.
struct CommandLineExit {
    int status = 1;
    std::optional<std::string> message;
};

/// Where the parser writes and how wide the terminal is; a program passes its own streams' text
/// on after parsing, tests read it.
struct CommandLineOutput {
    std::string out, err;
    int columns = 80;
};

enum class ArgumentKind {
    flag,        ///< present or not; "--flag=x" is refused
    value,       ///< one text value
    real,        ///< one value that must read as a floating-point number
    repeated,    ///< a text value that may be given many times, every one kept
    positional,  ///< a bare argument, which may be omitted
};

struct ArgumentSpec {
    std::string name;  ///< "--preset", or the name of a positional
    ArgumentKind kind = ArgumentKind::value;
    std::string help{};                  ///< empty: none shown
    std::string metavar{};               ///< empty: the choices in braces, else the name upper-cased
    std::vector<std::string> choices{};  ///< empty: any value
};

/// What one command line gave, by the names of the table.
class ParsedArguments {
public:
    [[nodiscard]] bool flag(const std::string& name) const;
    /// The last value given, or none.
    [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
    /// Every value given, in order, or none when the option was not given.
    [[nodiscard]] std::optional<std::vector<std::string>> values(const std::string& name) const;
    /// The value of a real option, or none.
    [[nodiscard]] std::optional<double> real(const std::string& name) const;

private:
    friend class CommandLineParser;
    std::map<std::string, std::vector<std::string>> values_;
    std::map<std::string, double> reals_;
};

class CommandLineParser {
public:
    /// The help option (-h, --help) comes first by itself; `arguments` follow in help order.
    CommandLineParser(std::string program, std::string description, std::vector<ArgumentSpec> arguments);

    /// Two value options of which one command line may give only one, shown side by side in the
    /// usage as "[--a A | --b B]".
    CommandLineParser& exclusive(std::string first, std::string second);

    /// Parses the arguments after the program name. Throws CommandLineExit{0} after writing the
    /// help to `output.out`, and CommandLineExit{2} after writing the usage and the error line to
    /// `output.err` for a refused command line.
    [[nodiscard]] ParsedArguments parse(std::span<const std::string> argv, CommandLineOutput& output) const;

    /// Writes the usage and the error line for a refusal the table cannot express, then throws
    /// CommandLineExit{2}.
    [[noreturn]] void refuse(const std::string& message, CommandLineOutput& output) const;

    /// The usage synopsis wrapped to `columns`, ending in a line break.
    [[nodiscard]] std::string usage_text(int columns) const;
    /// The whole help text wrapped to `columns`.
    [[nodiscard]] std::string help_text(int columns) const;

private:
    [[nodiscard]] const ArgumentSpec* find_exact(const std::string& name) const;
    [[nodiscard]] std::string metavar(const ArgumentSpec& spec) const;
    [[nodiscard]] std::string usage_part(const ArgumentSpec& spec) const;
    [[nodiscard]] std::string invocation(const ArgumentSpec& spec) const;

    std::string program_;
    std::string description_;
    std::vector<ArgumentSpec> arguments_;
    std::optional<std::pair<std::string, std::string>> exclusive_;
};

/// The width the process's terminal offers: $COLUMNS, else the terminal's own, else 80.
[[nodiscard]] int terminal_columns();

}  // namespace tarkel::foundation
