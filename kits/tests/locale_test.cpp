#include "kits/benchmarks.h"
#include "kits/tarkel_config.h"
#include "kits/tarkel_metrics.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace tarkel::kits {
namespace {

using testing::CapturedStderr;
using testing::TempDir;

// Once the Qt application exists, the C library's locale follows the user's. Under a
// decimal-comma locale neither the kit configuration nor the benchmark tables nor their display
// texts may change.
TEST(DecimalCommaLocale, NumbersReadAndPrintTheSameAfterTheQtApplicationStarts) {
    TempDir dir;
    const std::string compile =
        "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "cannot compile the de_DE.UTF-8 locale here (localedef)";
    // Both go back as they were when the test ends, however it ends: a LOCPATH left naming the
    // removed folder broke the C library's locale for every test after this one in the process.
    const tarkel::testing::EnvGuard locpath("LOCPATH", dir.path().string());
    const tarkel::testing::EnvGuard lc_all("LC_ALL", std::string("de_DE.UTF-8"));
    {
        int argc = 1;
        char name[] = "tarkel_kits_tests";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        char probe[32];
        std::snprintf(probe, sizeof probe, "%g", 12.5);
        if (std::string(probe) != "12,5") {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << "the Qt application did not take over the de_DE locale";
        }

        const std::vector<std::filesystem::path> config = {dir.write("tarkel_config.json", R"({
            "defaults": {"sample_rate": 16000.5},
            "hardware": [{"label": "A", "algorithm": "dunt", "required_channels": 2, "gain": 0.5}]})")};
        auto entries = load_hardware_config(config);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(
            entries[0].literal(),
            "{'label': 'A', 'algorithm': 'dunt', 'required_channels': 2, 'gain': 0.5, 'required_sample_rate': 16000}");

        const std::vector<std::filesystem::path> results = {dir.write(
            "r.csv",
            "RetVal,Tarkel,Mode,Platform,Params,SampleRateHz,MCPS,FrameSizeSamples,AlgorithmicLatencySamples\n"
            "1,grp,Beam,m7,Gain=1.5,48000.0,12.345678,256,64\n")};
        const std::vector<std::filesystem::path> platforms = {
            dir.write("p.csv", "Platform,Core,ClockMHz\nm7,Arm Cortex M7,600.5\n")};
        CapturedStderr err;
        BenchmarkData data(results, platforms, true);
        EXPECT_NE(err.text().find("'mcps': 12.345678, "), std::string::npos) << err.text();
        EXPECT_EQ(data.clock_mhz("m7"), 600.5);
        TrackMetrics metrics(data, false);
        auto cell = metrics.lookup("grp", "Beam", {{"Gain", "1.50"}}, "m7", 48000);
        ASSERT_TRUE(cell);
        auto text = fmt_cell(cell);
        EXPECT_EQ(text.mcps, "12.3457 MCPS");
        EXPECT_EQ(text.latency, "12.0 ms");
        EXPECT_EQ(fmt_latency_ms(cell->algorithmic_ms), "1.33 ms");
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tarkel::kits
