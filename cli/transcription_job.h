#pragma once
#include "cli/cli_main.h"  // TranscriptionRequest taken by the job

#include <string>

// --transcribe: speech to text through the transcription window's engine, for the processed
// output of a run or, without --tarkel and --mode, for the input file as it is. Every failure is
// an ExitRequest with its "cli: " message; standard output carries only the report. Main thread.
namespace tarkel::cli {

/// What every transcription checks before it touches audio: throws ExitRequest "cli: " + the
/// engine's missing-dependency hint when this build has no speech engine.
void require_speech_engine();

/// The transcription of the unprocessed input: checks and reads `input_path` (the run's messages),
/// writes "cli: input=<path> (<frames> samples, <channels> ch, <rate> Hz), transcribed as is" to
/// standard error, then transcribes. Returns 0.
int transcribe_file(const std::string& input_path, bool as_json, const TranscriptionRequest& request);

}  // namespace tarkel::cli
