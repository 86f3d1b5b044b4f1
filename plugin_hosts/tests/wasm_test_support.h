#pragma once
#include "plugin_hosts/wasm_runtime.h"

#include <chrono>
#include <optional>
#include <string>

// What the engine tests share: whether this machine can run the compiler back end at all, and
// how long they wait for code made in the background.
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

}  // namespace wasm_rt::testing
