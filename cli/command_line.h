#pragma once
#include "foundation/command_line_parser.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// TarkelStudioCli's command line: options only, each long option shortenable to any unique
// prefix, "--name value" or "--name=value", the last value of a repeated option winning, and
// --reference / --reference-file exclusive. Refusals print the usage and one error line, the
// way every TarkelStudioCli user's scripts have come to expect them.
namespace tarkel::cli {

/// Ends the program early (foundation's command-line exit).
using ExitRequest = foundation::CommandLineExit;

/// One field per option; paths are kept in normalised form, texts as typed.
struct Arguments {
    std::optional<std::string> input, output, tarkel, mode, dump_vmp;
    bool profile = false, json = false, transcribe = false;
    std::optional<std::string> reference, reference_file, model, language;
    std::optional<std::vector<std::string>> param, plugin;
};

/// Where the parser writes and how wide the terminal is; the real program passes the process's
/// streams, tests capture.
using ParserOutput = foundation::CommandLineOutput;

inline constexpr const char* PROGRAM_NAME = "TarkelStudioCli";

/// Parses the arguments after the program name. Throws ExitRequest{0} after writing the help to
/// `output.out`, and ExitRequest{2} after writing the usage and "TarkelStudioCli: error: ..." to
/// `output.err` for a refused command line.
[[nodiscard]] Arguments parse_arguments(std::span<const std::string> argv, ParserOutput& output);

/// Writes the usage and the error line for a refusal the parser cannot express itself, then
/// throws ExitRequest{2}.
[[noreturn]] void refuse(const std::string& message, ParserOutput& output);

/// The usage synopsis, wrapped to `columns`, ending in a line break.
[[nodiscard]] std::string usage_text(int columns);
/// The whole help text, wrapped to `columns`.
[[nodiscard]] std::string help_text(int columns);

/// A path in normal form: repeated separators collapse, "." components and a trailing separator
/// are dropped, ".." stays, the empty path becomes ".".
[[nodiscard]] std::string normalize_path(const std::string& path);

using foundation::terminal_columns;

}  // namespace tarkel::cli
