#pragma once
#include "plugin_hosts/wasm_runtime.h"

#include <span>

namespace tarkel::bench {

/// A linker giving every import of `module` a no-op that returns zeros: the benchmark modules
/// print nothing, and whatever WASI import their C library pulls in is never needed.
inline wasm_rt::Linker quiet_linker(const wasm_rt::Engine& engine, const wasm_rt::Module& module) {
    wasm_rt::Linker linker(engine);
    for (const auto& import : module.imports()) {
        linker.define(import.module, import.name, *import.func_type,
                      [](wasm_rt::Caller&, std::span<const wasm_rt::Value>, std::span<wasm_rt::Value> results) {
                          for (auto& r : results) r = wasm_rt::Value::zero(r.type());
                      });
    }
    return linker;
}

}  // namespace tarkel::bench
