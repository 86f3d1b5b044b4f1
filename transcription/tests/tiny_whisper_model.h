#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A speech model small enough to write in every test that needs one: random weights in the
// engine's file layout at the smallest sizes it accepts (state 8, 2 heads, one layer a side), so
// the real engine loads and decodes it in milliseconds. It recognises nothing, but it loads,
// decodes, emits segments and tokens, and its vocabulary holds the texts the transcription rules
// care about. Also written by the tool tiny_whisper_model.
//
//     write_tiny_whisper_model(dir / "ggml-tiny-test.bin", {.say = tiny_model_token("7")});
namespace tarkel::transcription::testing {

struct TinyModelOptions {
    /// 51865 (99 languages), 51864 (English only) or 51866 (100 languages, "yue" among them).
    int n_vocab = 51865;
    /// A text token the decoder always prefers over every other one; none for a random decoder.
    std::optional<int> say;
    /// Seed of the random weights.
    std::uint32_t seed = 1;
};

/// The texts at the start of the vocabulary, in id order: " ", " -", " '", "0" to "9", " 42",
/// "x1" and the Arabic-Indic digit three. Every other text token is a run of ASCII letters.
[[nodiscard]] const std::vector<std::string>& tiny_model_named_tokens();

/// The id of one of the named tokens. Throws std::out_of_range for another text.
[[nodiscard]] int tiny_model_token(std::string_view text);

/// Writes the model file. Throws std::filesystem::filesystem_error, with the
/// system's reason, when the file cannot be written.
void write_tiny_whisper_model(const std::filesystem::path& path, const TinyModelOptions& options = {});

}  // namespace tarkel::transcription::testing
