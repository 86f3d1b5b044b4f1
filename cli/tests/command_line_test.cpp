/*
 * Pins how the batch program's command line is read: which spellings are accepted, which are
 * refused and in what words, and how the usage and help texts are laid out. The parser ends early
 * by throwing ExitRequest and leaves its text in a ParserOutput, so the argument tests go through
 * parse(), which folds both into one Outcome. The tests of usage_text and normalize_path call
 * those functions directly.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::cli {
namespace {

// Either args is set and status stays -1, or the parser threw and args is empty beside the status
// it asked for. The tests expect 0 for help and 2 for a refusal, so -1 can't be mistaken for
// either.
struct Outcome {
    std::optional<Arguments> args;
    int status = -1;
    std::string err;
    std::string out;
};

// argv holds the arguments alone, without the program's name. The width is given here so that
// wrapped texts don't hang on the terminal.
Outcome parse(std::vector<std::string> argv, int columns = 80) {
    ParserOutput output;
    output.columns = columns;
    Outcome outcome;
    try {
        outcome.args = parse_arguments(argv, output);
    } catch (const ExitRequest& request) {
        outcome.status = request.status;
    }
    // Copied after the try block, from an object declared before it, so that text gathered ahead
    // of a throw is kept.
    outcome.err = output.err;
    outcome.out = output.out;
    return outcome;
}

std::string last_line(const std::string& text) {
    // For a text of newlines only, find_last_not_of gives npos and npos + 1 is 0, so the result is
    // empty. The same wrap makes the next line return a one-line text whole.
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(ParseArguments, AcceptsPrefixesEqualsFormsAndRepeats) {
    // --inp, --out, --tar and --prof are unique prefixes. --param=AI=Small is split at its first
    // equals sign only, which leaves AI=Small as the value.
    auto outcome =
        parse({"--inp", "a//b/./c.wav", "--out=x/", "--tar", "Kit", "--mode", "Linear · Fixed", "--param", "Gain=3",
               "--param=AI=Small", "--plugin", "../p.vmp2", "--prof", "--profile", "--tarkel", "Other"});
    ASSERT_TRUE(outcome.args) << outcome.err;
    const Arguments& args = *outcome.args;
    EXPECT_EQ(args.input, "a/b/c.wav");
    EXPECT_EQ(args.output, "x");
    EXPECT_EQ(args.tarkel, "Other") << "the last value of a repeated option wins";
    EXPECT_EQ(args.mode, "Linear · Fixed") << "texts are kept as typed";
    EXPECT_EQ(args.param, (std::vector<std::string>{"Gain=3", "AI=Small"}));
    EXPECT_EQ(args.plugin, (std::vector<std::string>{"../p.vmp2"}));
    EXPECT_TRUE(args.profile);
    EXPECT_FALSE(args.json);
    EXPECT_FALSE(args.reference);
}

TEST(ParseArguments, RefusesWithTheUsageAndOneErrorLine) {
    struct Row {
        std::vector<std::string> argv;
        std::string error;
    };
    // --ref fits two options, so it is refused where a unique prefix would pass. After "--" even a
    // known option name counts as a stray argument.
    const std::vector<Row> rows = {
        {{"--bogus", "x", "--input", "a"}, "TarkelStudioCli: error: unrecognized arguments: --bogus x"},
        {{"stray"}, "TarkelStudioCli: error: unrecognized arguments: stray"},
        {{"--input"}, "TarkelStudioCli: error: argument --input: expected one argument"},
        {{"--input", "--output", "o"}, "TarkelStudioCli: error: argument --input: expected one argument"},
        {{"--ref", "x"}, "TarkelStudioCli: error: ambiguous option: --ref could match --reference, --reference-file"},
        {{"--reference-file", "f", "--reference", "t"},
         "TarkelStudioCli: error: argument --reference: not allowed with argument --reference-file"},
        {{"--profile=yes"}, "TarkelStudioCli: error: argument --profile: ignored explicit argument 'yes'"},
        {{"--", "--input"}, "TarkelStudioCli: error: unrecognized arguments: --input"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        auto outcome = parse(row.argv);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("usage: TarkelStudioCli [-h]", 0), 0u) << outcome.err;
        EXPECT_EQ(last_line(outcome.err), row.error);
        EXPECT_TRUE(outcome.out.empty());
    }
}

TEST(ParseArguments, TakesTheExactNameOverLongerOnesAndNegativeNumbersAsValues) {
    // --reference is also a prefix of --reference-file, yet the full name is not ambiguous. -3
    // begins with a dash but is still taken as the value of --param.
    auto outcome = parse({"--reference", "spoken", "--param", "-3"});
    ASSERT_TRUE(outcome.args) << outcome.err;
    EXPECT_EQ(outcome.args->reference, "spoken");
    EXPECT_EQ(outcome.args->param, (std::vector<std::string>{"-3"}));
    auto same_twice = parse({"--reference", "a", "--reference", "b"});
    ASSERT_TRUE(same_twice.args) << "repeating one side of the exclusive pair is no conflict";
    EXPECT_EQ(same_twice.args->reference, "b");
}

TEST(ParseArguments, PrintsTheHelpAndEndsWithStatusZero) {
    // -h acts as soon as it is reached: the unknown --bogus behind it is not reported.
    auto outcome = parse({"--input", "a", "-h", "--bogus"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.err.empty());
    EXPECT_NE(outcome.out.find("\noptions:\n  -h, --help            show this help message and exit\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("  --reference-file PATH\n                        with --transcribe: read"),
              std::string::npos)
        << outcome.out;
    // Wrapping may break a sentence anywhere: compare with the layout's white space folded.
    std::string folded;
    for (char c : outcome.out) {
        if (c == '\n' || c == ' ') {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += c;
        }
    }
    EXPECT_NE(folded.find("Slows processing by ~20-50%; the written audio is unaffected."), std::string::npos);
    EXPECT_NE(folded.find("Headless batch-process one .wav/.flac file through a specific tarkel + mode"),
              std::string::npos);
}

TEST(UsageText, ListsEveryOptionAndWrapsUnderTheFirst) {
    std::string one_line = usage_text(1000);
    EXPECT_EQ(one_line,
              "usage: TarkelStudioCli [-h] [--input INPUT] [--output OUTPUT] [--tarkel TARKEL] [--mode MODE] "
              "[--dump-vmp PATH] [--profile] [--json] [--transcribe] [--reference TEXT | --reference-file PATH] "
              "[--model NAME] [--language LANG] [--param NAME=VALUE] [--plugin PATH]\n");
    std::string wrapped = usage_text(80);
    // Continuation lines start under the first option, 23 columns in: 7 for "usage: ", 15 for the
    // name and 1 for the space.
    std::string indent(std::string("usage: TarkelStudioCli ").size(), ' ');
    std::size_t start = 0;
    int lines = 0;
    while (start < wrapped.size()) {
        std::size_t end = wrapped.find('\n', start);
        std::string line = wrapped.substr(start, end - start);
        // Lines stay two columns short of the width asked for, 78 of 80.
        EXPECT_LE(line.size(), 78u) << line;
        if (lines++ > 0) {
            EXPECT_EQ(line.rfind(indent, 0), 0u) << line;
        }
        // Counts on the text ending with a newline, so that find has an end for the last line too.
        start = end + 1;
    }
    EXPECT_GT(lines, 1);
}

TEST(NormalizePath, CollapsesLikeThePlatformsNormalForm) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Parent steps stay as they are, since a/../b is not b when a is a symbolic link. An empty
    // path becomes the current folder.
    const Row rows[] = {{"a//b", "a/b"},        {"./a/./b/", "a/b"}, {"a/../b", "a/../b"}, {"", "."},
                        {"/abs//x/", "/abs/x"}, {".", "."},          {"../..", "../.."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(normalize_path(row.in), row.out);
    }
}

}  // namespace
}  // namespace tarkel::cli
