// tarkel_benchmark_tables <kit config.json> <kit module.vmp2> <out folder>
// Writes the stand-in benchmark_results.csv and benchmark_platforms.csv (stand_in_benchmarks.h)
// for every mode of the kit configuration's "algorithms" list that the kit module carries, at
// each rate the mode supports. Both files go through a temporary sibling renamed into place; a
// write that fails (a full disk, the file-size limit) ends in one line naming the file.
#include "stand_in_benchmarks.h"

#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tool_usage.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/plugin_wasm.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace tarkel;

namespace {

struct ListedMode {
    std::string tarkel;
    std::string mode;
};

// The part of the kit configuration the tables come from, {"algorithms": [{"tarkel": ..., "mode":
// ...}, ...]}, each member checked before it is used: a file of another shape is refused in one
// line naming the member.
std::vector<ListedMode> listed_modes(const fs::path& path) {
    const std::string name = path.string();
    const auto refuse = [&](const std::string& why) { return kits::ConfigError(name + ": " + why); };
    foundation::Value config;
    try {
        config = foundation::parse_json(foundation::read_file(path));
    } catch (const foundation::JsonSyntaxError& error) {
        throw refuse(error.what());
    }
    if (!config.is_object())
        throw refuse("the configuration is " + std::string(config.kind_name()) + ", not an object");
    const foundation::Value* algorithms = config.get("algorithms");
    if (!algorithms) throw refuse("'algorithms' is missing");
    if (!algorithms->is_array())
        throw refuse("'algorithms' is " + std::string(algorithms->kind_name()) + ", not a list");
    std::vector<ListedMode> modes;
    for (std::size_t i = 0; i < algorithms->as_array().size(); ++i) {
        const foundation::Value& entry = algorithms->as_array()[i];
        const std::string where = "algorithms[" + std::to_string(i) + "]";
        if (!entry.is_object()) throw refuse(where + " is " + std::string(entry.kind_name()) + ", not an object");
        const auto text = [&](std::string_view key) {
            const foundation::Value* value = entry.get(key);
            if (!value) throw refuse(where + " lacks '" + std::string(key) + "'");
            if (!value->is_text())
                throw refuse(where + "." + std::string(key) + " is " + std::string(value->kind_name()) +
                             ", not a text");
            return value->as_text();
        };
        modes.push_back({text("tarkel"), text("mode")});
    }
    return modes;
}

}  // namespace

int main(int argc, char** argv) {
    const foundation::ToolUsage usage(
        "tarkel_benchmark_tables", "usage: tarkel_benchmark_tables <kit config.json> <kit module.vmp2> <out folder>\n");
    const std::string_view names[] = {"<kit config.json>", "<kit module.vmp2>", "<out folder>"};
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto status = usage.check_positionals(args, names)) return *status;
    foundation::fail_writes_past_the_size_limit();
    try {
        plugin_hosts::wasm::enable_fuel_metering();
        const std::vector<ListedMode> listed = listed_modes(argv[1]);
        const std::vector<kits::KitInterfacePtr> ifaces = kits::load_wasm_kit_interfaces(argv[2]);
        std::vector<benchmark_tables::MeasuredMode> measured;
        for (const auto& [tarkel, mode] : listed) {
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
