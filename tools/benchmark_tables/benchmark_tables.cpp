// tarkel_benchmark_tables <kit config.json> <kit module.vmp2> <out folder>
// Writes the stand-in benchmark_results.csv and benchmark_platforms.csv (stand_in_benchmarks.h)
// for every mode of the kit configuration's "algorithms" list that the kit module carries, at
// each rate the mode supports. Both files go through a temporary sibling renamed into place.
#include "stand_in_benchmarks.h"

#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tool_usage.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry_adapters.h"
#include "plugin_hosts/plugin_wasm.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace tarkel;

int main(int argc, char** argv) {
    const foundation::ToolUsage usage(
        "tarkel_benchmark_tables", "usage: tarkel_benchmark_tables <kit config.json> <kit module.vmp2> <out folder>\n");
    const std::string_view names[] = {"<kit config.json>", "<kit module.vmp2>", "<out folder>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    try {
        plugin_hosts::wasm::enable_fuel_metering();
        const foundation::Value config = foundation::parse_json(foundation::read_file(argv[1]));
        const std::vector<kits::KitInterfacePtr> ifaces = kits::load_wasm_kit_interfaces(argv[2]);
        std::vector<benchmark_tables::MeasuredMode> measured;
        for (const foundation::Value& algorithm : config.get("algorithms")->as_array()) {
            const std::string& tarkel = algorithm.get("tarkel")->as_text();
            const std::string& mode = algorithm.get("mode")->as_text();
            for (const kits::KitInterfacePtr& iface : ifaces) {
                if (iface->category() != tarkel || iface->name() != mode) continue;
                const std::vector<int> rates =
                    iface->supported_rates().value_or(std::vector<int>{iface->sample_rate()});
                for (const int rate : rates)
                    measured.push_back({tarkel, mode, rate, benchmark_tables::measure_mode(iface, rate)});
            }
        }
        const fs::path out = argv[3];
        fs::create_directories(out);
        foundation::write_file_atomically(
            out / std::string(kits::RESULTS_FILENAME),
            benchmark_tables::results_csv(measured, benchmark_tables::module_memory(argv[2])));
        foundation::write_file_atomically(out / std::string(kits::PLATFORMS_FILENAME),
                                          benchmark_tables::platforms_csv());
    } catch (const std::exception& error) {
        foundation::write_err("tarkel_benchmark_tables: " + foundation::error_text(error) + "\n");
        return 1;
    }
    return 0;
}
