#pragma once
#include "cli/command_line.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

// The batch program's one way in: checks the command line and runs exactly one job.
namespace tarkel::cli {

/// What --transcribe hands to the jobs.
struct TranscriptionRequest {
    std::optional<std::string> model;
    std::optional<std::string> language;  // a resolved language code
    std::optional<std::string> reference;
};

/// The jobs and the services the command line needs of the rest of the program. The real program
/// fills these with the processing run, the interface dump and the transcription job; tests with
/// fakes. --language is resolved against the speech engine's language table, which every build has.
struct Jobs {
    std::function<int(const std::string& path, bool as_json)> dump_vmp;
    std::function<int(const std::string& input, bool as_json, const TranscriptionRequest&)> transcribe_file;
    std::function<int(const Arguments&, const std::optional<TranscriptionRequest>&)> run;
    /// Switches instruction metering on; called before any kit module is compiled.
    std::function<void()> enable_fuel_metering;
};

/// Parses `argv` (without the program name), refuses what the parser cannot express, and
/// returns the status of the one job it ran. Throws ExitRequest for every refusal (status 2,
/// after writing the usage and the error line to `output.err`) and for the help (status 0).
int cli_main(std::span<const std::string> argv, const Jobs& jobs, ParserOutput& output);

}  // namespace tarkel::cli
