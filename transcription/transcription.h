#pragma once
#include "foundation/error.h"     // TranscriptionError's base
#include "signal/audio_buffer.h"  // TrackAudio's samples

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

// The common ground of speech transcription: the constants, the language table of the Whisper
// model family and the rules that decide which language a model transcribes, and the cheap probe
// that tells whether this build can transcribe at all. Both programs use it: the batch program
// resolves --language here, the transcription window fills its pickers from it.
//
//     std::optional<std::string> code = resolve_language(" French ");      // "fr"
//     std::string spoken = effective_language("small.en", code);            // "en": English-only model
//     if (!engine_available()) throw SomeError(missing_dependency_hint());
//
// Everything here is immutable once built, so any thread may call it.
namespace tarkel::transcription {

/// Why a track could not be transcribed or scored: one line for the user, never a stack trace.
/// A user's cancel is tarkel::Cancelled, which no handler of this type catches.
class TranscriptionError : public tarkel::Error {
public:
    using Error::Error;
};

/// A file under a catalogue model's name that is not the published file (another digest): the
/// user's own, which is neither used nor fetched over. Carries the file and the model's name, so a
/// window can say what to do about it in its own words.
class ForeignModelFile : public TranscriptionError {
public:
    ForeignModelFile(const std::string& message, std::filesystem::path file, std::string model)
        : TranscriptionError(message), file_(std::move(file)), model_(std::move(model)) {}
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }
    [[nodiscard]] const std::string& model() const noexcept { return model_; }

private:
    std::filesystem::path file_;
    std::string model_;
};

/// A catalogue model fetched whole whose digest is not the catalogue's: the host served another
/// file, which was not kept. No connection would fetch the published one from that host.
class ModelDigestMismatch : public TranscriptionError {
public:
    using TranscriptionError::TranscriptionError;
};

/// The sample rate, in Hz, that the speech models take.
inline constexpr int WHISPER_SR = 16000;

/// Tells whether a track carries the same audio as before: a key of the caller's kind that
/// compares by value (the main window's render key of the track's pane) with the number of frames
/// of the track's buffer. Two identities are equal when their keys are of one type and equal and
/// their frame counts agree; equal identities hash alike. Copies share the key.
class TrackIdentity {
public:
    /// `Key` must be equality comparable and have a std::hash.
    template <class Key>
    [[nodiscard]] static TrackIdentity of(Key key, std::size_t frames) {
        TrackIdentity identity;
        identity.frames_ = frames;
        identity.hash_ = std::hash<Key>{}(key) ^ (std::hash<std::size_t>{}(frames) << 1);
        identity.type_ = &typeid(Key);
        identity.equal_ = [](const void* a, const void* b) {
            return *static_cast<const Key*>(a) == *static_cast<const Key*>(b);
        };
        identity.key_ = std::make_shared<const Key>(std::move(key));
        return identity;
    }

    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }
    [[nodiscard]] std::size_t hash() const noexcept { return hash_; }

    friend bool operator==(const TrackIdentity& a, const TrackIdentity& b) {
        return a.frames_ == b.frames_ && *a.type_ == *b.type_ && a.equal_(a.key_.get(), b.key_.get());
    }

private:
    TrackIdentity() = default;

    std::shared_ptr<const void> key_;
    const std::type_info* type_ = nullptr;
    bool (*equal_)(const void*, const void*) = nullptr;
    std::size_t frames_ = 0;
    std::size_t hash_ = 0;
};

/// One track handed to transcription, built by field name; a plain record. A track without audio
/// is carried all the same, with `note` saying why it has none.
struct TrackAudio {
    /// The track's name, as its row in the transcription window shows it.
    std::string label{};
    /// The track's rendered output (one channel, or frames by channels); none when it has nothing
    /// to offer (no algorithm chosen, or its render has not finished).
    std::optional<signal::AudioBuffer> audio{};
    /// The rate of `audio`, Hz.
    int sample_rate = WHISPER_SR;
    /// Without audio: why, already translated for the user; the row shows it instead of a transcript.
    std::string note{};
    /// None when sameness cannot be told: every consumer then takes the audio as changed.
    std::optional<TrackIdentity> identity{};
    /// The track's options line exactly as the main window shows it beside the pane's Settings
    /// button; empty for a track without a mode.
    std::string settings{};
};

/// The initial prompt handed to the decoder per language; a language without an entry gets none.
/// The one entry, a Mandarin sentence saying the sentences that follow are Mandarin, keeps the
/// script of the output from varying from clip to clip.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> INITIAL_PROMPTS = {{
    {"zh", "\u4ee5\u4e0b\u662f\u666e\u901a\u8bdd\u7684\u53e5\u5b50\u3002"},
}};

/// The compute type a model is created with on the CPU.
inline constexpr std::string_view _CPU_COMPUTE_TYPE = "auto";

/// The name of the models folder, beside the program (shipped models) and in the per-user data
/// folder (downloaded models).
inline constexpr std::string_view _BUNDLED_MODEL_DIRNAME = "models";

/// Lower-case fragments by which a failure's text is recognised as a CUDA failure.
inline constexpr std::array<std::string_view, 5> _CUDA_MARKERS = {"libcublas", "libcudnn", "cuda", "cublas", "cudnn"};

/// The transcription language when a caller gives none (or an empty one).
inline constexpr std::string_view LANGUAGE = "en";

/// One entry of the language table: a lower-case code and its English name.
struct Language {
    std::string_view code;
    std::string_view name;
};

/// The languages the Whisper model family knows, in the order that family publishes them (its
/// users sort for display). Codes are two letters but "haw" and "yue"; "jw" is Javanese.
extern const std::array<Language, 100> LANGUAGES;

/// The public page listing the Whisper models and their languages, opened by the transcription
/// window's information button: the setting whisper_languages_url of [General] in settings.ini
/// stripped of surrounding white space, else the model family's own documentation at that
/// section. Reads the settings afresh; never fails.
[[nodiscard]] std::string WHISPER_LANGUAGES_URL();

/// The model used when a caller names none: TARKEL_WHISPER_MODEL stripped of surrounding white
/// space, "small" when unset or blank. Read once, on first use; its letter case is kept.
[[nodiscard]] const std::string& DEFAULT_MODEL();

/// The default model for a value of TARKEL_WHISPER_MODEL (none: the variable is unset).
[[nodiscard]] std::string _default_model(std::optional<std::string_view> environment_value);

/// Whether the model transcribes English only: a name ending ".en" or starting "distil-", in any
/// letter case. None or empty gives false.
[[nodiscard]] bool is_english_only(std::optional<std::string_view> model_name);

/// The code of the language the model actually transcribes: "en" for an English-only model, else
/// `language` unchanged when given and not empty (not checked against the table), else LANGUAGE.
[[nodiscard]] std::string effective_language(std::optional<std::string_view> model_name,
                                             std::optional<std::string_view> language);

/// The table's code for a code or an English name, in any letter case, surrounding white space
/// ignored ("fr", "French" and " FR " give "fr"); names match whole. None when the table has no
/// such language, and for an empty or blank text.
[[nodiscard]] std::optional<std::string> resolve_language(std::optional<std::string_view> text);

/// Whether the speech engine and the word-alignment scorer are both present: the scorer is part
/// of this module, so whether a speech engine is installed (installed_speech_engine()). Only
/// looks: loads nothing, never fails.
[[nodiscard]] bool engine_available();

/// The one-line text telling the user what transcription needs; shown where engine_available()
/// is false ("cli: " before it in the batch program, the status bar in the window). It names
/// both components and gives no command that installs them, because they are not packages a
/// user adds: they come with a build that links them.
[[nodiscard]] std::string missing_dependency_hint();

/// Writes "[transcribe] " + `message` + a line feed to standard error as one write, then flushes:
/// the diagnostic lines of model loading and decoding. Any thread.
void _vlog(std::string_view message);

}  // namespace tarkel::transcription
