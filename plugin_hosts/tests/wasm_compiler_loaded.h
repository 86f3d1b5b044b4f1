#pragma once
#include "plugin_hosts/wasm_runtime.h"

namespace wasm_rt::testing {

/// Loads the WebAssembly host's compiler library, which a process loads on its first compile (or
/// on a thread of its own as the first module is read) and keeps with its heap of some tens of
/// megabytes: by a call of a compiled function, so that a test measuring what a module costs
/// counts the module alone. Nothing where the machine has no compiler.
inline void load_the_compiler() {
    try {
        EngineConfig config{.backend = BackendChoice::compiler};
        config.code_cache.enabled = false;
        const Engine engine(config);
        const Module module = Module::from_text(engine, R"((module (func (export "one") (result i32) (i32.const 1))))");
        Store store(engine);
        (void)Linker(engine).instantiate(store, module).func("one").call({});
    } catch (const Error&) {
        // No compiler on this machine: nothing compiles later either.
    }
}

}  // namespace wasm_rt::testing
