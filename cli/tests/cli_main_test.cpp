/*
 * Feeds hand-made argument lists to cli_main and checks the exit status, both output texts and the
 * job that was started, without processing audio. FakeJobs supplies the callbacks and writes down
 * what they receive, call() turns a normal return and a thrown ExitRequest into one Result, and
 * error_line() cuts the final message out of the error text. The last two tests start the built
 * TarkelStudioCli instead, because the process's real streams, exit code and settings file lookup
 * show only there.
 */
#include "cli/cli_main.h"

#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarkel::cli {
namespace {

// Records which job ran with what.
struct FakeJobs {
    // One entry per started job, in order. Tests compare the whole vector, so a second job started
    // by mistake fails them too.
    std::vector<std::string> calls;
    // Overwritten by each transcribe or run call, also with none when a run has no transcription.
    // A dump leaves it as it was.
    std::optional<TranscriptionRequest> last_request;
    bool fuel_on = false;
    // The callbacks capture this, so the FakeJobs must outlive the Jobs it hands out. They all
    // return 0, so a status other than 0 in a test comes from cli_main itself.
    Jobs jobs() {
        Jobs j;
        j.dump_vmp = [this](const std::string& path, bool json) {
            calls.push_back("dump " + path + (json ? " json" : ""));
            return 0;
        };
        j.transcribe_file = [this](const std::string& input, bool, const TranscriptionRequest& request) {
            calls.push_back("transcribe " + input);
            last_request = request;
            return 0;
        };
        j.run = [this](const Arguments& args, const std::optional<TranscriptionRequest>& request) {
            // Dereferences the input unchecked: cli_main must have made sure of --input before it
            // starts a run. The suffix reflects fuel_on at this moment, so " metered" appears only
            // if metering was enabled before the run, not after it.
            calls.push_back("run " + *args.input + (fuel_on ? " metered" : ""));
            last_request = request;
            return 0;
        };
        j.enable_fuel_metering = [this] { fuel_on = true; };
        return j;
    }
};

struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

// The output object lives outside the try block, so text written before an ExitRequest is thrown
// still reaches the result.
Result call(FakeJobs& fake, std::vector<std::string> argv) {
    ParserOutput output;
    Result result;
    try {
        result.status = cli_main(argv, fake.jobs(), output);
    } catch (const ExitRequest& request) {
        result.status = request.status;
    }
    result.out = output.out;
    result.err = output.err;
    return result;
}

// The last line of the text, ignoring line breaks at its end: "usage: x\nerror: y\n" gives "error:
// y". Text without a line break comes back whole and empty text stays empty, because npos + 1
// wraps to 0 in both searches.
std::string error_line(const std::string& err) {
    std::string trimmed = err.substr(0, err.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// Every code of the speech engine's language table in ascending order, typed out by hand.
const std::string ALL_CODES =
    "af, am, ar, as, az, ba, be, bg, bn, bo, br, bs, ca, cs, cy, da, de, el, en, es, et, eu, fa, fi, fo, fr, gl, "
    "gu, ha, haw, he, hi, hr, ht, hu, hy, id, is, it, ja, jw, ka, kk, km, kn, ko, la, lb, ln, lo, lt, lv, mg, mi, "
    "mk, ml, mn, mr, ms, mt, my, ne, nl, nn, no, oc, pa, pl, ps, pt, ro, ru, sa, sd, si, sk, sl, sn, so, sq, sr, "
    "su, sv, sw, ta, te, tg, th, tk, tl, tr, tt, uk, ur, uz, vi, yi, yo, yue, zh";

TEST(CliMain, RefusesCombinationsTheParserCannotExpress) {
    struct Row {
        std::vector<std::string> argv;
        std::string message;
    };
    // Rows with more than one fault also pin the order of the checks: with --model and --language
    // both lacking --transcribe, --model is the one reported. An empty value still counts as
    // given, as the rows for --reference and --language with "" show.
    const std::vector<Row> rows = {
        {{}, "the following arguments are required: --input, --output, --tarkel, --mode"},
        {{"--input", "a", "--output", "o", "--tarkel", "t", "--mode", "m", "--json"},
         "--json is only valid together with --dump-vmp, --profile or --transcribe"},
        {{"--model", "small", "--language", "fr"}, "--model is only valid together with --transcribe"},
        {{"--reference", ""}, "--reference is only valid together with --transcribe"},
        // Refused before --input is looked at, the codes sorted.
        {{"--transcribe", "--language", "xx"}, "unknown --language 'xx'; Whisper's codes: " + ALL_CODES},
        {{"--transcribe", "--language", "", "--input", "a"}, "unknown --language ''; Whisper's codes: " + ALL_CODES},
        {{"--transcribe", "--language", "Fren", "--input", "a"},
         "unknown --language 'Fren'; Whisper's codes: " + ALL_CODES},
        {{"--language", "xx", "--input", "a", "--tarkel", "t", "--mode", "m", "--output", "o"},
         "--language is only valid together with --transcribe"},
        {{"--transcribe"}, "the following arguments are required: --input"},
        {{"--transcribe", "--input", "a", "--plugin", "p"},
         "--output, --profile, --param and --plugin need --tarkel and --mode: without them there is nothing to process"},
        {{"--transcribe", "--input", "a", "--tarkel", "t"}, "the following arguments are required: --mode"},
        {{"--input", "a", "--tarkel", "t", "--mode", "m"}, "the following arguments are required: --output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        FakeJobs fake;
        auto result = call(fake, row.argv);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "") << "a refusal writes nothing to standard output";
        EXPECT_TRUE(result.err.starts_with("usage: TarkelStudioCli ")) << result.err;
        EXPECT_EQ(error_line(result.err), "TarkelStudioCli: error: " + row.message);
        EXPECT_TRUE(fake.calls.empty()) << "a refused command line runs nothing";
        // Metering must not be switched on before the command line is accepted.
        EXPECT_FALSE(fake.fuel_on);
    }
}

TEST(CliMain, RunsExactlyOneJob) {
    struct Row {
        std::vector<std::string> argv;
        std::string call;
    };
    // The first row shows that a dump takes precedence: --reference and --model pass without
    // --transcribe there. The third and fourth show that --profile or --transcribe lifts the need
    // for --output, and that --transcribe goes through run instead of transcribe_file once a kit
    // and a mode are named.
    const std::vector<Row> rows = {
        {{"--dump-vmp", "k.vmp2", "--json", "--reference", "x", "--model", "m"}, "dump k.vmp2 json"},
        {{"--transcribe", "--input", "in.wav"}, "transcribe in.wav"},
        {{"--profile", "--input", "in.wav", "--tarkel", "t", "--mode", "m"}, "run in.wav metered"},
        {{"--transcribe", "--input", "in.wav", "--tarkel", "t", "--mode", "m"}, "run in.wav"},
        {{"--input", "in.wav", "--output", "o.wav", "--tarkel", "t", "--mode", "m"}, "run in.wav"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        FakeJobs fake;
        auto result = call(fake, row.argv);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fake.calls, std::vector<std::string>{row.call});
    }
}

TEST(CliMain, BuildsTheTranscriptionRequest) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path dir = temp.path();
    temp.write("ref.txt", "bonjour \xc3\xa0 tous");
    // The byte 0xff never occurs in UTF-8, so this file cannot be decoded as text.
    temp.write("bad.txt", "bad \xff");

    FakeJobs fake;
    auto named = call(fake, {"--transcribe", "--input", "a.wav", "--language", "French"});
    EXPECT_EQ(named.status, 0) << named.err;
    ASSERT_TRUE(fake.last_request);
    EXPECT_EQ(fake.last_request->language, "fr");
    EXPECT_EQ(fake.last_request->model, std::nullopt);
    EXPECT_EQ(fake.last_request->reference, std::nullopt);

    // Blanks around the code and its case do not matter: " FR " resolves to "fr", just as the full
    // name did above.
    auto ok = call(fake, {"--transcribe", "--input", "a.wav", "--language", " FR ", "--model", "tiny",
                          "--reference-file", (dir / "ref.txt").string()});
    EXPECT_EQ(ok.status, 0) << ok.err;
    ASSERT_TRUE(fake.last_request);
    EXPECT_EQ(fake.last_request->language, "fr");
    EXPECT_EQ(fake.last_request->model, "tiny");
    EXPECT_EQ(fake.last_request->reference, "bonjour \xc3\xa0 tous");

    // A separate recorder, since the first already holds two calls and the final check needs an
    // empty list.
    FakeJobs refused;
    auto bad = call(refused, {"--transcribe", "--input", "a.wav", "--reference-file", (dir / "bad.txt").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(error_line(bad.err).rfind("TarkelStudioCli: error: cannot read --reference-file: ", 0), 0u) << bad.err;
    // The reference file is read before the language is resolved.
    auto missing = call(refused, {"--transcribe", "--input", "a.wav", "--language", "xx", "--reference-file",
                                  (dir / "none.txt").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(error_line(missing.err).rfind("TarkelStudioCli: error: cannot read --reference-file: ", 0), 0u)
        << missing.err;
    EXPECT_NE(error_line(missing.err).find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_TRUE(refused.calls.empty());
}

// The recording's own transcript sidecar given as the reference is read for what is said, never
// for its time stamps; a text that is not wholly timed rows is the reference as it stands.
TEST(CliMain, AReferenceFileOfTimedRowsIsItsTalkersWords) {
    const tarkel::testing::TempDir temp;
    struct Row {
        const char* name;
        std::string file;
        std::optional<std::string> reference;  // none: refused with `refusal`
        std::string refusal;
    };
    // In the first row the rows are ordered by start time, so the talker's line at 0.5 precedes
    // the hats line at 4.5. The [breath] mark and the noise row drop out and the double space
    // shrinks to one. In the second, "said again" carries no times, so the whole text is kept byte
    // for byte. In the third, nothing is left once [breath] is removed, hence the refusal.
    const std::vector<Row> rows = {
        {"a transcript sidecar",
         "4.5\t6.0\thats: and the [breath] second\r\n0.5\t3.25\ttalker: The first  one\r\n"
         "0\t9\tnoise: pink\r\n\r\n",
         "The first one and the second", ""},
        {"a plain text with one timed line", "1\t2\thats: hello\nsaid again\n", "1\t2\thats: hello\nsaid again\n", ""},
        {"a label file with no talker", "0\t1\tStandard 3QUEST\n1\t2\thats: [breath]\n", std::nullopt,
         " is a label file with no talker's words (rows named 'hats: ...' or 'talker: ...')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = temp.write("take_transcript.txt", row.file).string();
        FakeJobs fake;
        auto result = call(fake, {"--transcribe", "--input", "a.wav", "--reference-file", path});
        if (row.reference) {
            EXPECT_EQ(result.status, 0) << result.err;
            ASSERT_TRUE(fake.last_request);
            EXPECT_EQ(fake.last_request->reference, row.reference);
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(error_line(result.err),
                      "TarkelStudioCli: error: cannot read --reference-file: " + path + row.refusal);
            EXPECT_TRUE(fake.calls.empty());
        }
    }
}

TEST(TarkelStudioCli, ARefusedCommandLineEndsWithStatusTwoAndNothingOnStdout) {
    // No arguments at all, which the parser refuses. The shell discards standard error, so the
    // pipe carries standard output alone.
    std::string command = std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 256> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    // pclose returns a wait status, not the exit code, so it has to be unpacked with WIFEXITED and
    // WEXITSTATUS.
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(out.empty()) << out;
}

// The settings file is never waited on: a FIFO in its place, which once held every run at its
// start, or a link to one, reads as the default settings, said in one line, and the run goes on to
// its own end, the FIFO left as it was.
TEST(TarkelStudioCli, ASettingsFileThatIsNoRegularFileReadsAsTheDefaults) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a FIFO" : "a FIFO");
        const tarkel::testing::TempDir home;
        std::filesystem::create_directories(home / "TarkelStudio");
        const std::filesystem::path settings = home / "TarkelStudio" / "settings.ini";
        // With a link, the FIFO sits beside the folder and settings.ini points to it; otherwise
        // settings.ini is itself the FIFO.
        const std::filesystem::path fifo = linked ? home / "pipe" : settings;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (linked) std::filesystem::create_symlink(fifo, settings);
        const std::string missing = (home / "missing.wav").string();
        // XDG_DATA_HOME moves the program's data folder into the temporary one, so it meets the
        // prepared settings.ini. The input does not exist, which gives the run a definite end
        // after the settings have been read.
        const tarkel::testing::ProgramRun run = tarkel::testing::run_program(
            std::string(TARKEL_TEST_BIN_DIR) + "/TarkelStudioCli",
            {"--input", missing, "--output", (home / "out.wav").string(), "--tarkel", "Kit", "--mode", "Mode"},
            {"VMR_UPDATE_CHANNEL", "LOCALAPPDATA", "XDG_DATA_HOME=" + home.path().string()}, home.path());
        // Status 1 is a failed run, as opposed to 2 for a refused command line, so the arguments
        // were accepted.
        EXPECT_EQ(run.exit_code, 1);
        // The whole text is compared: the settings notice must come exactly once and before the
        // input error.
        EXPECT_EQ(run.err, "[settings] " + settings.string() +
                               ": not a regular file; the default settings are used and the file is left as it is\n"
                               "cli: --input not found: " +
                               missing + "\n");
        EXPECT_EQ(run.out, "");
        // symlink_status does not follow links, so this looks at the FIFO itself and would notice
        // a regular file written in its place.
        EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
    }
}

}  // namespace
}  // namespace tarkel::cli
