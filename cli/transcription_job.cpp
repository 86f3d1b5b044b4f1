/*
 * Transcribes a sound file or a processing run's output and prints the result as text or JSON.
 * Audio comes in blocks, is turned into 16 kHz mono by a stream and collected in a scratch file,
 * which is mapped into one span for the model. _transcription_result then checks the request,
 * loads the model, decodes and scores, and the writers below format what it returns. Failures
 * leave as an ExitRequest with status 1. Notices go to standard error and the report to standard
 * output at the very end, so a failed job prints no partial report.
 */
#include "cli/transcription_job.h"

#include "cli/command_line.h"
#include "cli/processing_run.h"
#include "cli/profile_report.h"
#include "foundation/console.h"
#include "foundation/https_download.h"
#include "foundation/job_control.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "signal/invalid_argument.h"
#include "transcription/alignment.h"
#include "transcription/model_catalogue.h"
#include "transcription/speech_input.h"
#include "transcription/speech_model.h"
#include "transcription/transcription.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

namespace tarkel::cli {
namespace {

// A download's progress as one line redrawn in place ("cli: 37 % of 466 MB"), only on a
// terminal: a script reading standard error sees exactly the job's own lines.
foundation::JobControl::ProgressSink terminal_progress() {
    // An empty sink is returned when standard error is absent or not a terminal, so no progress is
    // drawn there.
    const auto err = foundation::standard_error();
    if (!err || !err->isatty()) return {};
    return [last = std::string()](std::string_view stage, std::int64_t done, std::int64_t total) mutable {
        if (stage != foundation::DOWNLOAD_STAGE) return;
        // Rounds to the nearest million bytes: 466400000 becomes "466 MB" and 466500000 becomes
        // "467 MB".
        const auto megabytes = [](std::int64_t bytes) { return std::to_string((bytes + 500000) / 1000000) + " MB"; };
        // A total of 0 or less means the size is not known, so the line shows the amount so far
        // and no percentage; this also keeps the division away from zero. With both known,
        // 172420000 of 466000000 gives "37 % of 466 MB".
        const std::string line =
            total > 0 ? std::to_string(done * 100 / total) + " % of " + megabytes(total) : megabytes(done);
        // Redraws only when the text changes, which is at most about once per percent when the
        // total is known. The carriage return puts the new text over the old.
        if (line != last) foundation::write_err("\rcli: " + line);
        last = line;
        // Ends the redrawn line once the download is complete, so that the next message starts on
        // a line of its own.
        if (total > 0 && done >= total) foundation::write_err("\n");
    };
}

// A function of its own so that the constructor's initialiser list can turn a refused sample rate
// into an exit message; scratch_file() below does the same for a file that cannot be created.
transcription::SpeechInputStream speech_stream(double sample_rate) {
    try {
        return transcription::SpeechInputStream(sample_rate);
    } catch (const signal::InvalidArgument& error) {
        throw ExitRequest{1, std::string("cli: ") + error.what()};
    }
}

// Marked noreturn because callers rely on it: scratch_file() has no return after its catch, and
// samples() goes on to use bytes that are set only if map() succeeded.
[[noreturn]] void refuse_scratch(const foundation::ScratchError& error) {
    throw ExitRequest{1, std::string("cli: ") + error.what()};
}

foundation::ScratchFile scratch_file() {
    try {
        return foundation::ScratchFile();
    } catch (const foundation::ScratchError& error) {
        refuse_scratch(error);
    }
}

}  // namespace

TranscriptionInput::TranscriptionInput(double sample_rate)
    : stream_(speech_stream(sample_rate)), file_(scratch_file()) {}

// Stores the floats as their raw bytes, in this machine's own layout. samples() reads them back in
// the same process, so no conversion is needed.
void TranscriptionInput::hold(const signal::AudioBuffer& samples) {
    try {
        file_.append(std::as_bytes(samples.samples()));
    } catch (const foundation::ScratchError& error) {
        refuse_scratch(error);
    }
}

// The stream hands back the 16 kHz samples it has ready after this block and may keep some for the
// next one. Blocks must therefore come in order, and before samples() is called.
void TranscriptionInput::add(signal::AudioView block) { hold(stream_.push(block)); }

// The first call finishes the stream, appends its last samples and maps the file; later calls
// return the same span. It is a view of the mapped file and not a copy, so it must not be used
// after this object is gone.
std::span<const float> TranscriptionInput::samples() {
    if (!held_) {
        hold(stream_.finish());
        std::span<const std::byte> bytes;
        try {
            bytes = file_.map();
        } catch (const foundation::ScratchError& error) {
            refuse_scratch(error);
        }
        // The mapping is counted in bytes and the span in floats: 128000 bytes are 32000 samples,
        // or 2 s.
        held_.emplace(reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float));
    }
    return *held_;
}

void require_speech_engine() {
    if (!transcription::engine_available()) throw ExitRequest{1, "cli: " + transcription::missing_dependency_hint()};
}

// The order of steps matters. Refusals that need no audio or network come first, then the download
// notice, the end of the audio, the model load and the decode. A bad reference or model name thus
// costs no download.
TranscriptionResult _transcription_result(TranscriptionInput& audio, const TranscriptionRequest& request) {
    require_speech_engine();
    TranscriptionResult result;
    // An option given as an empty string counts as not given, for the model here and for the
    // language below.
    result.model = request.model && !request.model->empty() ? *request.model : transcription::DEFAULT_MODEL();
    result.language = transcription::effective_language(
        result.model, request.language && !request.language->empty() ? *request.language : transcription::LANGUAGE);
    result.reference = request.reference;
    // A reference such as " ?! -- " has no words left after normalising, so there is nothing to
    // count errors against. A job without any reference is fine and just goes unscored.
    if (result.reference && transcription::normalize_text(*result.reference).empty())
        throw ExitRequest{1, "cli: the reference text has no words to score against"};

    if (!transcription::_model_row(result.model) && !transcription::bundled_model_dir(result.model)) {
        std::string names;
        for (const std::string& name : transcription::available_models()) names += (names.empty() ? "" : ", ") + name;
        throw ExitRequest{1, "cli: unknown speech model " + foundation::quoted(result.model) +
                                 ": not a model file (give its absolute path) and not one of " + names};
    }

    // Noted before the load, because a successful download makes the model local and the failure
    // handling below needs to know how things stood at the start.
    const bool needs_download = !transcription::model_is_local(result.model);
    if (needs_download)
        foundation::write_err("cli: downloading speech model " + foundation::quoted(result.model) + " into " +
                              transcription::models_dir().string() + " (first use only)\n");
    const std::span<const float> audio16k = audio.samples();
    result.audio_seconds = static_cast<double>(audio16k.size()) / static_cast<double>(transcription::WHISPER_SR);
    try {
        // Loaded before the line that says it transcribes, so a model that cannot be had is the
        // last word; the decode finds it in the process's cache, and refuses an empty input
        // before any load.
        if (!audio16k.empty())
            (void)transcription::load_model(result.model, false,
                                            foundation::JobControl(std::stop_token(), terminal_progress()));
        foundation::write_err("cli: transcribing " + foundation::format_fixed(result.audio_seconds, 1) +
                              " s with model " + foundation::quoted(result.model) + "\n");
        // The clock starts after the model is loaded, so wall_seconds holds the decoding time
        // without download or load.
        const auto start = std::chrono::steady_clock::now();
        result.transcript = transcription::transcribe(audio16k, result.model, result.language);
        result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Score and diff are set together, and only with a reference; the writers print them on
        // that basis.
        if (result.reference) {
            result.score = transcription::score(*result.reference, result.transcript);
            result.diff =
                transcription::mark_alignment(transcription::align_words(*result.reference, result.transcript));
        }
    } catch (const transcription::TranscriptionError& error) {
        // A host that served another file was reached: no connection is missing.
        const bool mismatch = dynamic_cast<const transcription::ModelDigestMismatch*>(&error) != nullptr;
        // The advice about a connection is given only if the model was missing at the start, is
        // still missing now, and the host did not deliver a file of the wrong digest. A model that
        // was fetched but then failed to load is reported by its own error alone.
        if (needs_download && !mismatch && !transcription::model_is_local(result.model)) {
            throw ExitRequest{1, "cli: could not download the speech model " + foundation::quoted(result.model) +
                                     " -- the first use of a model needs an internet connection (" +
                                     foundation::url_host(transcription::speech_model_host()) +
                                     "). Details: " + error.what()};
        }
        throw ExitRequest{1, "cli: " + std::string(error.what())};
    }
    return result;
}

// Writes the object for the report's "transcription" member. Values that are absent become null
// and their keys stay, so a reader finds the same members with and without a reference.
void write_transcription_result(foundation::JsonWriter& json, const TranscriptionResult& r) {
    auto optional_text = [&](const std::optional<std::string>& text) {
        if (text) {
            json.value(*text);
        } else {
            json.value(nullptr);
        }
    };
    json.begin_object();
    json.key("model");
    json.value(r.model);
    json.key("language");
    json.value(r.language);
    json.key("audio_seconds");
    json.value(r.audio_seconds);
    json.key("wall_seconds");
    json.value(r.wall_seconds);
    json.key("transcript");
    json.value(r.transcript);
    json.key("reference");
    optional_text(r.reference);
    json.key("diff");
    optional_text(r.diff);
    json.key("score");
    if (r.score) {
        r.score->write_json(json);
    } else {
        json.value(nullptr);
    }
    json.end_object();
}

// Serves both kinds of job: a file transcribed as it is passes no output, tarkel or mode and gets
// null for them. The sample count and rate are the input's own, while the transcription member
// gives the length of the audio the model heard.
std::string _transcription_report(const TranscriptionResult& result, const std::string& input_path,
                                  std::int64_t n_samples, std::int64_t n_channels, std::int64_t sr,
                                  const std::optional<ReportOutput>& output, const std::optional<std::string>& tarkel,
                                  const std::optional<std::string>& mode) {
    foundation::JsonWriter json;
    json.begin_object();
    json.key("schema");
    json.value(1);
    json.key("app_version");
    json.value(foundation::VERSION);
    json.key("input");
    json.begin_object();
    json.key("path");
    json.value(input_path);
    json.key("samples");
    json.value(n_samples);
    json.key("channels");
    json.value(n_channels);
    json.key("sample_rate");
    json.value(sr);
    json.key("seconds");
    // A sample rate of 0 gives 0.0 seconds instead of a division by zero; otherwise 32000 samples
    // at 16000 Hz give 2.0.
    json.value(sr == 0 ? 0.0 : static_cast<double>(n_samples) / static_cast<double>(sr));
    json.end_object();
    json.key("output");
    if (output) {
        json.begin_object();
        json.key("path");
        json.value(output->path);
        json.key("samples");
        json.value(output->samples);
        json.key("sample_rate");
        json.value(output->sample_rate);
        json.end_object();
    } else {
        json.value(nullptr);
    }
    json.key("tarkel");
    if (tarkel) {
        json.value(*tarkel);
    } else {
        json.value(nullptr);
    }
    json.key("mode");
    if (mode) {
        json.value(_display_mode(*mode));
    } else {
        json.value(nullptr);
    }
    json.key("transcription");
    write_transcription_result(json, result);
    json.end_object();
    return json.finish();
}

// Sections after the first rows begin with a line break, which makes the blank lines between them.
// The reference is stripped for display here only; it was scored as given.
std::string transcription_text(const TranscriptionResult& r) {
    std::string out = "transcription\n";
    out += report_row("model", r.model + " (" + r.language + ")");
    out += report_row("decode time", foundation::format_fixed(r.wall_seconds, 1) + " s for " +
                                         foundation::format_fixed(r.audio_seconds, 1) + " s of audio");
    if (r.score) {
        const auto& s = *r.score;
        out += report_row("WER", foundation::format_fixed(s.wer, 2) + " % (" + std::to_string(s.hits) + " hits, " +
                                     std::to_string(s.substitutions) + " sub, " + std::to_string(s.deletions) +
                                     " del, " + std::to_string(s.insertions) + " ins; " +
                                     std::to_string(s.reference_words) + " reference words)");
        const auto& c = s.characters;
        out += report_row("CER", foundation::format_fixed(s.cer, 2) + " % (" + std::to_string(c.substitutions) +
                                     " sub, " + std::to_string(c.deletions) + " del, " + std::to_string(c.insertions) +
                                     " ins; " + std::to_string(c.reference_characters) + " reference characters)");
    }
    if (r.reference) out += "\noriginal text\n" + std::string(foundation::strip_unicode(*r.reference)) + "\n";
    out += "\ndetected text\n" + (r.transcript.empty() ? std::string("(nothing recognised)") : r.transcript) + "\n";
    if (r.diff) out += "\ndiff  {+heard, not in the original+} [-in the original, not heard-]\n" + *r.diff + "\n";
    return out;
}

// Reads the file in chunks, so its decoded samples need not be in memory at once. The input line
// is written before the speech stream is set up, so a refused sample rate appears below the file
// it belongs to.
int transcribe_file(const std::string& input_path, bool as_json, const TranscriptionRequest& request) {
    RunInput input(input_path);
    const auto frames = static_cast<std::int64_t>(input.frames());
    const auto channels = static_cast<std::int64_t>(input.channels());
    const int sr = input.sample_rate();
    foundation::write_err("cli: input=" + input_path + " (" + std::to_string(frames) + " samples, " +
                          std::to_string(channels) + " ch, " + std::to_string(sr) + " Hz), transcribed as is\n");
    TranscriptionInput audio(sr);
    // At least one frame per chunk: a chunk of 0 would leave `start` where it is and the loop
    // would not end. The last chunk is cut to the frames that remain.
    const auto chunk = std::max<std::size_t>(1, static_cast<std::size_t>(CHUNK_SECONDS * sr));
    for (std::size_t start = 0; start < input.frames(); start += chunk)
        audio.add(input.rows(start, std::min(chunk, input.frames() - start)));
    // Asked after the last read and before any model work, so a file that changed while it was
    // being read is refused before a transcript is made from it.
    input.refuse_if_changed();
    const TranscriptionResult result = _transcription_result(audio, request);
    foundation::write_out(as_json ? _transcription_report(result, input_path, frames, channels, sr, std::nullopt,
                                                          std::nullopt, std::nullopt)
                                  : transcription_text(result));
    return 0;
}

}  // namespace tarkel::cli
