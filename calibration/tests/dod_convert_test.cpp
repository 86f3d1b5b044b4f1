#include "calibration/dod_convert.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "calibration/dod_writer.h"
#include "dod1_builder.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

namespace tarkel::calibration {
namespace {

namespace fs = std::filesystem;
using testing::container;
using testing::f32_bytes;

/// Four capsules, hop 32, w, d and nb; no name in the metadata.
std::string four_capsules(bool with_w = true) {
    std::vector<float> w(33 * 4 * 2);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i) / 7.0f;
    std::vector<float> nb(33, 0.125f);
    const std::string arrays = with_w ? R"({"w":{"dtype":"c64","shape":[33,4],"offset":0,"nbytes":1056},)"
                                        R"("d":{"dtype":"c64","shape":[33,4],"offset":1056,"nbytes":1056},)"
                                        R"("nb":{"dtype":"f32","shape":[33],"offset":2112,"nbytes":132}})"
                                      : R"({"d":{"dtype":"c64","shape":[33,4],"offset":1056,"nbytes":1056},)"
                                        R"("nb":{"dtype":"f32","shape":[33],"offset":2112,"nbytes":132}})";
    return container(R"({"format":"dod-1","channels":[0,1,2,3],"ref":1,"nfft":64,"hop":32,"sr":16000,)"
                     R"("gain_db":-3.0,"arrays":)" +
                         arrays + R"(,"meta":{"kit":"bench","speech_floor_db":null}})",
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
        const std::string command = "cd '" + dir_.string() + "' && '" + tool + "' " + args + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, foundation::read_file(dir_ / "out.txt"),
                  foundation::read_file(dir_ / "err.txt")};
        fs::remove(dir_ / "out.txt");
        fs::remove(dir_ / "err.txt");
        return r;
    }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    tarkel::testing::TempDir folder_;
    fs::path dir_ = folder_.path();
};

TEST_F(DodConvert, WrongCommandLinesSayWhatIsWrongAboveTheUsage) {
    put("old/cal.dod", four_capsules());
    struct Row {
        const char* args;
        const char* why;
    };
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
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), fs::directory_iterator()), 1);

    // Paths print normalised; an existing output is replaced.
    const ToolRun again = run("convert ./old//cal_v2.dod new/./cal_v2.dod");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "old/cal_v2.dod -> new/cal_v2.dod (cal_v2, 4 capsules)\n");
}

TEST_F(DodConvert, FailuresLeaveTheOutputUntouched) {
    put("old/text.dod", to_c(from_dod1(four_capsules(), "x")));
    put("old/no_w.dod", four_capsules(false));
    std::string corrupt = four_capsules();
    corrupt[20] ^= 0x20;
    put("old/corrupt.dod", corrupt);
    put("new/kept.dod", "kept");
    struct Row {
        const char* args;
        const char* message;
    };
    const std::vector<Row> rows{
        {"convert old/text.dod new/kept.dod", "dod_calib: old/text.dod: not an old binary .dod file\n"},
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
        EXPECT_EQ(foundation::read_file(dir_ / "new" / "kept.dod"), "kept");
        EXPECT_FALSE(fs::exists(dir_ / "new" / "fresh.dod"));
    }
    put("old/cal.dod", four_capsules());
    const ToolRun r = run("convert old/cal.dod nowhere/cal.dod");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), fs::directory_iterator()), 1);
}

// The command the reader of .dod files sends users to: a header nested 100,000 deep ends in the
// one line naming the file, and nothing is written.
TEST_F(DodConvert, ADeeplyNestedHeaderEndsInOneLine) {
    const std::size_t depth = 100'000;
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

TEST(DodConvertNames, StemsAndNormalisedPaths) {
    EXPECT_EQ(file_stem("old/cal_v2.dod"), "cal_v2");
    EXPECT_EQ(file_stem("a.b.dod"), "a.b");
    EXPECT_EQ(file_stem("x/.dod"), ".dod");
    EXPECT_EQ(file_stem("name."), "name.");
    EXPECT_EQ(file_stem("plain"), "plain");
    EXPECT_EQ(normalized_path("old//./cal.dod"), "old/cal.dod");
    EXPECT_EQ(normalized_path("new/"), "new");
    EXPECT_EQ(normalized_path("./a"), "a");
    EXPECT_EQ(normalized_path("/abs//b/"), "/abs/b");
    EXPECT_EQ(normalized_path("."), ".");
    EXPECT_EQ(normalized_path("../up/x.dod"), "../up/x.dod");
}

}  // namespace
}  // namespace tarkel::calibration
