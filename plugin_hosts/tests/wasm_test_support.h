#pragma once
#include "plugin_hosts/wasm_runtime.h"

#include <chrono>
#include <optional>
#include <string>

// What the engine tests share: whether this machine can run the compiler back end at all, its
// library loaded before a measurement, and how long they wait for code made in the background.
namespace wasm_rt::testing {

/// The bound of a wait for background code; it only keeps a broken build from hanging.
inline constexpr std::chrono::minutes CODE_BOUND{2};

/// Why a test that needs the compiler must skip here, or nothing when the compiler runs.
inline std::optional<std::string> compiler_missing() {
    try {
        Engine engine({.backend = BackendChoice::compiler});
        return std::nullopt;
    } catch (const Error& error) {
        return std::string("no compiler back end here: ") + error.what();
    }
}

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
