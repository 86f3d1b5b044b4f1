#pragma once
#include "plugin_hosts/wasm_runtime.h"

#include <chrono>
#include <cstddef>

namespace tarkel::bench {

/// Runs `step` until the module's code is in its steady state: the compiler makes quick code first
/// and optimises a function in the background once it has run for a while, so `step` repeats until
/// nothing more got optimised for a second (a minute at most).
template <class Step>
void warm_until_optimised(const wasm_rt::Module& module, Step&& step) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::minutes(1);
    std::size_t optimised = module.code_counts().optimised;
    for (auto calm_since = clock::now(); clock::now() - calm_since < std::chrono::seconds(1) && clock::now() < deadline;) {
        step();
        if (const std::size_t now = module.code_counts().optimised; now != optimised) {
            optimised = now;
            calm_since = clock::now();
        }
    }
}

}  // namespace tarkel::bench
