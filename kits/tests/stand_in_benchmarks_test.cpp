// The stand-in benchmark tables the build writes (tools/benchmark_tables): read as the program
// reads them, their figures recomputed from a cost profile of the shipped module and their
// memory figures from wabt's own reading of the module file.
#include "stand_in_benchmarks.h"

#include "foundation/subprocess.h"
#include "foundation/tests/test_support.h"
#include "kits/benchmarks.h"
#include "kits/drive_loop.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/processing_sources.h"
#include "kits/tarkel_metrics.h"
#include "plugin_hosts/plugin_wasm.h"
#include "signal/audio_buffer.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::kits {
namespace {

namespace fs = std::filesystem;
using benchmark_tables::STAND_IN_PLATFORMS;

const fs::path BIN = TARKEL_TEST_BIN_DIR;

BenchmarkData shipped_tables() {
    const std::vector<fs::path> results{BIN / std::string(RESULTS_FILENAME)};
    const std::vector<fs::path> platforms{BIN / std::string(PLATFORMS_FILENAME)};
    const tarkel::testing::CapturedStderr quiet;
    return BenchmarkData(results, platforms, false);
}

TEST(StandInBenchmarks, EveryBundledModeHasARowOnEveryPlatformAndTheLabelIsRead) {
    const BenchmarkData data = shipped_tables();
    std::vector<std::string> ids;
    for (const auto& platform : STAND_IN_PLATFORMS) ids.emplace_back(platform.id);
    EXPECT_EQ(data.chipsets(), ids);
    EXPECT_EQ(data.chipset_label("cortex_m7_600"), "Arm Cortex M7");
    EXPECT_EQ(data.platform_class("hifi5_600"), "Xtensa HiFi");
    EXPECT_EQ(data.clock_mhz("cortex_m33_160"), 160.0);
    const PlatformDetails details = data.platform_details("cortex_m7_600");
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back().first, "Note");
    EXPECT_NE(details.back().second.find("not a measurement"), std::string::npos) << "shown in the tooltip";

    struct Mode {
        const char* tarkel;
        const char* mode;
        std::int64_t rate;
    };
    for (const Mode& m :
         {Mode{"Tarkel Quad", "Delay and Sum", 16000}, Mode{"Tarkel Quad", "Passthrough", 48000},
          Mode{"Modules Tarkel (Tolkar) \u00b7 VMQ2200", "Endfire Beam", 16000},
          Mode{"USB Earbuds", "Earbud Mix", 48000}, Mode{"XYZ + Omni Tarkel (Pellow)", "B-Format", 48000},
          Mode{"Sound Tracking (Wadrel)", "Summed Cardioids", 48000}}) {
        SCOPED_TRACE(std::string(m.tarkel) + " / " + m.mode);
        for (const auto& platform : STAND_IN_PLATFORMS) {
            const std::optional<MetricsCell> cell =
                TrackMetrics(data, false).lookup(m.tarkel, m.mode, {}, platform.id, m.rate);
            ASSERT_TRUE(cell) << platform.id;
            EXPECT_GT(*cell->mcps, 0.0);
            EXPECT_GT(*cell->ram_kb, 0);
            EXPECT_GT(*cell->frame_size_samples, 0);
            EXPECT_FALSE(cell->latency_ms) << "latency is not estimated";
        }
    }
}

// The figure is minsns per audio second times the platform's cycles per instruction; the
// instructions come from a drive of the shipped module with fuel metering, which must be on before
// any module compiles: the drive runs in a fresh process (a threadsafe death test).
TEST(StandInBenchmarks, TheLoadIsTheProfilesInstructionsTimesTheCyclesPerInstruction) {
    const BenchmarkData data = shipped_tables();
    const MeasurementEntry* row = data.row("Tarkel Quad", "Delay and Sum", {}, "cortex_m33_160", 16000);
    ASSERT_NE(row, nullptr);
    const double shipped_mcps = *row->mcps;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plugin_hosts::wasm::enable_fuel_metering();
            KitInterfacePtr das;
            for (auto& iface : load_wasm_kit_interfaces(BIN / BUNDLED_MODULE_NAME))
                if (iface->category() == "Tarkel Quad" && iface->name() == "Delay and Sum") das = iface;
            const std::vector<float> samples = benchmark_tables::stand_in_input(4, 16000);
            DriveProfile profile;
            (void)drive_factory(signal::AudioView::matrix(samples.data(), samples.size() / 4, 4), 16000.0,
                                _bundled_plugin_factory(das, {0, 1, 2, 3}, 0, std::nullopt, 16000), std::nullopt,
                                &profile);
            const double seconds = static_cast<double>(samples.size() / 4) / 16000.0;
            const double mcps = static_cast<double>(*profile.instructions) / seconds / 1e6 * 2.2;
            // The table holds three decimals.
            const bool same = std::abs(mcps - shipped_mcps) <= 0.0005 + 1e-9;
            std::fprintf(stderr, "recomputed %.6f, shipped %.6f\n", mcps, shipped_mcps);
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StandInBenchmarks, TheMemoryFiguresAreTheModulesSectionsAsWabtReadsThem) {
    const fs::path module = BIN / BUNDLED_MODULE_NAME;
    const foundation::ProcessOutcome sections =
        foundation::run_process({"/usr/bin/wasm-objdump", "-x", module.string()}, std::chrono::seconds(60), 1 << 20);
    if (!sections.exit_status) GTEST_SKIP() << "wasm-objdump (Debian's wabt) did not run";
    ASSERT_TRUE(sections.succeeded()) << sections.stderr_tail;
    const foundation::ProcessOutcome headers =
        foundation::run_process({"/usr/bin/wasm-objdump", "-h", module.string()}, std::chrono::seconds(60), 1 << 20);
    ASSERT_TRUE(headers.succeeded()) << headers.stderr_tail;
    // The number after `key` on the first line holding it, read in `base`; none without one.
    const auto number_after = [](const std::string& text, const std::string& key,
                                 int base) -> std::optional<std::uint64_t> {
        const std::size_t at = text.find(key);
        if (at == std::string::npos) return std::nullopt;
        const char* digits = text.c_str() + at + key.size();
        char* end = nullptr;
        const std::uint64_t value = std::strtoull(digits, &end, base);
        if (end == digits) return std::nullopt;
        return value;
    };
    // A header line reads " Code start=0x... end=0x... (size=0x...) count: ...".
    const auto size_of = [&](const char* section) -> std::uint64_t {
        const std::size_t line = headers.stdout_tail.find(std::string(" ") + section + " start=0x");
        if (line == std::string::npos) return 0;
        const std::string rest = headers.stdout_tail.substr(line, headers.stdout_tail.find('\n', line) - line);
        return number_after(rest, "(size=0x", 16).value_or(0);
    };
    const std::optional<std::uint64_t> pages = number_after(sections.stdout_tail, "memory[0] pages: initial=", 10);
    ASSERT_TRUE(pages) << sections.stdout_tail.substr(0, 400);
    const benchmark_tables::ModuleMemory memory = benchmark_tables::module_memory(module);
    EXPECT_EQ(memory.code_bytes, size_of("Code"));
    EXPECT_EQ(memory.data_bytes, size_of("Data"));
    EXPECT_EQ(memory.initial_memory_bytes, *pages * 65536);

    const BenchmarkData data = shipped_tables();
    const MeasurementEntry* row = data.row("Tarkel Quad", "Delay and Sum", {}, "cortex_m7_600", 16000);
    ASSERT_NE(row, nullptr);
    const auto kib = [](std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + 1023) / 1024); };
    EXPECT_EQ(row->text_kb, kib(memory.code_bytes));
    EXPECT_EQ(row->data_kb, kib(memory.data_bytes));
    EXPECT_EQ(row->bss_kb, kib(memory.initial_memory_bytes - memory.data_bytes));
    EXPECT_FALSE(row->heap_kb);
    EXPECT_FALSE(row->stack_kb);
}

TEST(StandInBenchmarks, AModuleFileThatIsNotWebAssemblyIsRefusedByName) {
    const tarkel::testing::TempDir dir;
    const fs::path junk = dir.write("junk.vmp2", "not a module");
    try {
        (void)benchmark_tables::module_memory(junk);
        FAIL() << "read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "junk.vmp2 is not a WebAssembly module");
    }
}

}  // namespace
}  // namespace tarkel::kits
