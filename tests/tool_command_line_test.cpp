#include "foundation/file_io.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarkel::testing::run_program;

struct Tool {
    const char* program;
    std::string usage;
};

const std::vector<Tool>& tools() {
    static const std::vector<Tool> all = {
        {TARKEL_AMBISONIC_TABLES, "usage: tarkel_ambisonic_tables <bin dir> <native kit module>\n"},
        {TARKEL_POLAR_ASSETS, "usage: tarkel_polar_assets <kit config.json> <out folder>\n"},
        {TARKEL_BENCHMARK_TABLES, "usage: tarkel_benchmark_tables <kit config.json> <kit module.vmp2> <out folder>\n"},
        {TARKEL_DEMO_RECORDING, "usage: tarkel_demo_recording <out.wav>\n"},
        {TARKEL_USER_MANUAL, "usage: tarkel_user_manual <manual.md> <figures dir> <out.pdf>\n"},
        {TARKEL_PELLOW_PICTURE, "usage: tarkel_pellow_picture OUT.png\n"},
        {TINY_WHISPER_MODEL,
         "usage: tiny_whisper_model OUT [--english-only | --languages-100] [--say ID] [--seed N]\n"},
        {DOD_CALIB, "usage: dod_calib convert <old binary .dod> <out.dod>\n"},
        {TARKEL_CALIBRATION_READER, "usage: tarkel_calibration_reader --two|--four <table> <reply.npz>\n"},
    };
    return all;
}

std::string name_of(const Tool& tool) { return std::filesystem::path(tool.program).filename().string(); }

// Asked for, the usage is the whole answer, wherever the word stands; nothing is written.
TEST(ToolCommandLines, HelpIsTheUsageOnStandardOutput) {
    tarkel::testing::TempDir dir;
    for (const Tool& tool : tools()) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"out", "-h"}}) {
            SCOPED_TRACE(name_of(tool) + " " + args.back());
            const auto run = run_program(tool.program, args, {}, dir.path());
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.out, tool.usage);
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "only the run's own two files";
}

TEST(ToolCommandLines, AnOptionNoToolTakesIsNamedAsUnknown) {
    tarkel::testing::TempDir dir;
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(name_of(tool));
        const auto run = run_program(tool.program, {"--bogus"}, {}, dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, name_of(tool) + ": unknown option --bogus\n" + tool.usage);
    }
}

// What each tool says of the words it was given, above its usage.
TEST(ToolCommandLines, AWrongCommandLineSaysWhatIsWrong) {
    tarkel::testing::TempDir dir;
    struct Row {
        const char* program;
        std::vector<std::string> args;
        std::string why;
    };
    const std::vector<Row> rows = {
        {TARKEL_AMBISONIC_TABLES, {"bin"}, "missing <native kit module>"},
        {TARKEL_POLAR_ASSETS, {"config.json", "out", "more"}, "unexpected argument more"},
        {TARKEL_BENCHMARK_TABLES, {}, "missing <kit config.json> <kit module.vmp2> <out folder>"},
        {TARKEL_DEMO_RECORDING, {"a.wav", "b.wav"}, "unexpected argument b.wav"},
        {TARKEL_USER_MANUAL, {"manual.md"}, "missing <figures dir> <out.pdf>"},
        {TARKEL_PELLOW_PICTURE, {}, "missing OUT.png"},
        {TINY_WHISPER_MODEL, {"a", "b"}, "unexpected argument b"},
        {TINY_WHISPER_MODEL, {}, "missing OUT"},
        {TINY_WHISPER_MODEL, {"--english-only"}, "missing OUT before --english-only"},
        {TINY_WHISPER_MODEL, {"m.bin", "--say"}, "--say needs a value"},
        {TINY_WHISPER_MODEL, {"m.bin", "--seed", "x"}, "--seed takes a whole number from 0, got x"},
        {TINY_WHISPER_MODEL, {"m.bin", "--languages"}, "unknown option --languages"},
        {DOD_CALIB, {}, "missing the command convert"},
        {DOD_CALIB, {"conv", "old.dod", "new.dod"}, "unknown command conv"},
        {DOD_CALIB, {"convert", "old.dod"}, "missing <out.dod>"},
        {DOD_CALIB, {"convert", "old.dod", "new.dod", "extra"}, "unexpected argument extra"},
        {TARKEL_CALIBRATION_READER, {}, "missing --two|--four"},
        {TARKEL_CALIBRATION_READER, {"table.nc", "reply.npz"}, "missing --two|--four before table.nc"},
        {TARKEL_CALIBRATION_READER, {"--four", "table.nc"}, "missing <reply.npz>"},
    };
    for (const Row& row : rows) {
        const Tool& tool = *std::find_if(tools().begin(), tools().end(),
                                         [&](const Tool& t) { return std::string(t.program) == row.program; });
        SCOPED_TRACE(name_of(tool) + ": " + row.why);
        const auto run = run_program(row.program, row.args, {}, dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, name_of(tool) + ": " + row.why + "\n" + tool.usage);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "nothing was written";
}

// A file a tool cannot write is named with the system's reason, never the library's wording.
TEST(ToolCommandLines, AFileThatCannotBeWrittenIsNamedWithItsReason) {
    tarkel::testing::TempDir dir;
    const std::string missing = (dir / "no folder").string();
    const std::filesystem::path runtime = dir / "runtime";  // the platform library's own, so it says nothing
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    struct Row {
        const char* program;
        std::vector<std::string> args;
        std::string err;
    };
    // Folders as deep as a path may be, with room for a table's name but not its temporary sibling's:
    // the failed write names the table.
    std::string deep = (dir / "deep").string();
    while (deep.size() < 4070) deep += "/" + std::string(std::min<std::size_t>(200, 4070 - deep.size()), 'd');
    const std::string config = dir.write("config.json", R"({"algorithms": []})").string();
    const std::vector<Row> rows = {
        {TINY_WHISPER_MODEL,
         {missing + "/m.bin"},
         "tiny_whisper_model: " + missing + "/m.bin: No such file or directory\n"},
        {TARKEL_BENCHMARK_TABLES,
         {config, SHIPPED_KIT_MODULE, deep},
         "tarkel_benchmark_tables: " + deep + "/benchmark_results.csv: File name too long\n"},
        {TARKEL_PELLOW_PICTURE,
         {missing + "/p.png"},
         "tarkel_pellow_picture: " + missing + "/p.png: No such file or directory\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        const auto run = run_program(row.program, row.args,
                                     {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()}, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, row.err);
    }
}

// A kit configuration of another shape once crashed the benchmark-table tool or printed the build's
// source path: each is refused in one line naming the member, before the kit module is loaded,
// and nothing is written.
TEST(ToolCommandLines, TheBenchmarkTablesRefuseAConfigOfAnotherShapeNamingTheMember) {
    tarkel::testing::TempDir dir;
    struct Row {
        const char* config;
        std::string why;
    };
    const std::vector<Row> rows = {
        {"{}", "'algorithms' is missing"},
        {"[]", "the configuration is a list, not an object"},
        {"7", "the configuration is a number, not an object"},
        {R"({"algorithms": {"tarkel": "a"}})", "'algorithms' is an object, not a list"},
        {R"({"algorithms": [{"tarkel": "a", "mode": "b"}, 7]})", "algorithms[1] is a number, not an object"},
        {R"({"algorithms": [{"mode": "b"}]})", "algorithms[0] lacks 'tarkel'"},
        {R"({"algorithms": [{"tarkel": "a", "mode": null}]})", "algorithms[0].mode is null, not a text"},
        {R"({"algorithms": [)", "Invalid value: line 1 column 17 (char 16)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        const std::string config = dir.write("config.json", row.config).string();
        const auto run =
            run_program(TARKEL_BENCHMARK_TABLES, {config, "missing.vmp2", (dir / "out").string()}, {}, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "tarkel_benchmark_tables: " + config + ": " + row.why + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
}

// Under ulimit -f the signal once ended the tool mid-write with no line: the write fails as on a
// full disk instead, in one line naming the table, the old one kept and no sibling left.
TEST(ToolCommandLines, TheBenchmarkTablesEndAWritePastTheFileSizeLimitInOneLine) {
    tarkel::testing::TempDir dir;
    // One mode, a table of rows at each of its rates and platforms: larger than the limit, which
    // the line said about it is not.
    const std::string config =
        dir.write("config.json", R"({"algorithms": [{"tarkel": "Tarkel Quad", "mode": "Passthrough"}]})").string();
    // A first run without the limit fills the kit code cache, whose write would fail under it too
    // and say so in a line of its own.
    const auto warm =
        run_program(TARKEL_BENCHMARK_TABLES, {config, SHIPPED_KIT_MODULE, (dir / "warm").string()}, {}, dir.path());
    ASSERT_EQ(warm.exit_code, 0) << warm.err;
    const std::filesystem::path results = dir.write("out/benchmark_results.csv", "earlier,tables\n");
    // The kit module's code is made for the run; with the code cache on, the cache's first entry
    // would meet the limit before the table does, and say so in a line of its own.
    const tarkel::testing::EnvGuard no_code_cache("TARKEL_WASM_CACHE", "off");
    tarkel::testing::ProgramChild child(TARKEL_BENCHMARK_TABLES, {config, SHIPPED_KIT_MODULE, (dir / "out").string()},
                                        dir.path(), 512);
    const tarkel::testing::ProgramRun ended = child.wait();
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.err, "tarkel_benchmark_tables: " + results.string() + ": File too large\n");
    EXPECT_EQ(tarkel::foundation::read_file(results), "earlier,tables\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1) << "no sibling left";
}

// The manual's build refuses a line its page cannot hold (a code line, which the layout never
// breaks) instead of printing it cut at the page's edge, naming the line and leaving no PDF; the
// same text broken over two lines prints.
TEST(ToolCommandLines, TheManualToolRefusesALineWiderThanThePage) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path runtime = dir / "runtime";  // the platform library's own, so it says nothing
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string wide =
        "coverage: corners seen in 44 of 48 cells of the picture (92%), out to 371 of the 400 px "
        "from its centre to its corners";
    const std::string narrow =
        "coverage: corners seen in 44 of 48 cells of the picture (92%), out to 371 of\n"
        "the 400 px from its centre to its corners";
    for (const auto& [code, refused] : {std::pair{wide, true}, std::pair{narrow, false}}) {
        SCOPED_TRACE(refused ? "wide" : "narrow");
        const auto markdown = dir.write("manual.md", "# A Manual\n\nSome text.\n\n```\n" + code + "\n```\n");
        const auto pdf = dir / "out" / "manual.pdf";
        const auto run = run_program(TARKEL_USER_MANUAL, {markdown.string(), dir.path().string(), pdf.string()},
                                     {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()}, dir.path());
        EXPECT_EQ(run.exit_code, refused ? 1 : 0);
        EXPECT_EQ(run.err, refused ? "tarkel_user_manual: " + markdown.string() +
                                         ": a line runs past the page's right margin: \"" + wide + "\"\n"
                                   : "");
        EXPECT_EQ(std::filesystem::exists(pdf), !refused);
        EXPECT_FALSE(std::filesystem::exists(pdf.string() + ".part"));
        std::filesystem::remove(pdf);
    }
}

}  // namespace
