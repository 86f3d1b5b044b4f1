/*
 * Turns a command line into one call of a job. Parsing comes first, then the rules that span
 * several options, then the optional transcription request, and last the choice between dumping an
 * interface, transcribing the input file and a processing run. refuse throws, so the code after
 * each check may rely on what was checked. No job starts before its own checks have passed.
 */
#include "cli/cli_main.h"

#include "foundation/file_io.h"
#include "foundation/label_rows.h"
#include "foundation/text.h"
#include "transcription/transcript_rows.h"
#include "transcription/transcription.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarkel::cli {
namespace {

// Gives the reference as one text, either the file's content unchanged or the words taken from
// label rows. Each failure leaves through refuse, so a return means the file was read and is valid
// UTF-8.
std::string read_reference_file(const std::string& path, ParserOutput& output) {
    std::string text;
    try {
        text = foundation::read_regular_file(path, foundation::SIDECAR_MAX_BYTES);
    } catch (const std::filesystem::filesystem_error& error) {
        refuse("cannot read --reference-file: [Errno " + std::to_string(error.code().value()) + "] " +
                   error.code().message() + ": " + foundation::quoted(path),
               output);
    } catch (const foundation::FileRefusedError& error) {
        refuse("cannot read --reference-file: " + error.reason() + ": " + foundation::quoted(path), output);
    }
    std::size_t bad = 0;
    if (!foundation::is_valid_utf8(text, &bad))
        refuse("cannot read --reference-file: 'utf-8' codec can't decode byte at position " + std::to_string(bad) +
                   ": invalid UTF-8",
               output);
    // A recording's transcript sidecar, every line a timed row: what is said is its talker's
    // words in time order, never its time stamps.
    const foundation::LabelText labels = foundation::parse_label_text(text);
    // One line that is not a timed row makes the whole file plain text, time stamps included. An
    // empty file has no rows and comes back as an empty text.
    if (labels.rows.empty() || labels.other_lines > 0) return text;
    std::string words;
    for (const transcription::TalkerSentence& sentence : transcription::talker_sentences(labels.rows))
        words += (words.empty() ? "" : " ") + sentence.text;
    // Rows were found but none gave words. Refusing here keeps the transcript from being scored
    // against an empty reference.
    if (words.empty())
        refuse("cannot read --reference-file: " + path +
                   " is a label file with no talker's words (rows named "
                   "'hats: ...' or 'talker: ...')",
               output);
    return words;
}

}  // namespace

int cli_main(std::span<const std::string> argv, const Jobs& jobs, ParserOutput& output) {
    Arguments args = parse_arguments(argv, output);

    // Comes before the other checks, so --dump-vmp wins over all other options that parsed, and
    // --json is valid with it alone.
    if (args.dump_vmp) return jobs.dump_vmp(*args.dump_vmp, args.json);

    if (args.json && !args.profile && !args.transcribe)
        refuse("--json is only valid together with --dump-vmp, --profile or --transcribe", output);

    if (!args.transcribe) {
        const std::pair<const char*, const std::optional<std::string>*> transcribe_only[] = {
            {"--reference", &args.reference},
            {"--reference-file", &args.reference_file},
            {"--model", &args.model},
            {"--language", &args.language},
        };
        // Tests whether the option was given, not what it holds, so an empty value that the parser
        // passes on is refused too. The first one in table order is named.
        for (const auto& [name, value] : transcribe_only)
            if (*value) refuse(std::string(name) + " is only valid together with --transcribe", output);
    }

    std::optional<TranscriptionRequest> request;
    if (args.transcribe) {
        TranscriptionRequest built;
        built.reference = args.reference;
        // The parser lets only one of the two reference options through, so this never overwrites
        // a typed text.
        if (args.reference_file) built.reference = read_reference_file(*args.reference_file, output);
        if (args.language) {
            built.language = transcription::resolve_language(*args.language);
            // The request carries a resolved code or nothing. An unknown name is refused here,
            // before a job can spend time on audio.
            if (!built.language) {
                std::vector<std::string_view> codes;
                for (const auto& language : transcription::LANGUAGES) codes.push_back(language.code);
                std::sort(codes.begin(), codes.end());
                std::string joined;
                for (const auto code : codes) joined += (joined.empty() ? "" : ", ") + std::string(code);
                refuse("unknown --language " + foundation::quoted(*args.language) + "; Whisper's codes: " + joined,
                       output);
            }
        }
        built.model = args.model;
        request = built;
        // Only when both are absent is the input file itself transcribed. With --tarkel alone,
        // control falls through to the check below, which reports --mode as missing.
        if (!args.tarkel && !args.mode) {
            if (!args.input) refuse("the following arguments are required: --input", output);
            if (args.output || args.profile || args.param || args.plugin)
                refuse(
                    "--output, --profile, --param and --plugin need --tarkel and --mode: without them there is "
                    "nothing to process",
                    output);
            return jobs.transcribe_file(*args.input, args.json, *request);
        }
    }

    std::vector<std::string> missing;
    if (!args.input) missing.emplace_back("--input");
    // A run with --profile or --transcribe has a report to print, so it may go without an output
    // file.
    if (!args.output && !args.profile && !args.transcribe) missing.emplace_back("--output");
    if (!args.tarkel) missing.emplace_back("--tarkel");
    if (!args.mode) missing.emplace_back("--mode");
    // Collects every missing option into one message: an empty command line names --input,
    // --output, --tarkel and --mode together.
    if (!missing.empty()) {
        std::string joined;
        for (const auto& name : missing) joined += (joined.empty() ? "" : ", ") + name;
        refuse("the following arguments are required: " + joined, output);
    }

    // Must stay ahead of run, which is where kit modules may get compiled; metering has to be on
    // by then.
    if (args.profile) jobs.enable_fuel_metering();
    // request is empty unless --transcribe was given, which is how the run tells the two cases
    // apart.
    return jobs.run(args, request);
}

}  // namespace tarkel::cli
