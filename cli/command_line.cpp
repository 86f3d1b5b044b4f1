#include "cli/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace tarkel::cli {
namespace {

enum class Kind { help, flag, value, repeated };

struct Option {
    std::string_view name;
    std::string_view placeholder;  // empty for the help and the flags
    Kind kind;
    bool is_path;
    std::string_view help;
};

constexpr std::string_view DESCRIPTION =
    "Headless batch-process one .wav/.flac file through a specific tarkel + mode (+ optional --param "
    "settings). Same DSP pipeline the GUI's Export uses; output is bit-comparable for regression testing.";

// In declaration order: the order of the usage, the help and prefix matching's candidate lists.
constexpr Option OPTIONS[] = {
    {"--help", "", Kind::help, false, "show this help message and exit"},
    {"--input", "INPUT", Kind::value, true, "path to the input .wav or .flac file (required unless --dump-vmp)"},
    {"--output", "OUTPUT", Kind::value, true,
     "path to write the processed .wav (32-bit float) (required unless --dump-vmp or --profile; with --profile and "
     "no --output the audio is processed but not written)"},
    {"--tarkel", "TARKEL", Kind::value, false,
     "tarkel label, exactly as shown in the toolbar Tarkel dropdown (e.g. 'XYZ + Omni Tarkel (Pellow)'; a plugin's "
     "ABI group name, e.g. 'Halvik H3') (required unless --dump-vmp)"},
    {"--mode", "MODE", Kind::value, false,
     "source label as shown in the GUI's per-pane Source dropdown for that tarkel (e.g. 'Linear Fixed', 'Long Boom "
     "\xc2\xb7 Omni', '3-Cardioid (1.0.0)'). The ' \xc2\xb7 ' separator between the variant / output levels may also "
     "be typed as ' / ', ' | ' or ' - ' (required unless --dump-vmp)"},
    {"--dump-vmp", "PATH", Kind::value, true,
     "dump the ABI interface metadata of a plugin (.vmp2/.vmp/.dll, or a directory, .zip or .tar.bz2 holding one) "
     "and exit; reads the interface(s) without processing audio. Use to inspect what a plugin exports."},
    {"--profile", "", Kind::flag, false,
     "cost the run: after processing, print a report on stdout with the app / plugin versions, the settings and "
     "input used, the number of wasm instructions the kit executed and that count per second of audio in millions "
     "(Minsns/s) -- a platform-independent MIPS figure, identical on any host. Slows processing by ~20-50%; the "
     "written audio is unaffected. wasm (.vmp2) kits only: a native .vmp/.dll plugin reports no count."},
    {"--json", "", Kind::flag, false,
     "with --dump-vmp, --profile or --transcribe: print the metadata / report as one JSON document (a 'schema' "
     "field versions the format) instead of the human-readable text -- the machine-readable form for other "
     "tooling."},
    {"--transcribe", "", Kind::flag, false,
     "transcribe the processed output with the GUI Transcription window's speech engine and print the detected "
     "text on stdout (--output becomes optional). Without --tarkel / --mode the input file itself is transcribed, "
     "channels averaged. Add --reference / --reference-file for the word error rate and a word diff."},
    {"--reference", "TEXT", Kind::value, false,
     "with --transcribe: the text actually spoken, numbers written as words (the transcript never holds digits); "
     "adds the WER and a word diff ({+heard+} [-missed-]) to the report"},
    {"--reference-file", "PATH", Kind::value, true, "with --transcribe: read the reference text from a UTF-8 text file"},
    {"--model", "NAME", Kind::value, false,
     "with --transcribe: Whisper model (tiny, base, small, medium, large-v3, ...; default small, or "
     "$TARKEL_WHISPER_MODEL). Downloaded on first use."},
    {"--language", "LANG", Kind::value, false,
     "with --transcribe: the language spoken, as a Whisper code or name (en, fr, French, ...; default English). "
     "English-only models (.en, distil-) always transcribe English."},
    {"--param", "NAME=VALUE", Kind::repeated, false,
     "set one of the kit's ABI parameters (repeatable). NAME matches the params table --dump-vmp prints "
     "(case-insensitive); VALUE is an option label or integer for ENUM params, a number otherwise. Row-defining "
     "creation params baked in by --mode (e.g. 'Mode') can't be overridden. The AI denoiser is the 'AI' param: "
     "e.g. --param AI=Small."},
    {"--plugin", "PATH", Kind::repeated, true,
     "load an external tarkel plugin (.vmp2, .vmp or .dll, or a directory, .zip or .tar.bz2 holding one) before "
     "processing; repeatable. Its kit then becomes selectable via --tarkel / --mode. Built-in kits load "
     "automatically."},
};

constexpr std::string_view EXCLUSIVE_FIRST = "--reference";
constexpr std::string_view EXCLUSIVE_SECOND = "--reference-file";

// The formatter's width: two columns short of the terminal, as the help layout has always been.
std::size_t text_width(int columns) { return static_cast<std::size_t>(std::max(columns - 2, 11)); }

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        if (end == i) break;
        std::string_view word = text.substr(i, end - i);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        i = end;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string usage_part(const Option& option) {
    if (option.kind == Kind::help) return "-h";
    if (option.placeholder.empty()) return std::string(option.name);
    return std::string(option.name) + " " + std::string(option.placeholder);
}

std::string invocation(const Option& option) {
    if (option.kind == Kind::help) return "-h, --help";
    return usage_part(option);
}

const Option* find_exact(std::string_view name) {
    for (const auto& option : OPTIONS)
        if (option.name == name) return &option;
    return nullptr;
}

// A value may not look like an option, but a bare "-" or a negative number is a value.
bool looks_like_option(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    double number = 0;
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
    return !(ec == std::errc() && end == arg.data() + arg.size());
}

struct Match {
    const Option* option = nullptr;
    std::optional<std::string> inline_value;
};

}  // namespace

int terminal_columns() {
    if (const char* env = std::getenv("COLUMNS")) {
        int value = 0;
        std::string_view text(env);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value > 0) return value;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string normalize_path(const std::string& path) {
    if (path.empty()) return ".";
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

std::string usage_text(int columns) {
    std::vector<std::string> parts;
    for (const auto& option : OPTIONS) {
        if (option.name == EXCLUSIVE_SECOND) continue;
        if (option.name == EXCLUSIVE_FIRST) {
            parts.push_back("[" + usage_part(option) + " | " + usage_part(*find_exact(EXCLUSIVE_SECOND)) + "]");
            continue;
        }
        parts.push_back("[" + usage_part(option) + "]");
    }
    std::string prefix = std::string("usage: ") + PROGRAM_NAME + " ";
    std::size_t width = text_width(columns);
    std::string one_line = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) one_line += (i ? " " : "") + parts[i];
    if (one_line.size() <= width) return one_line + "\n";

    std::string indent(prefix.size(), ' ');
    std::string out = prefix;
    std::size_t line_length = prefix.size();
    bool line_empty = true;
    for (const auto& part : parts) {
        if (!line_empty && line_length + 1 + part.size() > width) {
            out += "\n" + indent;
            line_length = indent.size();
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++line_length;
        }
        out += part;
        line_length += part.size();
        line_empty = false;
    }
    return out + "\n";
}

std::string help_text(int columns) {
    std::size_t width = text_width(columns);
    std::string out = usage_text(columns) + "\n";
    for (const auto& line : wrap_words(DESCRIPTION, width)) out += line + "\n";
    out += "\noptions:\n";
    std::size_t longest = 0;
    for (const auto& option : OPTIONS) longest = std::max(longest, invocation(option).size() + 2);
    std::size_t help_column = std::min<std::size_t>(longest + 2, 24);
    std::size_t help_width = std::max<std::size_t>(width > help_column ? width - help_column : 0, 11);
    for (const auto& option : OPTIONS) {
        std::string head = "  " + invocation(option);
        auto lines = wrap_words(option.help, help_width);
        if (head.size() + 2 <= help_column) {
            head.append(help_column - head.size(), ' ');
            out += head + (lines.empty() ? "" : lines.front()) + "\n";
            if (!lines.empty()) lines.erase(lines.begin());
        } else {
            out += head + "\n";
        }
        for (const auto& line : lines) out += std::string(help_column, ' ') + line + "\n";
    }
    return out;
}

void refuse(const std::string& message, ParserOutput& output) {
    output.err += usage_text(output.columns);
    output.err += std::string(PROGRAM_NAME) + ": error: " + message + "\n";
    throw ExitRequest{2, std::nullopt};
}

Arguments parse_arguments(std::span<const std::string> argv, ParserOutput& output) {
    Arguments args;
    std::vector<std::string> unrecognized;
    std::optional<std::string_view> exclusive_seen;

    auto resolve = [&](const std::string& arg) -> std::optional<Match> {
        if (arg == "-h") return Match{find_exact("--help"), std::nullopt};
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return std::nullopt;
        std::string name = arg;
        std::optional<std::string> inline_value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        if (const Option* exact = find_exact(name)) return Match{exact, inline_value};
        std::vector<const Option*> candidates;
        for (const auto& option : OPTIONS)
            if (option.name.substr(0, name.size()) == name) candidates.push_back(&option);
        if (candidates.size() > 1) {
            std::string names;
            for (const auto* candidate : candidates) names += (names.empty() ? "" : ", ") + std::string(candidate->name);
            refuse("ambiguous option: " + name + " could match " + names, output);
        }
        if (candidates.empty()) return std::nullopt;
        return Match{candidates.front(), inline_value};
    };

    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--") {
            for (++i; i < argv.size(); ++i) unrecognized.push_back(argv[i]);
            break;
        }
        auto match = resolve(arg);
        if (!match) {
            unrecognized.push_back(arg);
            continue;
        }
        const Option& option = *match->option;
        if (option.kind == Kind::help) {
            output.out += help_text(output.columns);
            throw ExitRequest{0, std::nullopt};
        }
        if (option.kind == Kind::flag) {
            if (match->inline_value)
                refuse("argument " + std::string(option.name) + ": ignored explicit argument '" + *match->inline_value + "'",
                       output);
            if (option.name == "--profile") args.profile = true;
            else if (option.name == "--json") args.json = true;
            else args.transcribe = true;
            continue;
        }
        std::string value;
        if (match->inline_value) {
            value = *match->inline_value;
        } else if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) {
            value = argv[++i];
        } else {
            refuse("argument " + std::string(option.name) + ": expected one argument", output);
        }
        if (option.name == EXCLUSIVE_FIRST || option.name == EXCLUSIVE_SECOND) {
            if (exclusive_seen && *exclusive_seen != option.name)
                refuse("argument " + std::string(option.name) + ": not allowed with argument " + std::string(*exclusive_seen),
                       output);
            exclusive_seen = option.name;
        }
        if (option.is_path) value = normalize_path(value);
        const std::pair<std::string_view, std::optional<std::string>*> singles[] = {
            {"--input", &args.input},       {"--output", &args.output},     {"--tarkel", &args.tarkel},
            {"--mode", &args.mode},         {"--dump-vmp", &args.dump_vmp}, {"--reference", &args.reference},
            {"--reference-file", &args.reference_file}, {"--model", &args.model}, {"--language", &args.language},
        };
        if (option.kind == Kind::repeated) {
            auto& list = option.name == "--param" ? args.param : args.plugin;
            if (!list) list.emplace();
            list->push_back(std::move(value));
            continue;
        }
        for (const auto& [name, field] : singles)
            if (name == option.name) *field = std::move(value);
    }
    if (!unrecognized.empty()) {
        std::string joined;
        for (const auto& arg : unrecognized) joined += (joined.empty() ? "" : " ") + arg;
        refuse("unrecognized arguments: " + joined, output);
    }
    return args;
}

}  // namespace tarkel::cli
