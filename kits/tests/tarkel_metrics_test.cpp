/*
 * Checks how benchmark rows become metric cells, platform comparisons and display text. The
 * fixture writes two small CSV tables to a temporary directory and loads them into one
 * BenchmarkData, over which each fixture test builds its own TrackMetrics. Cells from lookup and
 * compare are checked as numbers, and some go on through fmt_cell to check the text. The last two
 * tests need no tables and pass hand-built values straight to latency_of and the formatters.
 */
#include "kits/tarkel_metrics.h"

#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

namespace tarkel::kits {
namespace {

using testing::CapturedStderr;
using testing::TempDir;

// Each result row below must keep these 14 fields in this order, empty ones included, or its
// figures land under the wrong column.
const char* HEADER =
    "RetVal,Tarkel,Mode,Platform,Params,SampleRateHz,MCPS,HeapUsedBytes,StackUsedBytes,TextSectionBytes,"
    "DataSectionBytes,BssSectionBytes,FrameSizeSamples,AlgorithmicLatencySamples\n";

// Fixture tables: kit "grp" measured on three platforms; "hw" fails its run on "m7".
class Metrics : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty field means the figure is unknown, while a written 0 is a real value: NoAlgo
        // and Zero differ in just this way for the algorithmic latency.
        const std::string results = std::string(HEADER) +
                                    "1,grp,Beam,m7,AI=S,48000,50.0,10240,,20480,,,256,64\n"  // heap 10, text 20 KiB
                                    "1,grp,Beam,hifi,AI=S,48000,0.0,1,1,1,1,1,256,64\n"
                                    "1,grp,Beam,zero,AI=S,48000,30,,,,,,256,64\n"
                                    "-3,hw,Fail,m7,,48000,99,4096,4096,4096,4096,4096,256,64\n"
                                    "1,hw,NoAlgo,m7,,48000,1,,,,,,480,\n"
                                    "1,hw,NoRate,m7,,,1,,,,,,480,32\n"
                                    "1,hw,Zero,m7,,16000,1,,,,,,0,0\n";
        const std::string platforms =
            "Platform,Core,MCU,ClockMHz\n"
            "m7,Arm Cortex M7,NXP (MIMXRT1062),200.0\n"
            "hifi,Xtensa HiFi 5s,-,100\n"
            "zero,RISC-V RV32,-,0\n";
        const std::vector<std::filesystem::path> r = {dir_.write("r.csv", results)};
        const std::vector<std::filesystem::path> p = {dir_.write("p.csv", platforms)};
        // Holds back what loading writes to stderr until SetUp returns.
        CapturedStderr quiet;
        data_ = std::make_unique<BenchmarkData>(r, p, false);
    }
    TempDir dir_;
    // Built in SetUp because the CSV files must exist first. The TrackMetrics objects are given
    // *data_ and are locals of the test bodies, so they are gone before it is.
    std::unique_ptr<BenchmarkData> data_;
};

TEST_F(Metrics, LatencyOfOneTrack) {
    TrackMetrics metrics(*data_, false);
    auto cell = metrics.lookup("grp", "Beam", {{"AI", "S"}}, "m7", 48000);
    ASSERT_TRUE(cell);
    // 2 x 256 + 64 = 576 samples; 576 / 48 kHz = 12 ms; 256 / 48 kHz = 5.333 ms; 64 / 48 kHz = 1.333 ms.
    EXPECT_EQ(cell->latency_samples, 576);
    EXPECT_DOUBLE_EQ(*cell->latency_ms, 12.0);
    // Buffering and processing each take one whole frame, which is why the 256 counts twice in the
    // 576.
    EXPECT_DOUBLE_EQ(*cell->buffering_ms, 256 * 1000.0 / 48000);
    EXPECT_DOUBLE_EQ(*cell->processing_ms, 256 * 1000.0 / 48000);
    EXPECT_DOUBLE_EQ(*cell->algorithmic_ms, 64 * 1000.0 / 48000);
    EXPECT_EQ(cell->processing_samples, 256);
    EXPECT_EQ(cell->ram_kb, 30);  // heap 10 + text 20, the unknown segments left out
    EXPECT_EQ(fmt_latency_ms(cell->latency_ms), "12.0 ms");
    EXPECT_EQ(fmt_latency_ms(cell->buffering_ms), "5.33 ms");
    EXPECT_EQ(fmt_latency_ms(cell->algorithmic_ms), "1.33 ms");
    auto text = fmt_cell(cell);
    EXPECT_EQ(text.mcps, "50 MCPS");
    EXPECT_EQ(text.latency, "12.0 ms");
    EXPECT_EQ(text.ram, "30 KiB");
}

TEST_F(Metrics, MissingFiguresStayNone) {
    TrackMetrics metrics(*data_, false);
    auto failed = metrics.lookup("hw", "Fail", {}, "m7");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->retval, -3);
    // The row does hold 99 MCPS and 4096 bytes per segment, but a negative RetVal withholds
    // measured figures. Latency survives, as it follows from the frame size and algorithmic
    // latency alone.
    EXPECT_EQ(failed->mcps, std::nullopt);
    EXPECT_EQ(failed->ram_kb, std::nullopt);
    EXPECT_EQ(failed->latency_samples, 576);
    auto text = fmt_cell(failed);
    EXPECT_EQ(text.mcps, "N/A");
    EXPECT_EQ(text.latency, "12.0 ms");
    EXPECT_EQ(text.ram, "N/A");

    auto no_algo = metrics.lookup("hw", "NoAlgo", {}, "m7");
    ASSERT_TRUE(no_algo);
    // 480 samples at 48 kHz are 10 ms. With the algorithmic part unknown the total is unknown too,
    // not 20 ms.
    EXPECT_DOUBLE_EQ(*no_algo->buffering_ms, 10.0);
    EXPECT_DOUBLE_EQ(*no_algo->processing_ms, 10.0);
    EXPECT_EQ(no_algo->algorithmic_ms, std::nullopt);
    EXPECT_EQ(no_algo->latency_samples, std::nullopt);
    EXPECT_EQ(no_algo->latency_ms, std::nullopt);

    auto no_rate = metrics.lookup("hw", "NoRate", {}, "m7");
    ASSERT_TRUE(no_rate);
    // 2 x 480 + 32 = 992: the sample count needs no rate, the milliseconds do.
    EXPECT_EQ(no_rate->latency_samples, 992);
    EXPECT_EQ(no_rate->buffering_ms, std::nullopt);
    EXPECT_EQ(no_rate->latency_ms, std::nullopt);

    auto zero = metrics.lookup("hw", "Zero", {}, "m7");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->latency_samples, 0);
    EXPECT_EQ(zero->latency_ms, 0.0);
    EXPECT_EQ(fmt_latency_ms(zero->latency_ms), "0.00 ms");

    // This kit was measured at 48000 Hz only, and a lookup at another rate must not fall back to
    // that row.
    EXPECT_FALSE(metrics.lookup("grp", "Beam", {{"AI", "S"}}, "m7", 16000));
    // A missing or empty name finds nothing. The first element spells out its tuple type so that
    // the bare braces after it can convert to it.
    for (auto [kit, mode, chip] :
         {std::tuple<std::optional<std::string_view>, std::optional<std::string_view>, std::optional<std::string_view>>{
              std::nullopt, "Beam", "m7"},
          {"grp", "", "m7"},
          {"grp", "Beam", std::nullopt},
          {"", "Beam", "m7"}})
        EXPECT_FALSE(metrics.lookup(kit, mode, {{"AI", "S"}}, chip));
}

TEST_F(Metrics, TraceLineOnlyWithTheSwitchAndOnlyForRealQueries) {
    {
        // The inner scope ends this capture before the next one starts.
        TrackMetrics metrics(*data_, true);
        CapturedStderr err;
        (void)metrics.lookup("grp", "Beam", {{"AI", "S"}}, "m7", 16000);
        (void)metrics.lookup("", "Beam", {}, "m7");
        (void)metrics.lookup("hw", "Zero", {}, "m7");
        // Three lookups give two lines: a miss is traced, the empty kit is not. NoneHz shows the
        // rate as asked for, while the cell carries the row's own 16000.
        EXPECT_EQ(err.text(),
                  "[metrics] lookup 'grp' / 'Beam' / {'AI': 'S'} @ m7/16000Hz -> None\n"
                  "[metrics] lookup 'hw' / 'Zero' / {} @ m7/NoneHz -> {'retval': 1, 'mcps': 1.0, 'heap_kb': None, "
                  "'stack_kb': None, 'text_kb': None, 'data_kb': None, 'bss_kb': None, 'sample_rate_hz': 16000, "
                  "'frame_size_samples': 0, 'algorithmic_latency_samples': 0}\n");
    }
    TrackMetrics quiet(*data_, false);
    CapturedStderr err;
    (void)quiet.lookup("grp", "Beam", {{"AI", "S"}}, "m7", 16000);
    EXPECT_EQ(err.text(), "");
}

TEST_F(Metrics, CompareGivesOneRowPerPlatform) {
    TrackMetrics metrics(*data_, false);
    // Without a kit or mode there are no rows at all, unlike a valid query, which keeps a row for
    // a platform that has no result.
    EXPECT_TRUE(metrics.compare("", "Beam", {}).empty());
    EXPECT_TRUE(metrics.compare("grp", std::nullopt, {}).empty());
    auto rows = metrics.compare("grp", "Beam", {{"AI", "S"}}, 48000);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].platform, "m7");
    EXPECT_EQ(rows[0].label, "Arm Cortex M7 (MIMXRT1062)");
    EXPECT_EQ(rows[0].platform_class, "Cortex-M");
    EXPECT_EQ(rows[0].clock_mhz, 200.0);
    EXPECT_EQ(rows[0].cpu_load_pct, 25.0);  // 50 MCPS on 200 MHz
    EXPECT_EQ(rows[1].cpu_load_pct, 0.0);   // 0 MCPS on 100 MHz
    // A clock of 0 counts as unknown, so there is no load to work out although the cell exists.
    EXPECT_EQ(rows[2].clock_mhz, std::nullopt);
    EXPECT_EQ(rows[2].cpu_load_pct, std::nullopt);
    ASSERT_TRUE(rows[2].cell);

    auto failed = metrics.compare("hw", "Fail", {});
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_TRUE(failed[0].cell);
    // The 200 MHz clock is known, but the failed run has no MCPS to divide by it.
    EXPECT_EQ(failed[0].cpu_load_pct, std::nullopt);
    EXPECT_FALSE(failed[1].cell);
}

TEST(LatencyOf, PicksTheFirstCellWithALatency) {
    MetricsCell with_latency;
    with_latency.latency_ms = 4.0;
    MetricsCell without;
    without.mcps = 1.0;
    auto row = [](std::optional<MetricsCell> cell) {
        ComparisonRow r;
        r.cell = cell;
        return r;
    };
    EXPECT_EQ(latency_of({row(std::nullopt), row(without), row(with_latency)})->latency_ms, 4.0);
    // With no latency anywhere, a cell lacking one is still returned.
    EXPECT_EQ(latency_of({row(std::nullopt), row(without)})->mcps, 1.0);
    EXPECT_FALSE(latency_of({row(std::nullopt)}));
    EXPECT_FALSE(latency_of({}));
}

TEST(Formatters, NumbersAndLatencies) {
    EXPECT_EQ(_fmt_num(std::optional<double>(12.0), " MCPS"), "12 MCPS");
    // Six significant digits, with an exponent for very large or small values: 0.0001 is still
    // written plainly, 1.234e-5 is not.
    EXPECT_EQ(_fmt_num(std::optional<double>(12.345678), " MCPS"), "12.3457 MCPS");
    EXPECT_EQ(_fmt_num(std::optional<double>(1.5e6), " MCPS"), "1.5e+06 MCPS");
    EXPECT_EQ(_fmt_num(std::optional<double>(1.234e-5)), "1.234e-05");
    EXPECT_EQ(_fmt_num(std::optional<double>(0.0001)), "0.0001");
    EXPECT_EQ(_fmt_num(std::optional<std::int64_t>(300), " KiB"), "300 KiB");
    EXPECT_EQ(_fmt_num(std::optional<double>(), " MCPS"), "N/A");
    EXPECT_EQ(_fmt_num(std::optional<std::int64_t>(), " KiB"), "N/A");
    // The value before rounding picks the decimals: 9.996 is below 10 and keeps two, giving 10.00,
    // while 10.0 itself gets one.
    const std::pair<std::optional<double>, const char*> latencies[] = {
        {9.994, "9.99 ms"},  {9.996, "10.00 ms"},  {10.0, "10.0 ms"},
        {1.3333, "1.33 ms"}, {123.45, "123.5 ms"}, {std::nullopt, "N/A"},
    };
    for (const auto& [value, expected] : latencies) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(fmt_latency_ms(value), expected);
    }
    auto empty = fmt_cell(std::nullopt);
    EXPECT_EQ(empty.mcps, "N/A");
    EXPECT_EQ(empty.latency, "N/A");
    EXPECT_EQ(empty.ram, "N/A");
    // A sum is unknown only when no part is known; otherwise the unknown parts are skipped.
    EXPECT_EQ(_sum_metric(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(_sum_metric(3, std::nullopt), 3);
    EXPECT_EQ(_samples_to_ms(480, 0), std::nullopt);
}

}  // namespace
}  // namespace tarkel::kits
