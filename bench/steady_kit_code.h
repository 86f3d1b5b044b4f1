#pragma once
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/wasm_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <optional>

namespace tarkel::bench {

/// The bundled kit module as the host loads it on its compiler; none, with the reason handed to
/// `bench` as its error, when the host runs the interpreter or the module is not beside the program.
inline std::optional<wasm_rt::Module> shipped_module_on_compiler(benchmark::State& bench) {
    namespace wasm = plugin_hosts::wasm;
    if (wasm::engine().backend() != wasm_rt::BackendChoice::compiler) {
        bench.SkipWithError("the host runs the interpreter");
        return std::nullopt;
    }
    const auto shipped = wasm::bundled_vmblock_wasm();
    if (!shipped) {
        bench.SkipWithError("vmblock_tarkels.vmp2 is not beside the program");
        return std::nullopt;
    }
    return wasm::load_module(*shipped).module;
}

/// Runs `step` until the module's code is in its steady state: the compiler makes quick code first
/// and optimises a function in the background once it has run for a while, so `step` repeats until
/// nothing more got optimised for a second (a minute at most).
template <class Step>
void warm_until_optimised(const wasm_rt::Module& module, Step&& step) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::minutes(1);
    std::size_t optimised = module.code_counts().optimised;
    for (auto calm_since = clock::now();
         clock::now() - calm_since < std::chrono::seconds(1) && clock::now() < deadline;) {
        step();
        if (const std::size_t now = module.code_counts().optimised; now != optimised) {
            optimised = now;
            calm_since = clock::now();
        }
    }
}

}  // namespace tarkel::bench
