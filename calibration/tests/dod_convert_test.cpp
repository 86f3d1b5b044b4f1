/*
 * Tests the conversion of old binary containers to the current text form, mostly by running the
 * built dod_calib program and comparing its exit status, standard output, standard error and files
 * left behind. Each test gets its own temporary folder, with inputs under old/ and results under
 * new/. Status 0 means converted or help shown, 1 a failed conversion and 2 a wrong command line.
 * Failing runs must leave an existing output as it was and add nothing beside it. Memory use is
 * measured separately, by calling the command's entry point in a forked child.
 */
#include "calibration/dod_convert.h"
#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "calibration/dod_writer.h"
#include "dod1_builder.h"
#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

namespace fs = std::filesystem;
using testing::container;
using testing::f32_bytes;
using testing::with_header_length;

/// Four capsules, hop 32, w, d and nb; no name in the metadata.
std::string four_capsules(bool with_w = true, const std::string& meta = R"({"kit":"bench","speech_floor_db":null})") {
    std::vector<float> w(33 * 4 * 2);
    // Most sevenths have no exact short decimal form, so the text output must carry enough digits
    // for the floats to survive being written and read back.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i) / 7.0f;
    std::vector<float> nb(33, 0.125f);
    // w and d are 33 * 4 complex values of 8 bytes, 1056 bytes each, and nb is 33 floats, 132
    // bytes. Leaving w out drops just its table entry: the data still holds its bytes, so the
    // offsets 1056 and 2112 stay right.
    const std::string arrays = with_w ? R"({"w":{"dtype":"c64","shape":[33,4],"offset":0,"nbytes":1056},)"
                                        R"("d":{"dtype":"c64","shape":[33,4],"offset":1056,"nbytes":1056},)"
                                        R"("nb":{"dtype":"f32","shape":[33],"offset":2112,"nbytes":132}})"
                                      : R"({"d":{"dtype":"c64","shape":[33,4],"offset":1056,"nbytes":1056},)"
                                        R"("nb":{"dtype":"f32","shape":[33],"offset":2112,"nbytes":132}})";
    return container(R"({"format":"dod-1","channels":[0,1,2,3],"ref":1,"nfft":64,"hop":32,"sr":16000,)"
                     R"("gain_db":-3.0,"arrays":)" +
                         arrays + R"(,"meta":)" + meta + "}",
                     f32_bytes(w) + f32_bytes(w) + f32_bytes(nb));
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class DodConvert : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "old");
        fs::create_directories(dir_ / "new");
    }

    /// Runs the built tool in the temporary folder.
    ToolRun run(const std::string& args) const {
        const std::string tool = std::string(TARKEL_TEST_BIN_DIR) + "/dod_calib";
        // Running inside the temporary folder lets tests use short relative paths and expect them
        // back in messages. The shell splits args into words, so file names in it must hold no
        // spaces. The capture files sit outside new/, where tests count entries.
        const std::string command = "cd '" + dir_.string() + "' && '" + tool + "' " + args + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        // A shell that did not exit normally gives -1, which matches no status a test expects.
        // Both captures are read here, before they are removed below.
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, foundation::read_file(dir_ / "out.txt"),
                  foundation::read_file(dir_ / "err.txt")};
        fs::remove(dir_ / "out.txt");
        fs::remove(dir_ / "err.txt");
        return r;
    }
    void put(const std::string& name, const std::string& bytes) const {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before a tool run opens it. An existing file is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    // Must stay declared before dir_, whose initialiser calls path() on it.
    tarkel::testing::TempDir folder_;
    fs::path dir_ = folder_.path();
};

TEST_F(DodConvert, WrongCommandLinesSayWhatIsWrongAboveTheUsage) {
    // The input is valid and present, so the refusals below can come from the command line alone.
    put("old/cal.dod", four_capsules());
    struct Row {
        const char* args;
        const char* why;
    };
    // The last row also lacks an output path, yet the unknown option is what gets reported.
    for (const Row& row : {Row{"", "missing the command convert"}, Row{"convert old/cal.dod", "missing <out.dod>"},
                           Row{"convert old/cal.dod new/a.dod extra", "unexpected argument extra"},
                           Row{"conv old/cal.dod new/a.dod", "unknown command conv"},
                           Row{"convert old/cal.dod --bogus", "unknown option --bogus"}}) {
        SCOPED_TRACE(row.args);
        const ToolRun r = run(row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "dod_calib: " + std::string(row.why) + "\nusage: dod_calib convert <old binary .dod> <out.dod>\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(dir_ / "new"));
    }
    // Asked for, the usage is the answer: on standard output, status 0.
    for (const char* args : {"--help", "-h"}) {
        SCOPED_TRACE(args);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "usage: dod_calib convert <old binary .dod> <out.dod>\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(DodConvert, ConvertsAndProvesTheRoundTrip) {
    const std::string raw = four_capsules();
    // The metadata has no name, so the record is named after the file, cal_v2.
    put("old/cal_v2.dod", raw);
    const ToolRun r = run("convert old/cal_v2.dod new/cal_v2.dod");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "old/cal_v2.dod -> new/cal_v2.dod (cal_v2, 4 capsules)\n");
    EXPECT_EQ(r.err, "");
    const std::string written = foundation::read_file(dir_ / "new" / "cal_v2.dod");
    EXPECT_EQ(written, to_c(from_dod1(raw, "cal_v2")));  // exactly what write() would store
    const Calibration back = read(dir_ / "new" / "cal_v2.dod");
    EXPECT_EQ(back.name, "cal_v2");
    EXPECT_EQ(back.description, "kit: bench");
    EXPECT_EQ(back.tuning.at("gain_db"), -3.0);
    // One entry in new/ shows that no temporary file was left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), fs::directory_iterator()), 1);

    // Paths print normalised; an existing output is replaced.
    const ToolRun again = run("convert ./old//cal_v2.dod new/./cal_v2.dod");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "old/cal_v2.dod -> new/cal_v2.dod (cal_v2, 4 capsules)\n");
}

TEST_F(DodConvert, FailuresLeaveTheOutputUntouched) {
    // Already in the text form, so it lacks the binary container's opening bytes and is refused as
    // input.
    put("old/text.dod", to_c(from_dod1(four_capsules(), "x")));
    // The reader accepts a container without w; the refusal comes from the record's own check,
    // still before anything is written.
    put("old/no_w.dod", four_capsules(false));
    std::string corrupt = four_capsules();
    // The header starts at byte 8, so byte 20 is the 'o' of "dod-1", turned into 'O'. The JSON
    // stays well formed and would fail as an unknown format, so the checksum message shows that
    // the checksum is judged first.
    corrupt[20] ^= 0x20;
    put("old/corrupt.dod", corrupt);
    put("old/list_meta.dod", four_capsules(true, "[1]"));
    put("old/long_header.dod", with_header_length(four_capsules(), 0x7FFFFFFF));
    put("new/kept.dod", "kept");
    struct Row {
        const char* args;
        const char* message;
    };
    const std::vector<Row> rows{
        {"convert old/text.dod new/kept.dod", "dod_calib: old/text.dod: not an old binary .dod file\n"},
        {"convert old/list_meta.dod new/kept.dod",
         "dod_calib: old/list_meta.dod: malformed .dod header: 'meta' is not an object\n"},
        {"convert old/long_header.dod new/kept.dod",
         "dod_calib: old/long_header.dod: header length 2147483647 runs past the end of the file\n"},
        {"convert old/no_w.dod new/kept.dod", "dod_calib: old/no_w.dod: calibration lacks w\n"},
        {"convert old/corrupt.dod new/kept.dod", "dod_calib: old/corrupt.dod: .dod checksum failed\n"},
        {"convert old/missing.dod new/kept.dod", "dod_calib: old/missing.dod: No such file or directory\n"},
        {"convert old/text.dod new/fresh.dod", "dod_calib: old/text.dod: not an old binary .dod file\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun r = run(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.message);
        EXPECT_EQ(r.out, "");
        // Checked after each row, so a run that damaged the earlier output is caught at the row
        // that did it.
        EXPECT_EQ(foundation::read_file(dir_ / "new" / "kept.dod"), "kept");
        EXPECT_FALSE(fs::exists(dir_ / "new" / "fresh.dod"));
    }
    put("old/cal.dod", four_capsules());
    // The input is good here, so the missing output folder is the cause; the tool must not create
    // it.
    const ToolRun r = run("convert old/cal.dod nowhere/cal.dod");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), fs::directory_iterator()), 1);
}

// Converted onto itself, the container would be replaced by its text: refused by any path or link
// that leads to it, before it is read.
TEST_F(DodConvert, AnOutputThatIsTheInputIsRefusedAndTheContainerKept) {
    const std::string raw = four_capsules();
    put("old/g.dod", raw);
    fs::create_symlink(dir_ / "old" / "g.dod", dir_ / "link.dod");
    // A hard link shares the file but has no target to resolve, so comparing resolved paths would
    // miss it; the check has to compare the identity of the files.
    fs::create_hard_link(dir_ / "old" / "g.dod", dir_ / "hard.dod");
    for (const char* output : {"old/g.dod", "./old//g.dod", "new/../old/g.dod", "link.dod", "hard.dod"}) {
        SCOPED_TRACE(output);
        const ToolRun r = run(std::string("convert old/g.dod ") + output);
        EXPECT_EQ(r.status, 1);
        // The output path is quoted as typed, "./old//g.dod" included, unlike the normalised paths
        // of the success line.
        EXPECT_EQ(r.err, "dod_calib: the output " + std::string(output) + " is the input file; give another path\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(foundation::read_file(dir_ / "old" / "g.dod"), raw);
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "new"));
}

// Under ulimit -f the signal once ended the command mid-write with no line: the write fails as on a
// full disk instead, in one line naming the file, the old file kept and no sibling left.
TEST_F(DodConvert, AWritePastTheFileSizeLimitIsOneLineAndKeepsTheOldFile) {
    put("old/cal.dod", four_capsules());
    put("new/kept.dod", "the output of an earlier run");
    // The last argument is the file size limit in bytes. The output holds 264 + 264 + 33 = 561
    // array values, and a digit and a separator for each already pass 1024 bytes, so the write
    // must fail.
    tarkel::testing::ProgramChild child(
        std::string(TARKEL_TEST_BIN_DIR) + "/dod_calib",
        {"convert", (dir_ / "old" / "cal.dod").string(), (dir_ / "new" / "kept.dod").string()}, dir_, 1024);
    const tarkel::testing::ProgramRun ended = child.wait();
    // By default, crossing the limit raises a signal that kills the process. Zero here means the
    // program ended by itself and could report the error.
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.err, "dod_calib: " + (dir_ / "new" / "kept.dod").string() + ": File too large\n");
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(foundation::read_file(dir_ / "new" / "kept.dod"), "the output of an earlier run");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), fs::directory_iterator()), 1) << "no sibling left";
}

// The command the reader of .dod files sends users to: a header nested 100,000 deep ends in the
// one line naming the file, and nothing is written.
TEST_F(DodConvert, ADeeplyNestedHeaderEndsInOneLine) {
    const std::size_t depth = 100'000;
    // The nesting sits under "channels", which should be a flat list, but the depth limit ends
    // parsing before the type of that value matters.
    put("old/deep.dod",
        container("{\"format\":\"dod-1\",\"channels\":" + std::string(depth, '[') + std::string(depth, ']') + "}", ""));
    put("new/kept.dod", "kept");
    for (const char* output : {"new/kept.dod", "new/fresh.dod"}) {
        SCOPED_TRACE(output);
        const ToolRun r = run(std::string("convert old/deep.dod ") + output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "dod_calib: old/deep.dod: header nests deeper than 512 levels\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(foundation::read_file(dir_ / "new" / "kept.dod"), "kept");
        EXPECT_FALSE(fs::exists(dir_ / "new" / "fresh.dod"));
    }
}

/// How far converting `input` grows the resident set above the process's own (a forked child
/// runs the command in this process), whether it succeeds or not.
std::uint64_t convert_growth(const fs::path& input, const fs::path& output) {
    // Measuring in a child keeps memory this test process has already used, such as the 64 MB
    // input string, from hiding the growth.
    const std::optional<std::uint64_t> growth = tarkel::testing::peak_rss_growth([&] {
        const tarkel::testing::ConsoleCapture quiet;
        (void)tarkel::testing::message_of([&] { (void)convert_main({"convert", input.string(), output.string()}); });
    });
    // A failed measurement returns 0 below, which would pass each upper limit, so it has to be
    // reported here.
    EXPECT_TRUE(growth);
    // Leaves the output folder as it was for later checks. Removing a file that was never written
    // is no error.
    fs::remove(output);
    return growth.value_or(0);
}

constexpr std::uint64_t MiB = 1 << 20;

// Headers that cost far more than their size to read: one object of 50,000 keys, and a 64 MB text
// past the header bound. Each ends in the one line naming the file, status 1 and nothing written;
// converting one takes less than 200 MB and less than four times the file plus 100 MB.
TEST_F(DodConvert, CostlyHeadersEndInOneLineWithinBoundedMemory) {
    fs::copy_file(std::string(TARKEL_TEST_SOURCE_DIR) + "/calibration/tests/fixtures/dod1_wide_50000_keys.dod",
                  dir_ / "old" / "wide.dod");
    const std::string long_text = four_capsules(true, "{\"note\":\"" + std::string(64'000'000, 'x') + "\"}");
    put("old/long_text.dod", long_text);
    struct Row {
        const char* name;
        std::string why;
    };
    // The length is read back from the container, not computed from the text, because the stored
    // header length includes padding.
    for (const Row& row : {Row{"wide.dod", "unsupported .dod format None"},
                           Row{"long_text.dod", "header of " + std::to_string(dod1::read_le32(long_text, 4)) +
                                                    " bytes is longer than the 16 MiB a header may hold"}}) {
        SCOPED_TRACE(row.name);
        const std::string input = "old/" + std::string(row.name);
        const ToolRun r = run("convert " + input + " new/out.dod");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "dod_calib: " + input + ": " + row.why + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_empty(dir_ / "new"));
        const std::uint64_t file = fs::file_size(dir_ / input);
        const std::uint64_t growth = convert_growth(dir_ / input, dir_ / "new" / "out.dod");
        // Two limits, because each is the tighter one for some sizes. The long text is about 61
        // MiB, where four times the file plus 100 MiB would allow some 344 MiB, so 200 MiB
        // decides. For a file below 25 MiB the second limit is the lower.
        EXPECT_LT(growth, 200 * MiB) << growth / MiB << " MiB";
        EXPECT_LE(growth, 4 * file + 100 * MiB) << growth / MiB << " MiB for a file of " << file / MiB << " MiB";
    }
}

// A header just inside the bound that is nearly all one provenance text converts, its description
// cut with one line, within four times the file plus 100 MB.
TEST_F(DodConvert, ALongProvenanceTextIsCutAndConverts) {
    // Leaves 1024 bytes of the allowed header for the rest of the JSON.
    const std::string text(DOD1_MAX_HEADER_BYTES - 1024, 'x');
    put("old/note.dod", four_capsules(true, "{\"note\":\"" + text + "\"}"));
    const ToolRun r = run("convert old/note.dod new/note.dod");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "old/note.dod -> new/note.dod (note, 4 capsules)\n");
    // The 6 counts "note: ", which the description puts before the text. The text is plain ASCII,
    // so the cut falls exactly on the bound with no character to step back over.
    EXPECT_EQ(r.err, "[calibration] old/note.dod: description of " + std::to_string(text.size() + 6) +
                         " bytes cut to its first " + std::to_string(DOD1_MAX_DESCRIPTION_BYTES) + "\n");
    EXPECT_EQ(read(dir_ / "new" / "note.dod").description, "note: " + text.substr(0, DOD1_MAX_DESCRIPTION_BYTES - 6));
    // The file is a little over 16 MiB, so the limit comes to roughly 164 MiB.
    const std::uint64_t file = fs::file_size(dir_ / "old" / "note.dod");
    const std::uint64_t growth = convert_growth(dir_ / "old" / "note.dod", dir_ / "new" / "again.dod");
    EXPECT_LE(growth, 4 * file + 100 * MiB) << growth / MiB << " MiB for a file of " << file / MiB << " MiB";
}

TEST(DodConvertNames, StemsAndNormalisedPaths) {
    EXPECT_EQ(file_stem("old/cal_v2.dod"), "cal_v2");
    EXPECT_EQ(file_stem("a.b.dod"), "a.b");
    // Just the last extension is removed, and a name that starts with its only dot is kept whole.
    EXPECT_EQ(file_stem("x/.dod"), ".dod");
    // A trailing dot stays, where std::filesystem::path::stem() would give "name".
    EXPECT_EQ(file_stem("name."), "name.");
    EXPECT_EQ(file_stem("plain"), "plain");
    EXPECT_EQ(normalized_path("old//./cal.dod"), "old/cal.dod");
    EXPECT_EQ(normalized_path("new/"), "new");
    EXPECT_EQ(normalized_path("./a"), "a");
    EXPECT_EQ(normalized_path("/abs//b/"), "/abs/b");
    // Dropping "." parts must not leave an empty path, so a lone "." survives.
    EXPECT_EQ(normalized_path("."), ".");
    EXPECT_EQ(normalized_path("../up/x.dod"), "../up/x.dod");
}

}  // namespace
}  // namespace tarkel::calibration
