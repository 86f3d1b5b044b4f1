#pragma once
// Module openers over the test builds of the tracker block (vmblock/tarkels/doa_tracker.h): each
// keeps the last instance it opened, so a test reads what the engine handed the block (the
// recording build's call log, geometry, input block) also after the engine is gone.
#include "doa/orbeck_doa_engine.h"
#include "plugin_hosts/plugin_wasm.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa::testing {

namespace wasm = plugin_hosts::wasm;

class TrackerModule {
public:
    explicit TrackerModule(std::string path) : path_(std::move(path)), last_(std::make_shared<Slot>()) {}

    /// Opens a fresh instance of the module and keeps it.
    [[nodiscard]] ModuleOpener opener() const {
        return [path = path_, last = last_] {
            wasm::WasmLibrary lib = wasm::open_instance(path);
            last->lib = lib;
            ++last->opened;
            return lib;
        };
    }
    /// How many instances the opener made.
    [[nodiscard]] int opened() const { return last_->opened; }
    [[nodiscard]] wasm::WasmLibrary& last() const { return *last_->lib; }

    // ---- what a recording build kept, in its last instance ----

    [[nodiscard]] std::string log() const { return wasm::_read_cstr(mem(), u32("doa_rec_log")); }
    /// Seven floats a mic: the geometry in force.
    [[nodiscard]] std::vector<float> geometry() const {
        return floats(u32("doa_rec_geometry"), 7 * u32("doa_rec_geometry_mics"));
    }
    [[nodiscard]] std::vector<std::uint32_t> columns() const {
        std::vector<std::uint32_t> out(u32("doa_rec_geometry_mics"));
        const auto bytes = mem().read(u32("doa_rec_columns"), out.size() * 4);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
    [[nodiscard]] std::uint32_t width() const { return u32("doa_rec_width"); }
    [[nodiscard]] std::string model() const { return wasm::_read_cstr(mem(), u32("doa_rec_model")); }
    /// The last input block, row after row.
    [[nodiscard]] std::vector<float> input() const {
        return floats(u32("doa_rec_input"), 128 * u32("doa_rec_input_rows"));
    }

private:
    struct Slot {
        std::optional<wasm::WasmLibrary> lib;
        int opened = 0;
    };
    [[nodiscard]] wasm_rt::Memory mem() const { return last().memory(); }
    [[nodiscard]] std::uint32_t u32(std::string_view name) const { return last()[name]({}).at(0).u32(); }
    [[nodiscard]] std::vector<float> floats(std::uint32_t address, std::uint32_t count) const {
        std::vector<float> out(count);
        const auto bytes = mem().read(address, std::uint64_t{count} * 4);
        if (count) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    std::string path_;
    std::shared_ptr<Slot> last_;
};

}  // namespace tarkel::doa::testing
