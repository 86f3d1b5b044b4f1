#pragma once
#include "dod_calibrator/ubf/process.h"
#include "foundation/command_line_parser.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

// The enhancer's developer command line: one recording in, one mono 16-bit file at 48 kHz out,
// optionally measuring (--save-cal) or applying (--cal) an enhancer calibration on the way;
// --list-kits and --show-cal only inform. Runs on the calling thread; the enhancer and the
// measurement-session harness are reached through seams so that tests can stand in for them.
//
//   foundation::CommandLineOutput output;
//   const int status = ubf_main(args, output);   // 0 done, 2 a command-line error, 1 any failure
namespace tarkel::ubf {

/// What a measurement session gives a run: its labelled spans and its reference stimulus.
struct Session {
    std::optional<Spans> spans;
    std::optional<NdArray<double>> ref;
};

struct UbfSeams {
    using Process = std::function<ProcessResult(CaptureSource&, std::int64_t, const UBFConfig&, const ProcessOptions&)>;
    /// The enhancer run on the recording read as it goes; the real `process` by default.
    Process process;
    /// The session named by --session; by default none can be had here and it fails with
    /// "session harness not available in this build".
    std::function<Session(const std::string&)> session;
    /// Where the run may hold a long take's spectrum outside memory (scratch.h); the system's
    /// temporary folder by default.
    ScratchPlace scratch;
};

/// Runs one command line (the arguments after the program name) and returns its exit status.
/// Standard output and error texts go to `output` (the parser's help, errors and the report lines);
/// a failure past the parser is one line "ubf: <message>", a channel refusal and a disk without
/// room for the scratch file ("ubf needs 1.3 GB of scratch space in /tmp, 0.4 GB free") their
/// message alone.
[[nodiscard]] int ubf_main(std::span<const std::string> argv, foundation::CommandLineOutput& output,
                           const UbfSeams& seams = {});

}  // namespace tarkel::ubf
