// tiny_whisper_model OUT [--english-only | --languages-100] [--say ID] [--seed N]
// Writes the tests' generated speech model to OUT: random weights that the real engine loads and
// decodes in milliseconds, for trying the transcription paths by hand without a download.
#include "transcription/tests/tiny_whisper_model.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/tool_usage.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool parse_int(std::string_view text, long long& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::ToolUsage;
    using tarkel::transcription::testing::TinyModelOptions;
    const ToolUsage usage("tiny_whisper_model",
                          "usage: tiny_whisper_model OUT [--english-only | --languages-100] [--say ID] [--seed N]\n");
    for (int i = 1; i < argc; ++i)
        if (ToolUsage::asks_for_help(argv[i])) return usage.help();
    if (argc < 2) return usage.refuse("missing OUT");
    // An option where the file belongs is a slip, never the name of the file to write.
    constexpr std::string_view options_taken[] = {"--english-only", "--languages-100", "--say", "--seed"};
    if (ToolUsage::is_option(argv[1]))
        return std::find(std::begin(options_taken), std::end(options_taken), argv[1]) == std::end(options_taken)
                   ? usage.unknown_option(argv[1])
                   : usage.refuse("missing OUT before " + std::string(argv[1]));
    TinyModelOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--english-only") {
            options.n_vocab = 51864;
        } else if (arg == "--languages-100") {
            options.n_vocab = 51866;
        } else if (arg == "--say" || arg == "--seed") {
            long long value = 0;
            if (i + 1 == argc) return usage.refuse(std::string(arg) + " needs a value");
            if (!parse_int(argv[i + 1], value) || value < 0)
                return usage.refuse(std::string(arg) + " takes a whole number from 0, got " + argv[i + 1]);
            ++i;
            if (arg == "--say") {
                options.say = static_cast<int>(value);
            } else {
                options.seed = static_cast<std::uint32_t>(value);
            }
        } else if (ToolUsage::is_option(arg)) {
            return usage.unknown_option(arg);
        } else {
            return usage.refuse("unexpected argument " + std::string(arg));
        }
    }
    try {
        tarkel::transcription::testing::write_tiny_whisper_model(argv[1], options);
    } catch (const std::exception& error) {
        tarkel::foundation::write_err("tiny_whisper_model: " + tarkel::foundation::error_text(error) + "\n");
        return 1;
    }
    return 0;
}
