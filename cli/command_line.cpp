/*
 * Holds the table of options and turns parsed text into an Arguments value. One shared parser,
 * built on first use, serves the usage, the help, the refusals and parse_arguments, so all of them
 * work from the same table. parse_arguments looks options up by name and passes those listed in
 * PATH_OPTIONS through normalize_path. A new option therefore needs a row in the table, a field in
 * Arguments and a line in parse_arguments, and an entry in PATH_OPTIONS if it names a file.
 */
#include "cli/command_line.h"

#include <string_view>

namespace tarkel::cli {
namespace {

constexpr std::string_view DESCRIPTION =
    "Headless batch-process one .wav/.flac file through a specific tarkel + mode (+ optional --param "
    "settings). Same DSP pipeline the GUI's Export uses; output is bit-comparable for regression testing.";

// The local static is built once, even with several threads calling, and lives until the program
// ends, so the returned reference stays valid.
const foundation::CommandLineParser& parser() {
    using foundation::ArgumentKind;
    // In declaration order: the order of the usage, the help and prefix matching's candidate lists.
    static const foundation::CommandLineParser instance = [] {
        // The kind in each row must match how parse_arguments reads the option: flag through
        // flag(), value through value(), repeated through values(). The bytes \xc2\xb7 are the
        // UTF-8 middle dot; a blank follows each pair because a hex digit there would be read as
        // part of the escape.
        foundation::CommandLineParser built(
            PROGRAM_NAME, std::string(DESCRIPTION),
            {
                {"--input", ArgumentKind::value, "path to the input .wav or .flac file (required unless --dump-vmp)",
                 "INPUT"},
                {"--output", ArgumentKind::value,
                 "path to write the processed .wav (32-bit float) (required unless --dump-vmp or --profile; with --profile and "
                 "no --output the audio is processed but not written)",
                 "OUTPUT"},
                {"--tarkel", ArgumentKind::value,
                 "tarkel label, exactly as shown in the toolbar Tarkel dropdown (e.g. 'XYZ + Omni Tarkel (Pellow)'; a plugin's "
                 "ABI group name, e.g. 'Halvik H3') (required unless --dump-vmp)",
                 "TARKEL"},
                {"--mode", ArgumentKind::value,
                 "source label as shown in the GUI's per-pane Source dropdown for that tarkel (e.g. 'Linear Fixed', 'Long Boom "
                 "\xc2\xb7 Omni', '3-Cardioid (1.0.0)'). The ' \xc2\xb7 ' separator between the variant / output levels may also "
                 "be typed as ' / ', ' | ' or ' - ' (required unless --dump-vmp)",
                 "MODE"},
                {"--dump-vmp", ArgumentKind::value,
                 "dump the ABI interface metadata of a plugin (.vmp2/.vmp/.dll, or a directory, .zip or .tar.bz2 holding one) "
                 "and exit; reads the interface(s) without processing audio. Use to inspect what a plugin exports.",
                 "PATH"},
                {"--profile", ArgumentKind::flag,
                 "cost the run: after processing, print a report on stdout with the app / plugin versions, the settings and "
                 "input used, the number of wasm instructions the kit executed and that count per second of audio in millions "
                 "(Minsns/s) -- a platform-independent MIPS figure, identical on any host. Slows processing by ~20-50%; the "
                 "written audio is unaffected. wasm (.vmp2) kits only: a native .vmp/.dll plugin reports no count.",
                 ""},
                {"--json", ArgumentKind::flag,
                 "with --dump-vmp, --profile or --transcribe: print the metadata / report as one JSON document (a 'schema' "
                 "field versions the format) instead of the human-readable text -- the machine-readable form for other "
                 "tooling.",
                 ""},
                {"--transcribe", ArgumentKind::flag,
                 "transcribe the processed output with the GUI Transcription window's speech engine and print the detected "
                 "text on stdout (--output becomes optional). Without --tarkel / --mode the input file itself is transcribed, "
                 "channels averaged. Add --reference / --reference-file for the word error rate and a word diff.",
                 ""},
                {"--reference", ArgumentKind::value,
                 "with --transcribe: the text actually spoken, numbers written as words (the transcript never holds digits); "
                 "adds the WER and a word diff ({+heard+} [-missed-]) to the report",
                 "TEXT"},
                {"--reference-file", ArgumentKind::value,
                 "with --transcribe: read the reference text from a UTF-8 text file", "PATH"},
                {"--model", ArgumentKind::value,
                 "with --transcribe: Whisper model (tiny, base, small, medium, large-v3, ...; default small, or "
                 "$TARKEL_WHISPER_MODEL). Downloaded on first use.",
                 "NAME"},
                {"--language", ArgumentKind::value,
                 "with --transcribe: the language spoken, as a Whisper code or name (en, fr, French, ...; default English). "
                 "English-only models (.en, distil-) always transcribe English.",
                 "LANG"},
                {"--param", ArgumentKind::repeated,
                 "set one of the kit's ABI parameters (repeatable). NAME matches the params table --dump-vmp prints "
                 "(case-insensitive); VALUE is an option label or integer for ENUM params, a number otherwise. Row-defining "
                 "creation params baked in by --mode (e.g. 'Mode') can't be overridden. The AI denoiser is the 'AI' param: "
                 "e.g. --param AI=Small.",
                 "NAME=VALUE"},
                {"--plugin", ArgumentKind::repeated,
                 "load an external tarkel plugin (.vmp2, .vmp or .dll, or a directory, .zip or .tar.bz2 holding one) before "
                 "processing; repeatable. Its kit then becomes selectable via --tarkel / --mode. Built-in kits load "
                 "automatically.",
                 "PATH"},
            });
        // cli_main relies on this pair being exclusive when it fills the one reference field from
        // either option.
        built.exclusive("--reference", "--reference-file");
        return built;
    }();
    return instance;
}

// The options whose values are paths, kept in normal form.
constexpr std::string_view PATH_OPTIONS[] = {"--input", "--output", "--dump-vmp", "--reference-file", "--plugin"};

// Compares whole names, so it must be given the full option name as the table spells it, never a
// shortened prefix.
bool is_path_option(std::string_view name) {
    for (const auto path : PATH_OPTIONS)
        if (path == name) return true;
    return false;
}

}  // namespace

// Works on the text alone and never touches the disk, so the path need not exist. "//a/./b/../c/"
// becomes "/a/b/../c". The ".." has to stay, because b may be a symbolic link and dropping "b/.."
// could then name another file. Only '/' separates; a backslash is an ordinary character here.
std::string normalize_path(const std::string& path) {
    // Needed before front(), which must not be called on an empty string.
    if (path.empty()) return ".";
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    // The parts are views into path, not copies, so path must stay unchanged until out is built.
    std::string_view rest(path);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        // Without a further slash, find gives npos and substr takes all that is left; the next
        // line then empties rest and ends the loop. After a trailing slash, slash + 1 equals the
        // size, which substr accepts and answers with an empty view.
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty parts come from a leading slash or from doubled ones. The leading slash is not
        // lost, since absolute has recorded it.
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so an absolute path does not start with two
        // slashes.
        if (i) out += '/';
        out += parts[i];
    }
    // Only a relative path without parts ends up empty, such as "./", which becomes "."; "///"
    // keeps its root and becomes "/".
    return out.empty() ? "." : out;
}

std::string usage_text(int columns) { return parser().usage_text(columns); }

std::string help_text(int columns) { return parser().help_text(columns); }

// Declared noreturn, so the parser's refuse has to throw. Callers depend on that: cli_main reads
// *args.input straight after refusing a missing one.
void refuse(const std::string& message, ParserOutput& output) { parser().refuse(message, output); }

Arguments parse_arguments(std::span<const std::string> argv, ParserOutput& output) {
    // A refused command line or a help request leaves here by exception, so the code below sees
    // only arguments the parser accepted.
    const foundation::ParsedArguments parsed = parser().parse(argv, output);
    auto value = [&](const char* name) {
        auto text = parsed.value(name);
        // An absent option stays empty. Normalising it as well would turn a missing --input into
        // ".", and the check for required options would no longer notice. A given but empty path
        // does become ".".
        if (text && is_path_option(name)) text = normalize_path(*text);
        return text;
    };
    auto values = [&](const char* name) {
        auto list = parsed.values(name);
        // Each item is rewritten in place, so the order is kept; kits from --plugin are registered
        // in that order.
        if (list && is_path_option(name))
            for (auto& item : *list) item = normalize_path(item);
        return list;
    };
    Arguments args;
    args.input = value("--input");
    args.output = value("--output");
    args.tarkel = value("--tarkel");
    args.mode = value("--mode");
    args.dump_vmp = value("--dump-vmp");
    args.profile = parsed.flag("--profile");
    args.json = parsed.flag("--json");
    args.transcribe = parsed.flag("--transcribe");
    // Not a path option, so the text stays as typed: a reference holding "a//b" or "./" is not
    // altered.
    args.reference = value("--reference");
    args.reference_file = value("--reference-file");
    args.model = value("--model");
    args.language = value("--language");
    // Each entry is still the whole NAME=VALUE text; it is not split or checked here.
    args.param = values("--param");
    args.plugin = values("--plugin");
    return args;
}

}  // namespace tarkel::cli
