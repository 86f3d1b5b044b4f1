#pragma once
#include "foundation/job_control.h"       // JobControl taken by reference
#include "transcription/speech_engine.h"  // the model an entry holds

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Speech models loaded once per process and a buffer of 16 kHz mono samples decoded into text
// with the settings that keep scores comparable between tracks and runs: the language given and
// never detected, one beam-search decode per stretch of audio (temperature 0, no fallback), every
// token holding a digit suppressed (numbers come out as words), no voice-activity filter.
//
//     std::string text = transcribe(to_16k(track, rate).samples(), "small", "fr", control);
//
// The model cache is process-wide under one plain mutex (_model_lock), held for whole loads
// (a first-use download included) and never while audio is decoded; a decode holds its entry,
// so no model is freed under it. A load tries CUDA, then the CPU; a decode that fails with a
// CUDA library's text switches the whole process to the CPU for good and decodes once more.
namespace tarkel::transcription {

/// One loaded model with the ids its decodes suppress, found once, under the lock.
struct ModelEntry {
    std::shared_ptr<const SpeechModel> model;
    std::vector<int> digit_ids;
};

/// The model for (name as given, CPU-only flag), loaded on first use: the flag is `force_cpu`,
/// else whether CUDA decoding has failed in this process. The ladder is ("cuda", "auto") then
/// ("cpu", "auto"), or the CPU rung alone; each rung fetches a missing catalogue file
/// (under `control`: foundation::DOWNLOAD_STAGE reports, a stop) and creates the model. Logs "model X on D unavailable: E" and "loaded
/// model=X device=D compute_type=auto". Throws TranscriptionError (the missing-engine hint,
/// "Could not create the models folder F: E", "Could not load the X speech model: E", as
/// ModelDigestMismatch when E is a fetched file's digest refused) and passes
/// tarkel::Cancelled through, caching nothing then and removing the models folder again when it
/// made it and no file came into it. Any thread; waits for another thread's load.
[[nodiscard]] std::shared_ptr<const ModelEntry> load_model(
    std::string_view model_name, bool force_cpu = false,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));
[[nodiscard]] std::shared_ptr<const ModelEntry> load_model();

/// Whether a model of this exact name is cached, whatever its CPU-only flag. Takes the lock.
[[nodiscard]] bool model_is_loaded(std::string_view model_name);
[[nodiscard]] bool model_is_loaded();

/// Empties the model cache when the lock is free and returns true; returns false, changing
/// nothing, while a load holds it. The GUI's Clear Cache, which must never wait out a download.
[[nodiscard]] bool clear_model_cache();

/// The ids below the model's end-of-text token whose text, read as UTF-8 with replacement, holds
/// a decimal digit of any script, ascending.
[[nodiscard]] std::vector<int> _digit_tokens(const SpeechModel& model);

/// Whether a failure's text names a CUDA library: any of _CUDA_MARKERS in it, in any case.
[[nodiscard]] bool _looks_like_cuda_failure(std::string_view text);

/// The stage a decode reports under, after each segment: audio decoded of the buffer's audio in
/// all, in segment_units().
inline constexpr std::string_view SEGMENT_STAGE = "segment";
/// Seconds of audio as a SEGMENT_STAGE report counts them (microseconds, to the nearest).
[[nodiscard]] std::int64_t segment_units(double seconds);
/// The seconds of a SEGMENT_STAGE report's count.
[[nodiscard]] double segment_seconds(std::int64_t units);

/// The transcript of 16 kHz mono samples: `model_name` loaded when not cached (as load_model does,
/// under `control`), the language effective_language(model_name, language), each segment's text
/// joined (join_segment_texts). A stop, looked at after each segment and by the engine while it
/// works, raises tarkel::Cancelled; the control hears SEGMENT_STAGE on the decoding thread. Throws
/// TranscriptionError "nothing to transcribe (empty buffer)" before any load, "transcription
/// failed: E" and "transcription failed after falling back to CPU: E".
[[nodiscard]] std::string transcribe(std::span<const float> audio16k, std::string_view model_name,
                                     std::optional<std::string_view> language = std::nullopt,
                                     const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// Empties the cache and forgets a CUDA decode failure: a fresh process's state, for tests.
void _reset_model_state();

}  // namespace tarkel::transcription
