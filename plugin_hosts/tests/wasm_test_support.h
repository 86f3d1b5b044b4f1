#pragma once
#include "plugin_hosts/wasm_runtime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

/// The first bytes of a binary module: its magic and version, before any section.
inline std::vector<std::uint8_t> module_preamble() { return {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00}; }

/// Appends `value` as an unsigned LEB128 number.
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    do {
        const auto low = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
        out.push_back(value ? low | 0x80 : low);
    } while (value);
}

/// Appends the section `id` holding `payload`, for modules too large to build from text.
inline void put_section(std::vector<std::uint8_t>& out, std::uint8_t id, const std::vector<std::uint8_t>& payload) {
    out.push_back(id);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

/// Appends the function section of `count` functions, all of the type of index `type` (below 128).
inline void put_functions(std::vector<std::uint8_t>& out, std::size_t count, std::uint8_t type) {
    std::vector<std::uint8_t> declared;
    put_u32(declared, static_cast<std::uint32_t>(count));
    declared.insert(declared.end(), count, type);
    put_section(out, 3, declared);
}

/// Appends the code section of `count` functions, each with `body` (its locals, operators and end).
inline void put_code(std::vector<std::uint8_t>& out, std::size_t count, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> code;
    put_u32(code, static_cast<std::uint32_t>(count));
    for (std::size_t f = 0; f < count; ++f) {
        put_u32(code, static_cast<std::uint32_t>(body.size()));
        code.insert(code.end(), body.begin(), body.end());
    }
    put_section(out, 10, code);
}

}  // namespace wasm_rt::testing
