// tiny_whisper_model OUT [--english-only | --languages-100] [--say ID] [--seed N]
// Writes the tests' generated speech model to OUT: random weights that the real engine loads and
// decodes in milliseconds, for trying the transcription paths by hand without a download.
#include "transcription/tests/tiny_whisper_model.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

namespace {

bool parse_int(std::string_view text, long long& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

constexpr const char* USAGE = "usage: tiny_whisper_model OUT [--english-only | --languages-100] [--say ID] [--seed N]\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::transcription::testing::TinyModelOptions;
    if (argc < 2) return usage();
    const std::string_view out = argv[1];
    if (out == "--help" || out == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // An option where the file belongs is a slip, never the name of the file to write.
    if (out.starts_with('-')) return usage();
    TinyModelOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        long long value = 0;
        if (arg == "--english-only") {
            options.n_vocab = 51864;
        } else if (arg == "--languages-100") {
            options.n_vocab = 51866;
        } else if ((arg == "--say" || arg == "--seed") && i + 1 < argc && parse_int(argv[i + 1], value) && value >= 0) {
            ++i;
            if (arg == "--say") {
                options.say = static_cast<int>(value);
            } else {
                options.seed = static_cast<std::uint32_t>(value);
            }
        } else {
            return usage();
        }
    }
    try {
        tarkel::transcription::testing::write_tiny_whisper_model(argv[1], options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tiny_whisper_model: %s\n", error.what());
        return 1;
    }
    return 0;
}
