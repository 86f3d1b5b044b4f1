/*
 * Checks the benchmark tables from raw CSV text up to the measurement a track query picks. Tests
 * of the free functions feed literal cells and labels to the CSV reader, the number conversions,
 * the parameter parser and the label and chip helpers. The loading tests write small reports into
 * a temporary directory, build the tables from them and compare both the stored data and the lines
 * printed on stderr. Those lines are matched as exact text, so rewording a loader message means
 * changing the expectations here too. The table-driven tests trace a name or cell per row, so a
 * failure says which case broke.
 */
#include "kits/benchmarks.h"

#include "kits/csv_reader.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarkel::kits {
namespace {

using testing::CapturedStderr;
using testing::TempDir;
using Records = std::vector<std::vector<std::string>>;

// A line with nothing on it and a line holding just an empty quoted cell are different results:
// the first gives a record without cells, the second a record with one empty cell. A line end
// closes a record and does not start another, so "a,b" reads the same with or without a final LF.
TEST(CsvReader, SpreadsheetDialect) {
    struct Row {
        const char* name;
        std::string text;
        Records expected;
    };
    // Quotes have meaning at the start of a cell only: "ab\"c\"" keeps its quotes because the cell
    // began unquoted, while a cell that began quoted loses them and takes on whatever follows the
    // closing quote.
    const std::vector<Row> rows = {
        {"plain cells and LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"CR LF and CR end records", "a,b\r\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"empty lines are empty records", "a\n\n\r\nb\n", {{"a"}, {}, {}, {"b"}}},
        {"quoted comma, doubled quote, line end",
         "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"\n",
         {{"x,y", "say \"hi\"", "two\nlines"}}},
        {"empty cells", ",,\n\"\"\n", {{"", "", ""}, {""}}},
        {"quote inside an unquoted cell stays", "ab\"c\",d\n", {{"ab\"c\"", "d"}}},
        {"text after a closing quote joins the cell", "\"ab\"cd,e\n", {{"abcd", "e"}}},
        {"blanks are kept", " a , b \n", {{" a ", " b "}}},
        {"an open quote runs to the end", "\"abc\ndef", {{"abc\ndef"}}},
        {"no final line end", "a,b", {{"a", "b"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_csv_records(row.text), row.expected);
    }
}

// Real cells are read first and the integer forms follow from them, which is why "1e3" is a valid
// integer and 2^63-1 is not: as a double it rounds up to 2^63, one past the largest int64.
TEST(CellConversions, FollowTheReportRules) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Real {
        std::optional<std::string_view> cell;
        std::optional<double> expected;
    };
    // A cell is taken whole or not at all once outer blanks are dropped: "12,5", "1e" and "1.2.3"
    // give none rather than the number they begin with. Values too large for a double become
    // infinity and values too small become zero, whereas every spelling of NaN counts as missing.
    const Real reals[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-nan", std::nullopt},
        {"word", std::nullopt},
        {" 12.5 ", 12.5},
        {"1e3", 1000.0},
        {"-0.5", -0.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"Inf", inf},
        {"-infinity", -inf},
        {"1e400", inf},
        {"1e-400", 0.0},
        {"12,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto& row : reals) {
        SCOPED_TRACE(std::string(row.cell.value_or("<absent>")));
        EXPECT_EQ(_to_float(row.cell), row.expected);
    }
    // One cell goes through three conversions, so a row shows where they part: "-1" is a valid
    // integer, but has no non-negative value and no size in KiB.
    struct Int {
        std::optional<std::string_view> cell;
        std::optional<std::int64_t> to_int, nonneg, kib;
    };
    // Fractions are cut toward zero before the sign check and before rounding up to KiB. So "-0.5"
    // becomes 0 and passes as non-negative, and "1024.9" becomes 1024 bytes and 1 KiB, while
    // "1025" needs a second KiB. Zero bytes stay 0 KiB; a single byte already makes 1.
    const Int ints[] = {
        {"3.9", 3, 3, 1},
        {"-0.5", 0, 0, 0},
        {"1e3", 1000, 1000, 1},
        {"0", 0, 0, 0},
        {"1", 1, 1, 1},
        {"1024", 1024, 1024, 1},
        {"1025", 1025, 1025, 2},
        {"1024.9", 1024, 1024, 1},
        {"-1", -1, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"1e30", std::nullopt, std::nullopt, std::nullopt},
        {"9223372036854775807", std::nullopt, std::nullopt, std::nullopt},  // 2^63 as a double: beyond range
        {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : ints) {
        SCOPED_TRACE(std::string(row.cell.value_or("<absent>")));
        EXPECT_EQ(_to_int(row.cell), row.to_int);
        EXPECT_EQ(_nonneg_int(row.cell), row.nonneg);
        EXPECT_EQ(_bytes_to_kb(row.cell), row.kib);
    }
}

// Commas separate parameters but may also occur inside a label, so a piece without "=" is joined
// back, comma included: "Beam=0,45" splits into "Beam=0" and "45" and ends as "0,45". With nothing
// before it to continue, as in "lead,A=1", such a piece is dropped.
TEST(ParseParams, PiecesWithoutEqualsContinueTheLastLabel) {
    struct Row {
        std::optional<std::string_view> cell;
        ParamMap expected;
    };
    // In the last row a repeated name overwrites its label, yet the stray " x" goes to B, although
    // A=3 was the piece just before it. The continuation follows the last entry of the map, not
    // the last piece read. Only the first "=" of a piece splits it, so "A=1=2" gives A the label
    // "1=2".
    const Row rows[] = {
        {std::nullopt, {}},
        {"", {}},
        {"AI=Small,AGC=Off", {{"AI", "Small"}, {"AGC", "Off"}}},
        {" AI = Small ", {{"AI", "Small"}}},
        {"Beam=0,45", {{"Beam", "0,45"}}},
        {"lead,A=1", {{"A", "1"}}},
        {"A=1,", {{"A", "1,"}}},
        {"A=1=2", {{"A", "1=2"}}},
        {"A=1,B=2,A=3, x", {{"A", "3"}, {"B", "2, x"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.cell.value_or("<absent>")));
        EXPECT_EQ(parse_params(row.cell), row.expected);
    }
}

// The positional rows of the tests below depend on this column order: result code, track, mode,
// platform and parameters come first, then the rate, the load, five sizes in bytes and two sample
// counts. Moving a column here means moving the cells in those rows.
const char* RESULTS_HEADER =
    "RetVal,Tarkel,Mode,Platform,Params,SampleRateHz,MCPS,HeapUsedBytes,StackUsedBytes,TextSectionBytes,"
    "DataSectionBytes,BssSectionBytes,FrameSizeSamples,AlgorithmicLatencySamples\n";

// Keeps the loaded tables together with what their construction wrote to stderr, so one load
// serves checks on both.
struct Loaded {
    std::unique_ptr<BenchmarkData> data;
    std::string log;
};

// Puts a path that does not exist at the head of both candidate lists, so each load also shows
// that a missing candidate is passed over. Empty text means no file is written, which leaves that
// list with the missing path alone. The file names are fixed, so loads sharing a TempDir use the
// same paths, one after the other.
Loaded load(const TempDir& dir, const std::string& results, const std::string& platforms = "", bool verbose = false) {
    std::vector<std::filesystem::path> results_paths = {dir.path() / "none.csv"};
    std::vector<std::filesystem::path> platforms_paths = {dir.path() / "none.csv"};
    if (!results.empty()) results_paths.push_back(dir.write("results.csv", results));
    if (!platforms.empty()) platforms_paths.push_back(dir.write("platforms.csv", platforms));
    // The capture begins after the files are written and right before the tables are built, so the
    // log holds the loader's lines and can be compared whole.
    CapturedStderr err;
    auto data = std::make_unique<BenchmarkData>(results_paths, platforms_paths, verbose);
    // The returned object is built before the locals are destroyed, so the text is read while the
    // capture still exists.
    return {std::move(data), err.text()};
}

// Ten data lines, one of them blank, leave six entries: the "noop" track, the empty track and the
// blank mode are skipped as well. A short row is kept, with its absent cells read as missing.
TEST(BenchmarkResults, RowsBecomeMeasurementEntriesWithTheExactLoadLines) {
    TempDir dir;
    // In the first row 1025 heap bytes become 2 KiB, 0 stack bytes stay a known 0, and the empty
    // data size and the -1 for bss become missing. The rows with result -3 and "word" lose their
    // load and memory figures but keep their frame size. A rate of 0 or -16000 counts as no rate,
    // whereas a frame size of 0 is kept.
    const std::string csv = std::string(RESULTS_HEADER) +
                            "1,grp,Beam,m7,AI=Small,16000, 12.5 ,1025,0,1,,-1,256,64\n"
                            "1.5,grp,Beam,m7,AI=Large,16000.0,20,2048,,,,,256,64\n"
                            "-3,grp,Beam,hifi,AI=Small,48000,99,4096,4096,4096,4096,4096,128,-1\n"
                            "word,grp,Beam,hifi,,0,1,1,1,1,1,1,0,0\n"
                            "1,noop,Beam,m7,,16000,1,1,1,1,1,1,1,1\n"
                            "1,,Beam,m7,,16000,1,1,1,1,1,1,1,1\n"
                            "1,grp, ,m7,,16000,1,1,1,1,1,1,1,1\n"
                            "\n"
                            "1, grp , Beam ,,,-16000,nan,,,,,,,\n"
                            "1,grp,Beam\n";
    // The same report is loaded twice to show that the switch changes the log and nothing else:
    // the bucket checks at the end of the loop are identical for both passes.
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        auto loaded = load(dir, csv, "", verbose);
        const std::string path = (dir.path() / "results.csv").string();
        std::string expected = "[benchmarks] loading results CSV: " + path + "\n";
        // The per-row lines come between the "loading" and "loaded" lines, in file order. Missing
        // values print as None, and a whole load keeps its decimal, as in 20.0.
        if (verbose)
            expected +=
                "[benchmarks]   grp / Beam / {'AI': 'Small'} / m7 -> {'retval': 1, 'mcps': 12.5, 'heap_kb': 2, "
                "'stack_kb': 0, 'text_kb': 1, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': 16000, "
                "'frame_size_samples': 256, 'algorithmic_latency_samples': 64}\n"
                "[benchmarks]   grp / Beam / {'AI': 'Large'} / m7 -> {'retval': 1, 'mcps': 20.0, 'heap_kb': 2, "
                "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': 16000, "
                "'frame_size_samples': 256, 'algorithmic_latency_samples': 64}\n"
                "[benchmarks]   grp / Beam / {'AI': 'Small'} / hifi -> {'retval': -3, 'mcps': None, 'heap_kb': None, "
                "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': 48000, "
                "'frame_size_samples': 128, 'algorithmic_latency_samples': None}\n"
                "[benchmarks]   grp / Beam / {} / hifi -> {'retval': None, 'mcps': None, 'heap_kb': None, "
                "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': None, "
                "'frame_size_samples': 0, 'algorithmic_latency_samples': 0}\n"
                "[benchmarks]   grp / Beam / {} /  -> {'retval': 1, 'mcps': None, 'heap_kb': None, "
                "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': None, "
                "'frame_size_samples': None, 'algorithmic_latency_samples': None}\n"
                "[benchmarks]   grp / Beam / {} /  -> {'retval': 1, 'mcps': None, 'heap_kb': None, "
                "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': None, "
                "'frame_size_samples': None, 'algorithmic_latency_samples': None}\n";
        // Platforms are listed in order of first appearance, and rows without a platform
        // contribute the empty name as an id of its own.
        expected +=
            "[benchmarks] loaded 6 row(s); platforms=['m7', 'hifi', '']\n"
            "[benchmarks] loaded 0 platform row(s)\n";
        EXPECT_EQ(loaded.log, expected);
        // Stops the test here if the bucket is absent, since the following lines dereference it.
        ASSERT_TRUE(loaded.data->bucket("grp", "Beam", "m7"));
        EXPECT_EQ(loaded.data->bucket("grp", "Beam", "m7")->size(), 2u);
        // The two rows without a platform share one bucket under the empty id, one with blanks
        // around its names and one cut off after the mode. Their meeting there shows that names
        // are trimmed before they become keys.
        EXPECT_EQ(loaded.data->bucket("grp", "Beam", "")->size(), 2u);
        EXPECT_EQ(loaded.data->bucket("grp", "Beam", "m7")->front().sample_rate_hz, 16000);
        // A skipped row leaves no bucket behind, not even an empty one.
        EXPECT_FALSE(loaded.data->bucket("noop", "Beam", "m7"));
    }
}

// Cells are found by header name, not by position.
TEST(BenchmarkResults, ColumnOrderAndExtraColumnsDoNotMatter) {
    TempDir dir;
    auto a = load(dir, std::string(RESULTS_HEADER) + "1,grp,Beam,m7,AI=S,16000,12.5,1,2,3,4,5,256,64\n");
    // The same measurement with the header reversed and an unknown Note column in front. The comma
    // inside the quoted note must not shift the cells after it, or the frame size would no longer
    // be 256.
    auto b = load(dir,
                  "Note,AlgorithmicLatencySamples,FrameSizeSamples,BssSectionBytes,DataSectionBytes,"
                  "TextSectionBytes,StackUsedBytes,HeapUsedBytes,MCPS,SampleRateHz,Params,Platform,Mode,Tarkel,RetVal\n"
                  "\"x, y\",64,256,5,4,3,2,1,12.5,16000,AI=S,m7,Beam,grp,1\n");
    ASSERT_TRUE(a.data->bucket("grp", "Beam", "m7") && b.data->bucket("grp", "Beam", "m7"));
    EXPECT_EQ(a.data->bucket("grp", "Beam", "m7")->front().entry, b.data->bucket("grp", "Beam", "m7")->front().entry);
    EXPECT_EQ(a.data->bucket("grp", "Beam", "m7")->front().params, b.data->bucket("grp", "Beam", "m7")->front().params);
}

// The candidates are a search order, not a list to merge: the first one that is a file is loaded
// and later ones are ignored.
TEST(BenchmarkResults, SearchOrderAndMissingOrUnreadableReports) {
    TempDir dir;
    auto beside = dir.write("bin/benchmark_results.csv", std::string(RESULTS_HEADER) + "1,a,M,p1,,,,,,,,,,\n");
    auto tree = dir.write("tree/benchmark_results.csv", std::string(RESULTS_HEADER) + "1,b,M,p2,,,,,,,,,,\n");
    {
        const std::vector<std::filesystem::path> candidates = {beside, tree};
        EXPECT_EQ(results_path(candidates), beside);
        CapturedStderr err;
        BenchmarkData data(candidates, {}, false);
        // Platform p2 from the second report must not appear, as it would if both files were read.
        EXPECT_EQ(data.result_platforms(), std::vector<std::string>{"p1"});
    }
    // A directory bearing the report's own name. A bare existence check would choose it, so the
    // search has to pass it by and go on to the real file behind it.
    std::filesystem::create_directories(dir.path() / "folder" / "benchmark_results.csv");
    const std::vector<std::filesystem::path> folder_first = {dir.path() / "folder" / "benchmark_results.csv", tree};
    EXPECT_EQ(results_path(folder_first), tree);

    const std::vector<std::filesystem::path> nothing = {dir.path() / "folder" / "benchmark_results.csv",
                                                        dir.path() / "nowhere.csv"};
    EXPECT_EQ(results_path(nothing), std::nullopt);
    for (bool verbose : {false, true}) {
        CapturedStderr err;
        BenchmarkData data(nothing, {}, verbose);
        // Without a report the tables are still built, empty, and the log is the same with tracing
        // on or off. The platform count line comes even though no candidate was given for that
        // table.
        EXPECT_EQ(err.text(), "[benchmarks] no benchmark_results.csv found\n[benchmarks] loaded 0 platform row(s)\n");
        EXPECT_TRUE(data.result_platforms().empty());
        EXPECT_TRUE(data.chipsets().empty());
    }

    // A report with a header but no rows counts as found: it gets the usual summary with zero rows
    // instead of the "no benchmark_results.csv found" line.
    auto header_only = load(dir, RESULTS_HEADER);
    EXPECT_NE(header_only.log.find("[benchmarks] loaded 0 row(s); platforms=[]\n"), std::string::npos);

    // A report that is not UTF-8 never stops the load: the table stays empty, with one line saying why.
    auto broken = load(dir, std::string(RESULTS_HEADER) + "1,a\xff,M,p,,,,,,,,,,\n");
    const std::string path = (dir.path() / "results.csv").string();
    EXPECT_NE(broken.log.find("[benchmarks] cannot read " + path + ": not valid UTF-8"), std::string::npos)
        << broken.log;
    // The summary line still follows the error, so the log has the same closing lines whether or
    // not the report could be read.
    EXPECT_NE(broken.log.find("[benchmarks] loaded 0 row(s); platforms=[]\n"), std::string::npos);
    EXPECT_EQ(broken.data->row_count(), 0u);
}

// Labels match as equal texts or as close numbers. The tolerance grows with the size of the
// numbers and has a floor near zero: at 1e12 it is about 1000, so a difference of 999 matches and
// 1001 does not, while beside 0 it is 1e-9.
TEST(SameLabel, TextsOrNumbersWithinOneBillionth) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    // Infinity needs its own handling, since a tolerance scaled from it would accept 1e308. NaN
    // never equals NaN as a number, so "nan" matches itself by its text alone and "NaN" does not
    // match it.
    const Row rows[] = {
        {"Small", "Small", true},
        {"Small", "small", false},
        {"0", "0.0", true},
        {"0", "1e-9", true},
        {"0", "2e-9", false},
        {"1e12", "1000000000999", true},
        {"1e12", "1000000001001", false},
        {"inf", "Infinity", true},
        {"inf", "-inf", false},
        {"inf", "1e308", false},
        {"nan", "nan", true},
        {"nan", "NaN", false},
        {"1", "one", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(_same_label(row.a, row.b), row.same);
        // Both orders are checked because a tolerance taken from just one of the two numbers could
        // give different answers when they are swapped.
        EXPECT_EQ(_same_label(row.b, row.a), row.same);
    }
}

// A parameter with a single label across a track and mode cannot tell rows apart and is ignored in
// the lookup. The others must match, and among the rows that fit, the first in file order wins.
TEST(BenchmarkRow, DiscriminatingParametersAndSampleRates) {
    TempDir dir;
    // AI takes two labels (on m7 only); Gain one label everywhere; Beam "0" and "0.0" are two
    // texts. Each row's frame size numbers it.
    const std::string csv = std::string(RESULTS_HEADER) +
                            "1,grp,Beam,m7,\"AI=Small,Gain=6,Beam=0\",16000,1,,,,,,1,0\n"
                            "1,grp,Beam,m7,\"AI=Large,Gain=6,Beam=0.0\",16000,2,,,,,,2,0\n"
                            "1,grp,Beam,m7,\"AI=Small,Gain=6,Beam=0\",48000,3,,,,,,3,0\n"
                            "1,grp,Beam,hifi,\"AI=Small,Gain=6\",16000,4,,,,,,4,0\n"
                            "1,grp,Beam,hifi,Gain=6,,5,,,,,,5,0\n"
                            "1,grp,Solo,m7,Gain=6,48000,6,,,,,,6,0\n"
                            "1,grp,Solo,m7,Gain=6,16000,7,,,,,,7,0\n";
    auto loaded = load(dir, csv);
    const BenchmarkData& data = *loaded.data;
    ASSERT_EQ(data.row_count(), 7u) << loaded.log;
    // The set is made per track and mode over all platforms, and by label text: "0" and "0.0" make
    // Beam discriminating although the lookup then treats them as equal. AI counts for hifi too,
    // where only one label occurs.
    EXPECT_EQ(data._discriminating("grp", "Beam"), (std::set<std::string>{"AI", "Beam"}));
    EXPECT_TRUE(data._discriminating("grp", "Solo").empty());

    // Reduces a lookup to the frame size that numbers its row, with none for a null entry, so the
    // table below can name the expected row by number.
    auto frame_of = [&](std::string_view mode, const ParamMap& params, std::string_view platform,
                        std::optional<std::int64_t> rate) -> std::optional<std::int64_t> {
        const MeasurementEntry* entry = data.row("grp", mode, params, platform, rate);
        if (!entry) return std::nullopt;
        return entry->frame_size_samples;
    };
    struct Row {
        const char* name;
        std::string_view mode;
        ParamMap params;
        std::string_view platform;
        std::optional<std::int64_t> rate;
        std::optional<std::int64_t> frame;
    };
    // A name missing from the row and one missing from the query are not treated alike. On hifi,
    // AI=Large fails row 4, which says Small, and reaches row 5, which has no AI and no rate and
    // so fits anything. On m7 a query without AI finds nothing, because the rows there do state
    // it.
    const Row rows[] = {
        {"first matching row wins", "Beam", {{"AI", "Small"}, {"Beam", "0"}}, "m7", std::nullopt, 1},
        {"other AI label", "Beam", {{"AI", "Large"}, {"Beam", "0"}}, "m7", std::nullopt, 2},
        {"0.0 matches the 0 row too", "Beam", {{"AI", "Small"}, {"Beam", "0.0"}}, "m7", 16000, 1},
        {"a non-discriminating label is ignored",
         "Beam",
         {{"AI", "Small"}, {"Beam", "0"}, {"Gain", "12"}},
         "m7",
         16000,
         1},
        {"the track lacks a discriminating name the row has",
         "Beam",
         {{"Beam", "0"}},
         "m7",
         std::nullopt,
         std::nullopt},
        {"sample rate picks the row", "Beam", {{"AI", "Small"}, {"Beam", "0"}}, "m7", 48000, 3},
        {"rate 0 matches every rate", "Beam", {{"AI", "Large"}, {"Beam", "0"}}, "m7", 0, 2},
        {"no row at that rate", "Beam", {{"AI", "Large"}, {"Beam", "0"}}, "m7", 48000, std::nullopt},
        {"discriminating on hifi too", "Beam", {{"AI", "Large"}}, "hifi", 16000, 5},
        {"a row without the name matches any label", "Beam", {{"AI", "Huge"}}, "hifi", 16000, 5},
        {"a row without a rate matches any rate", "Beam", {{"AI", "Huge"}}, "hifi", 44100, 5},
        {"one label per parameter: rate decides", "Solo", {{"Gain", "0"}}, "m7", 16000, 7},
        {"one label per parameter: first row", "Solo", {}, "m7", std::nullopt, 6},
        {"unknown platform", "Beam", {{"AI", "Small"}}, "m4", std::nullopt, std::nullopt},
        {"a platform with blanks is another id",
         "Beam",
         {{"AI", "Small"}, {"Beam", "0"}},
         " m7",
         std::nullopt,
         std::nullopt},
        {"unknown mode", "Other", {}, "m7", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(frame_of(row.mode, row.params, row.platform, row.rate), row.frame);
    }
}

// The class comes from whole words of the core text, and a text that fits no known pattern falls
// back to its first word as written.
TEST(CoreClass, ClassesOfCoreTexts) {
    // "Xtensa HiFi5" is just "Xtensa" because HiFi has to stand as a separate word, whereas LX7 is
    // recognised by its beginning. The Cortex profile letter is upper-cased, so "a78" gives
    // Cortex-A, but a lower-case "arm" is not recognised and stays "arm".
    const std::pair<const char*, const char*> rows[] = {
        {"Arm Cortex M7", "Cortex-M"},
        {"Arm Cortex M55 HE", "Cortex-M"},
        {"Arm Cortex a78 prime", "Cortex-A"},
        {"Xtensa HiFi 5s", "Xtensa HiFi"},
        {"Xtensa Fusion F1", "Xtensa HiFi"},
        {"Xtensa LX7", "Xtensa LX"},
        {"Xtensa HiFi5", "Xtensa"},
        {"RISC-V RV32IMAFC", "RISC-V"},
        {"Arm Cortex", "Arm"},
        {"  arm Cortex M7 ", "arm"},
        {"", ""},
        {"   ", ""},
        {"Xtensa", "Xtensa"},
    };
    for (const auto& [core, expected] : rows) {
        SCOPED_TRACE(core);
        EXPECT_EQ(core_class(core), expected);
    }
}

// Joins two reports: results say which platforms were measured, the platforms file gives their
// texts and their order.
TEST(BenchmarkPlatforms, LabelsClassesClocksAndOrder) {
    TempDir dir;
    const std::string results =
        std::string(RESULTS_HEADER) +
        "1,g,M,zz,,,,,,,,,,\n1,g,M,rt,,,,,,,,,,\n1,g,M,sim,,,,,,,,,,\n1,g,M,hifi,,,,,,,,,,\n1,g,M,m33,,,,,,,,,,\n";
    // Eight rows carry an id, but rt appears twice, so... six distinct platforms remain after the
    // blank line and the row without an id are skipped.
    const std::string platforms =
        "Platform,Core,MCU,ClockMHz,Notes\n"
        "unused,Arm Cortex M4,Chip (X),100,\n"
        "rt,Arm Cortex M7,NXP i.MX RT1062 (MIMXRT1062DVL6A),600,\"fast, big\"\n"
        " sim ,Arm Cortex M7,-,0\n"
        "\n"
        ",Orphan,,,\n"
        "hifi,Xtensa HiFi 5s,Board (rev A) (CHIP-9) ,-5,x\n"
        "m33,Arm Cortex M33,Plain chip name,nan\n"
        "rt,Arm Cortex M7,NXP (MIMXRT1062),528,second\n"
        "paren,Arm Cortex M0,Chip(NoBlank),1\n";
    auto loaded = load(dir, results, platforms);
    const BenchmarkData& data = *loaded.data;
    EXPECT_NE(loaded.log.find("[benchmarks] loading platforms CSV: " + (dir.path() / "platforms.csv").string() + "\n"),
              std::string::npos);
    EXPECT_NE(loaded.log.find("[benchmarks] loaded 6 platform row(s)\n"), std::string::npos) << loaded.log;
    // Described platforms with results in platforms-file order, then the others in results order.
    EXPECT_EQ(data.chipsets(), (std::vector<std::string>{"rt", "sim", "hifi", "m33", "zz"}));

    // Expected answers for one id, covering described platforms as well as ids the platforms file
    // does not know.
    struct Row {
        const char* id;
        const char* label;
        const char* klass;
        std::optional<double> clock;
    };
    // Clocks of 0, -5 and "nan" all become none. The id " sim " in the file is trimmed on loading,
    // but a query is not, so asking for " sim " finds nothing and returns the id itself as label
    // with an empty class. A "-" for the chip leaves the label as the core alone.
    const Row rows[] = {
        {"rt", "Arm Cortex M7 (MIMXRT1062)", "Cortex-M", 528.0},  // the later row's cells
        {"sim", "Arm Cortex M7", "Cortex-M", std::nullopt},
        {" sim ", " sim ", "", std::nullopt},
        {"hifi", "Xtensa HiFi 5s (CHIP-9)", "Xtensa HiFi", std::nullopt},
        {"m33", "Arm Cortex M33 (Plain chip name)", "Cortex-M", std::nullopt},
        {"paren", "Arm Cortex M0 (Chip(NoBlank))", "Cortex-M", 1.0},
        {"zz", "zz", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(data.chipset_label(row.id), row.label);
        EXPECT_EQ(data.platform_class(row.id), row.klass);
        EXPECT_EQ(data.clock_mhz(row.id), row.clock);
    }
    // The later rt row replaces the earlier cells as a whole, while the platform keeps the earlier
    // row's place in the order above. The id column is not part of the details.
    EXPECT_EQ(data.platform_details("rt"),
              (PlatformDetails{
                  {"Core", "Arm Cortex M7"}, {"MCU", "NXP (MIMXRT1062)"}, {"ClockMHz", "528"}, {"Notes", "second"}}));
    // The row for sim ends before the Notes column, and the missing cell is stored as empty text.
    // The clock stays the text "0" here even though the numeric query gives none.
    EXPECT_EQ(data.platform_details("sim"),
              (PlatformDetails{{"Core", "Arm Cortex M7"}, {"MCU", "-"}, {"ClockMHz", "0"}, {"Notes", ""}}));
    // A platform known from results alone has no details, not a set of empty ones.
    EXPECT_TRUE(data.platform_details("zz").empty());
}

// With no descriptions the platforms keep the order of the results rows, here b before a, so a
// sorted list would fail. The label falls back to the id.
TEST(BenchmarkPlatforms, NoFileGivesOnlyTheLoadedLine) {
    TempDir dir;
    auto loaded = load(dir, std::string(RESULTS_HEADER) + "1,g,M,b,,,,,,,,,,\n1,g,M,a,,,,,,,,,,\n");
    EXPECT_EQ(loaded.log.find("loading platforms"), std::string::npos);
    EXPECT_NE(loaded.log.find("[benchmarks] loaded 0 platform row(s)\n"), std::string::npos);
    EXPECT_EQ(loaded.data->chipsets(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(loaded.data->chipset_label("a"), "a");
}

// The bracketed part is used if it closes the text and has a blank before it. "Chip(X)" and "Name
// (x) tail" each miss one of these and are returned whole, and of two bracketed parts the last is
// taken. A lone "-" counts as no chip.
TEST(ExactChip, PartInTheLastParentheses) {
    const std::pair<const char*, const char*> rows[] = {
        {"NXP i.MX RT1062 (MIMXRT1062DVL6A)", "MIMXRT1062DVL6A"},
        {"A (b) (c)", "c"},
        {"Chip(X)", "Chip(X)"},
        {" - ", ""},
        {"", ""},
        {"Name ( spaced )", "spaced"},
        {"Name (x) tail", "Name (x) tail"},
    };
    for (const auto& [mcu, expected] : rows) {
        SCOPED_TRACE(mcu);
        EXPECT_EQ(_exact_chip(mcu), expected);
    }
}

// The stand-in tables say so in their Note column, after whatever the platform's note begins
// with; a maker's note, or the words in another column, do not make a platform a stand-in.
TEST(StandIn, IsTheNoteColumnCarryingTheStandInText) {
    // Built from the same constant the check uses, so the cases follow any rewording of it. The
    // first case puts other words in front, which an equality test on the whole note would reject.
    const std::string note(STAND_IN_NOTE);
    const struct {
        const char* name;
        PlatformDetails details;
        bool stand_in;
    } cases[] = {
        {"the shipped platforms' note", {{"Core", "Arm Cortex M7"}, {"Note", "nominal core and clock; " + note}}, true},
        {"the note alone", {{"Note", note}}, true},
        {"a maker's note", {{"Core", "Arm Cortex M7"}, {"Note", "measured on the EVK at 600 MHz"}}, false},
        {"no note", {{"Core", "Arm Cortex M7"}, {"MCU", "RT1062"}}, false},
        {"the text in another column", {{"Board", note}}, false},
        {"nothing", {}, false},
    };
    // The details are passed as they stand, without loading a file, so the outcome depends on the
    // column names and texts of the case alone.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_stand_in(row.details), row.stand_in);
    }
}

}  // namespace
}  // namespace tarkel::kits
