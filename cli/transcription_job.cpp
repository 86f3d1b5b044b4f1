#include "cli/transcription_job.h"

#include "cli/command_line.h"
#include "cli/processing_run.h"
#include "foundation/console.h"
#include "transcription/transcription.h"

namespace tarkel::cli {

void require_speech_engine() {
    if (!transcription::engine_available()) throw ExitRequest{1, "cli: " + transcription::missing_dependency_hint()};
}

int transcribe_file(const std::string& input_path, bool /*as_json*/, const TranscriptionRequest& /*request*/) {
    int sr = 0;
    const signal::AudioBuffer audio = read_input(input_path, sr);
    foundation::write_err("cli: input=" + input_path + " (" + std::to_string(audio.frames()) + " samples, " +
                          std::to_string(audio.channels()) + " ch, " + std::to_string(sr) + " Hz), transcribed as is\n");
    // TODO: decode, score and print the report once the speech engine is linked; until then
    // require_speech_engine() always ends the job here.
    require_speech_engine();
    return 0;
}

}  // namespace tarkel::cli
