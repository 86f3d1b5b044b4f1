#pragma once
#include "cli/cli_main.h"                // TranscriptionRequest taken by the job
#include "foundation/scratch_file.h"     // where the audio to transcribe is held
#include "signal/audio_buffer.h"         // the audio transcribed
#include "transcription/scoring.h"       // TranscriptionScore held by value
#include "transcription/speech_input.h"  // the audio's way to the model's input

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarkel::foundation {
class JsonWriter;
}

// --transcribe: speech to text through the transcription window's engine, for the processed
// output of a run or, without --tarkel and --mode, for the input file as it is, scored against a
// reference when one is given. Every failure is an ExitRequest with its "cli: " message; standard
// output carries only the report, standard error the progress lines. Main thread.
namespace tarkel::cli {

/// One transcription and its score.
struct TranscriptionResult {
    std::string model;
    /// The language the model actually transcribed.
    std::string language;
    /// The 16 kHz buffer's frames / 16000.
    double audio_seconds = 0.0;
    /// The transcribe call on the steady clock, model loading (and a first download) included.
    double wall_seconds = 0.0;
    std::string transcript;
    /// As requested, untrimmed; none without one. diff and score exist exactly when it does.
    std::optional<std::string> reference;
    std::optional<std::string> diff;
    std::optional<transcription::TranscriptionScore> score;
};

/// What every transcription checks before it touches audio: throws ExitRequest "cli: " + the
/// engine's missing-dependency hint when this build has no speech engine.
void require_speech_engine();

/// The audio to transcribe, gathered block by block as a recording is read or a run's output
/// comes: each block becomes its share of the model's input (16 kHz mono) at once, and that is
/// kept in a scratch file in the system's temporary folder, so a recording of any length is never
/// held whole in the process's memory. The samples are the ones to_16k makes of the whole audio.
class TranscriptionInput {
public:
    /// Blocks at `sample_rate` Hz. Throws ExitRequest status 1 "cli: " + the scratch file's refusal
    /// (foundation::ScratchError: "cannot write a scratch file in <folder>: <reason>") or the
    /// resampler's of the rate.
    explicit TranscriptionInput(double sample_rate);
    /// The next block (frames x channels or a vector, the same channels each time). Throws
    /// ExitRequest for a scratch file that cannot take it (a full disk), as above.
    void add(signal::AudioView block);
    /// Every block's samples; adding ends with the first call. Valid while this object lives.
    [[nodiscard]] std::span<const float> samples();

private:
    void hold(const signal::AudioBuffer& samples);

    transcription::SpeechInputStream stream_;
    foundation::ScratchFile file_;
    std::optional<std::span<const float>> held_;
};

/// Transcribes `audio` with the request's model
/// (DEFAULT_MODEL when none or empty) and language, announcing a first-use download and the
/// decode on standard error; a download's progress is drawn on one line when standard error is a
/// terminal. Throws ExitRequest status 1: the missing engine, "cli: the reference text has no
/// words to score against" and "cli: unknown speech model '<name>': not a model file (give its
/// absolute path) and not one of <names>" (both before any download), the download failure naming
/// the model host (a models folder the failed download made is removed again while empty), or
/// "cli: " + any other transcription failure.
[[nodiscard]] TranscriptionResult _transcription_result(TranscriptionInput& audio, const TranscriptionRequest& request);

/// The result as the writer's next value, its members in the report's order.
void write_transcription_result(foundation::JsonWriter& json, const TranscriptionResult& result);

/// The output record of a report: the written file and the processed buffer's frames and rate.
struct ReportOutput {
    std::string path;
    std::int64_t samples = 0;
    std::int64_t sample_rate = 0;
};

/// The transcription report (schema 1) as one JSON document with a final line break; `output`,
/// `tarkel` and `mode` null when none (`mode` in its display form).
[[nodiscard]] std::string _transcription_report(const TranscriptionResult& result, const std::string& input_path,
                                                std::int64_t n_samples, std::int64_t n_channels, std::int64_t sr,
                                                const std::optional<ReportOutput>& output,
                                                const std::optional<std::string>& tarkel,
                                                const std::optional<std::string>& mode);

/// The result's text form, line by line, as _print_transcription writes it.
[[nodiscard]] std::string transcription_text(const TranscriptionResult& result);

/// The transcription of the unprocessed input: checks and reads `input_path` block by block (the run's messages),
/// writes "cli: input=<path> (<frames> samples, <channels> ch, <rate> Hz), transcribed as is" to
/// standard error, transcribes and prints the report. Returns 0.
int transcribe_file(const std::string& input_path, bool as_json, const TranscriptionRequest& request);

}  // namespace tarkel::cli
