#pragma once
// The scripted stand-in of the Pellow direction blocks (fixtures/scripted_pellow.c): an opener of
// fresh instances that keeps the last one, so a test scripts its answers and reads its call log
// also after the estimator is gone. Statuses and the allocation budget set here are handed to each
// new instance before the estimator's first call.
#include "doa/orbeck_doa_engine.h"
#include "plugin_hosts/plugin_wasm.h"
#include "signal/audio_buffer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::streaming::testing {

namespace wasm = plugin_hosts::wasm;
using wasm_rt::Value;

/// A plain vector view of `samples`.
inline signal::AudioView view(const std::vector<float>& samples) { return signal::AudioView::vector(samples); }

class ScriptedModule {
public:
    explicit ScriptedModule(std::string path = SCRIPTED_PELLOW)
        : path_(std::move(path)), slot_(std::make_shared<Slot>()) {}

    [[nodiscard]] doa::ModuleOpener opener() const {
        return [path = path_, slot = slot_] {
            wasm::WasmLibrary lib = wasm::open_instance(path);
            lib["script_set_create_status"]({Value::i32(slot->standard_status), Value::i32(slot->light_status)});
            lib["script_set_mallocs_left"]({Value::i32(slot->mallocs_left)});
            slot->lib = lib;
            ++slot->opened;
            return lib;
        };
    }
    void set_create_status(int standard, int light) {
        slot_->standard_status = standard;
        slot_->light_status = light;
    }
    /// Successful allocations before vmblock_malloc gives 0 (-1: no limit); now and for new instances.
    void set_mallocs_left(int n) {
        slot_->mallocs_left = n;
        if (slot_->lib) lib()["script_set_mallocs_left"]({Value::i32(n)});
    }
    void set_readout(float a, float b, float c) {
        lib()["script_set_readout"]({Value::f32(a), Value::f32(b), Value::f32(c)});
    }
    [[nodiscard]] std::string log() const {
        return wasm::_read_cstr(lib().memory(), lib()["script_log"]({}).at(0).u32());
    }
    void clear_log() { lib()["script_clear_log"]({}); }
    [[nodiscard]] int opened() const { return slot_->opened; }

private:
    struct Slot {
        std::optional<wasm::WasmLibrary> lib;
        int opened = 0;
        int standard_status = 0, light_status = 0, mallocs_left = -1;
    };
    [[nodiscard]] wasm::WasmLibrary& lib() const { return *slot_->lib; }

    std::string path_;
    std::shared_ptr<Slot> slot_;
};

}  // namespace tarkel::streaming::testing
