#include "transcription/tests/tiny_whisper_model.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarkel::transcription::testing {
namespace {

constexpr std::uint32_t FILE_MAGIC = 0x67676d6c;  // "ggml"
constexpr int AUDIO_CTX = 1500;                   // 30 s of 10 ms mel frames, halved by the second convolution
constexpr int TEXT_CTX = 64;                      // a decode window ends after 28 tokens (the full models: 448, 220)
constexpr int STATE = 8;
constexpr int HEADS = 2;
constexpr int MELS = 80;
constexpr int FFT_BINS = 201;
constexpr int F32 = 0;
constexpr int F16 = 1;

// IEEE half precision, rounded to nearest even; the weights are small, so no overflow handling
// beyond saturation is needed.
std::uint16_t to_half(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7BFFu);
    std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

// The stream keeps no reason of its own; the system's, left in errno, names what went wrong.
[[noreturn]] void throw_write_error(const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
}

class ModelWriter {
public:
    ModelWriter(const std::filesystem::path& path, std::uint32_t seed) : out_(path, std::ios::binary), random_(seed) {
        if (!out_) throw_write_error(path);
    }

    template <class T>
    void scalar(T value) {
        out_.write(reinterpret_cast<const char*>(&value), sizeof value);
    }

    void text(std::string_view bytes) {
        scalar(static_cast<std::uint32_t>(bytes.size()));
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    /// One tensor of shape `ne` (innermost first) whose values come from `value(i)`.
    template <class Value>
    void tensor(const std::string& name, std::vector<int> ne, int type, Value&& value) {
        scalar(static_cast<std::int32_t>(ne.size()));
        scalar(static_cast<std::int32_t>(name.size()));
        scalar(static_cast<std::int32_t>(type));
        std::size_t count = 1;
        for (const int n : ne) {
            scalar(static_cast<std::int32_t>(n));
            count *= static_cast<std::size_t>(n);
        }
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        for (std::size_t i = 0; i < count; ++i) {
            const float v = value(i);
            if (type == F16) {
                scalar(to_half(v));
            } else {
                scalar(v);
            }
        }
    }

    /// A tensor of normally distributed values of deviation `sigma`.
    void random(const std::string& name, std::vector<int> ne, int type, float sigma) {
        std::normal_distribution<float> normal(0.0f, sigma);
        tensor(name, std::move(ne), type, [&](std::size_t) { return normal(random_); });
    }

    float draw(float sigma) { return std::normal_distribution<float>(0.0f, sigma)(random_); }

    void finish(const std::filesystem::path& path) {
        out_.close();
        if (!out_) throw_write_error(path);
    }

private:
    std::ofstream out_;
    std::mt19937 random_;
};

// Filler texts: distinct runs of letters, so no text token but the named ones holds a digit.
std::string filler(int id) {
    std::string word = " ";
    for (int n = id;; n = n / 26 - 1) {
        word += static_cast<char>('a' + n % 26);
        if (n < 26) break;
    }
    return word;
}

// One encoder or decoder block's self-attention and MLP, the parts both sides share.
void block(ModelWriter& w, const std::string& prefix) {
    w.random(prefix + "mlp_ln.weight", {STATE}, F32, 1.0f);
    w.random(prefix + "mlp_ln.bias", {STATE}, F32, 0.1f);
    w.random(prefix + "mlp.0.weight", {STATE, 4 * STATE}, F16, 0.3f);
    w.random(prefix + "mlp.0.bias", {4 * STATE}, F32, 0.1f);
    w.random(prefix + "mlp.2.weight", {4 * STATE, STATE}, F16, 0.3f);
    w.random(prefix + "mlp.2.bias", {STATE}, F32, 0.1f);
}

void attention(ModelWriter& w, const std::string& prefix, const std::string& ln) {
    w.random(prefix + ln + ".weight", {STATE}, F32, 1.0f);
    w.random(prefix + ln + ".bias", {STATE}, F32, 0.1f);
    const std::string attn = ln == "attn_ln" ? "attn" : "cross_attn";
    w.random(prefix + attn + ".query.weight", {STATE, STATE}, F16, 0.4f);
    w.random(prefix + attn + ".query.bias", {STATE}, F32, 0.1f);
    w.random(prefix + attn + ".key.weight", {STATE, STATE}, F16, 0.4f);
    w.random(prefix + attn + ".value.weight", {STATE, STATE}, F16, 0.4f);
    w.random(prefix + attn + ".value.bias", {STATE}, F32, 0.1f);
    w.random(prefix + attn + ".out.weight", {STATE, STATE}, F16, 0.4f);
    w.random(prefix + attn + ".out.bias", {STATE}, F32, 0.1f);
}

}  // namespace

const std::vector<std::string>& tiny_model_named_tokens() {
    static const std::vector<std::string> tokens = {
        " ", " -", " '", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " 42", "x1", "\xd9\xa3",
    };
    return tokens;
}

int tiny_model_token(std::string_view text) {
    const auto& tokens = tiny_model_named_tokens();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] == text) return static_cast<int>(i);
    throw std::out_of_range("the tiny model has no token '" + std::string(text) + "'");
}

void write_tiny_whisper_model(const std::filesystem::path& path, const TinyModelOptions& options) {
    const bool multilingual = options.n_vocab >= 51865;
    const int end_of_text = multilingual ? 50257 : 50256;  // every id below it is a text token
    ModelWriter w(path, options.seed);

    w.scalar(FILE_MAGIC);
    for (const int value : {options.n_vocab, AUDIO_CTX, STATE, HEADS, 1, TEXT_CTX, STATE, HEADS, 1, MELS, F16})
        w.scalar(static_cast<std::int32_t>(value));

    w.scalar(static_cast<std::int32_t>(MELS));
    w.scalar(static_cast<std::int32_t>(FFT_BINS));
    for (int i = 0; i < MELS * FFT_BINS; ++i) w.scalar(std::abs(w.draw(0.02f)));

    // The text tokens; the engine names the special ones (end of text, languages, timestamps).
    w.scalar(static_cast<std::int32_t>(end_of_text));
    const auto& named = tiny_model_named_tokens();
    for (int id = 0; id < end_of_text; ++id)
        w.text(id < static_cast<int>(named.size()) ? std::string_view(named[static_cast<std::size_t>(id)])
                                                   : filler(id));

    w.random("encoder.positional_embedding", {STATE, AUDIO_CTX}, F32, 0.1f);
    w.random("encoder.conv1.weight", {3, MELS, STATE}, F16, 0.2f);
    w.random("encoder.conv1.bias", {1, STATE}, F32, 0.1f);
    w.random("encoder.conv2.weight", {3, STATE, STATE}, F16, 0.3f);
    w.random("encoder.conv2.bias", {1, STATE}, F32, 0.1f);
    w.random("encoder.ln_post.weight", {STATE}, F32, 1.0f);
    w.random("encoder.ln_post.bias", {STATE}, F32, 0.1f);
    block(w, "encoder.blocks.0.");
    attention(w, "encoder.blocks.0.", "attn_ln");

    w.random("decoder.positional_embedding", {STATE, TEXT_CTX}, F32, 0.1f);
    // The final norm's output h scores every token by its embedding row: logits = E·h. The bias b
    // of that norm gives h a fixed part; the end-of-text row along b makes a segment end after a
    // word or so (the engine never ends one before its first word), and a say token's row, further
    // along b with the norm's weight 0, wins at every step. The other special rows are kept small,
    // so text tokens outscore the timestamps and a decode always says something.
    std::vector<float> bias(STATE);
    for (float& b : bias) b = w.draw(1.0f);
    const int say = options.say.value_or(-1);
    w.tensor("decoder.token_embedding.weight", {STATE, options.n_vocab}, F16, [&](std::size_t i) {
        const int id = static_cast<int>(i / STATE);
        if (id == say) return 4.0f * bias[i % STATE];
        if (id == end_of_text) return 3.0f * bias[i % STATE];
        return w.draw(id < end_of_text ? 1.0f : 0.05f);
    });
    w.tensor("decoder.ln.weight", {STATE}, F32, [&](std::size_t) { return options.say ? 0.0f : w.draw(1.0f); });
    w.tensor("decoder.ln.bias", {STATE}, F32, [&](std::size_t i) { return bias[i]; });
    block(w, "decoder.blocks.0.");
    attention(w, "decoder.blocks.0.", "attn_ln");
    attention(w, "decoder.blocks.0.", "cross_attn_ln");

    w.finish(path);
}

}  // namespace tarkel::transcription::testing
