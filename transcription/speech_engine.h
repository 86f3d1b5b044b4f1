#pragma once
#include "foundation/error.h"  // SpeechEngineError's base

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The seam between transcription and the speech engine that runs Whisper-family models. The one
// real engine (whisper_engine.cpp, the only file that includes the engine's headers) is installed
// from the start; tests install a scripted one, or none to play a build without an engine.
//
//     std::shared_ptr<SpeechEngine> engine = installed_speech_engine();
//     auto model = engine->create_model("/models/ggml-small.bin", "cpu", "auto");
//     model->decode(samples16k, options, [](std::string_view text, double end_s) { ...; return true; });
//
// A model is immutable once created: any number of threads may decode with it at once, each
// decode keeping its own working state.
namespace tarkel::transcription {

/// A failure of the engine itself (a model that cannot be read or placed on a device, a decode
/// that breaks), carrying the engine's own one-line text.
class SpeechEngineError : public tarkel::Error {
public:
    using Error::Error;
};

/// How one buffer is decoded.
struct DecodeOptions {
    /// The language code, given to the engine; never detected.
    std::string language = "en";
    /// 0 decodes each stretch of audio once; no fallback to raised temperatures is made.
    float temperature = 0.0f;
    /// The initial prompt handed to the decoder; none for no prompt.
    std::optional<std::string> prompt;
    /// Token ids the decoder never emits; -1 stands for the engine's own non-speech set.
    std::vector<int> suppressed;
    /// Beams of the beam search.
    int beam_size = 5;
    /// Looked at while the engine works (between its computations): a stop ends the decode as
    /// soon as the engine looks, without a failure. None: never stopped.
    std::stop_token stop;
};

/// Receives each segment as the engine finishes it: its text (with the tokenizer's leading space)
/// and its end in seconds from the start of the buffer. Returning false stops the decode; no
/// later segment arrives.
using SegmentSink = std::function<bool(std::string_view text, double end_seconds)>;

/// One loaded model.
class SpeechModel {
public:
    virtual ~SpeechModel() = default;
    /// Decodes 16 kHz mono samples, handing each segment to `on_segment` in time order, on the
    /// calling thread. Returns when the buffer is done or the decode was stopped. Throws
    /// SpeechEngineError when the engine fails.
    virtual void decode(std::span<const float> samples16k, const DecodeOptions& options,
                        const SegmentSink& on_segment) const = 0;
    /// The id of the end-of-text token: every id below it is a text token.
    [[nodiscard]] virtual int token_end() const = 0;
    /// The bytes of a token's text (not necessarily whole UTF-8 characters).
    [[nodiscard]] virtual std::string token_text(int id) const = 0;
    /// Whether the model has a language token for `code` (an English-only model knows "en" only).
    [[nodiscard]] virtual bool knows_language(std::string_view code) const = 0;
};

/// The engine: where models are made.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    /// Whether the engine can place a model on `device` ("cpu", "cuda") in this build.
    [[nodiscard]] virtual bool has_device(std::string_view device) const = 0;
    /// Loads the model file on `device` with the engine's `compute_type` ("auto"). Throws
    /// SpeechEngineError with the engine's line when the file cannot be read or the device cannot
    /// take it. Any thread.
    [[nodiscard]] virtual std::shared_ptr<const SpeechModel> create_model(const std::string& file,
                                                                          std::string_view device,
                                                                          std::string_view compute_type) = 0;
};

/// The engine in place now (the linked one unless a test swapped it); nullptr when none is.
[[nodiscard]] std::shared_ptr<SpeechEngine> installed_speech_engine();

/// Puts `engine` in place (nullptr: none) and returns the one it replaces. For tests.
std::shared_ptr<SpeechEngine> install_speech_engine(std::shared_ptr<SpeechEngine> engine);

/// The engine linked into this build.
[[nodiscard]] std::shared_ptr<SpeechEngine> whisper_engine();

}  // namespace tarkel::transcription
