#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Binary WebAssembly modules too large to write as text (a million functions, a function of 50,000
// locals or of a 128 KiB body), encoded by hand for the tests of what the engine admits; every
// test folder that puts such a module before the program writes its bytes from here.
namespace wasm_rt::testing {

/// `value` as an unsigned LEB128 number.
inline std::string leb(std::uint64_t value) {
    std::string out;
    do {
        const auto low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out.push_back(value ? static_cast<char>(low | 0x80) : low);
    } while (value);
    return out;
}

/// A name, or any vector of bytes: its length, then the bytes.
inline std::string name(std::string_view text) { return leb(text.size()) + std::string(text); }

/// A section: its id, its length, then `body`.
inline std::string section(std::uint8_t id, const std::string& body) {
    return std::string(1, static_cast<char>(id)) + leb(body.size()) + body;
}

inline constexpr std::string_view MODULE_HEADER{"\0asm\1\0\0\0", 8};

/// A function section of `count` functions, all of the type of index `type` (below 128).
inline std::string function_section(std::uint64_t count, std::uint8_t type) {
    return section(3, leb(count) + std::string(count, static_cast<char>(type)));
}

/// A code section of `count` functions, each with `body` (its locals, operators and end).
inline std::string code_section(std::uint64_t count, const std::string& body) {
    const std::string entry = leb(body.size()) + body;
    std::string code = leb(count);
    code.reserve(code.size() + count * entry.size());
    for (std::uint64_t f = 0; f < count; ++f) code += entry;
    return section(10, code);
}

/// A section declaring `count` entries and holding none: a module that is malformed past the
/// count, so that it shows which limits are held before a reader looks at the entries.
inline std::string count_only(std::uint8_t id, std::uint64_t count) {
    return std::string(MODULE_HEADER) + section(id, leb(count));
}

/// The parts of a kit-like module: a memory exported as "memory" and a function of type
/// () -> (i32) exported as `accessor` (an interface accessor, so that a kit loader instantiates
/// the module before it reads an interface), with what `tables` and `functions` add.
struct ModuleParts {
    std::string accessor = "vmblock_get_abi_interface";
    std::uint64_t tables = 0;          // funcref tables, each of...
    std::uint64_t table_elements = 0;  // ...these elements at its start, with no maximum
    std::uint64_t functions = 0;       // more functions, () -> () with empty bodies
    std::uint64_t locals = 0;          // i64 locals of the accessor, past its own
    std::uint64_t body_bytes = 0;      // the accessor's body at least this long (nops)
};

/// The module `parts` describe.
inline std::string module_bytes(const ModuleParts& parts) {
    const std::string types = leb(2) + std::string("\x60\x00\x01\x7f\x60\x00\x00", 7);
    std::string function_types = leb(1 + parts.functions) + leb(0);
    function_types.append(parts.functions, '\x01');
    std::string tables = leb(parts.tables);
    for (std::uint64_t t = 0; t < parts.tables; ++t) tables += std::string("\x70\x00", 2) + leb(parts.table_elements);
    const std::string exports = leb(2) + name(parts.accessor) + '\0' + leb(0) + name("memory") + '\2' + leb(0);
    std::string accessor = parts.locals ? leb(1) + leb(parts.locals) + "\x7e" : leb(0);
    const std::string result = std::string("\x41\x00\x0b", 3);  // i32.const 0, end
    if (accessor.size() + result.size() < parts.body_bytes)
        accessor.append(parts.body_bytes - accessor.size() - result.size(), '\x01');
    accessor += result;
    std::string code = leb(1 + parts.functions) + leb(accessor.size()) + accessor;
    for (std::uint64_t f = 0; f < parts.functions; ++f) code.append("\x02\x00\x0b", 3);
    std::string out = std::string(MODULE_HEADER) + section(1, types) + section(3, function_types);
    if (parts.tables) out += section(4, tables);
    return out + section(5, leb(1) + std::string("\x00\x01", 2)) + section(7, exports) + section(10, code);
}

}  // namespace wasm_rt::testing
