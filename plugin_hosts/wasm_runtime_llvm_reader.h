#pragma once
// What the compiling back end reads of a module decoded and validated by wabt: its description
// for the runtime, whether lowering can compile every body, and what each function calls. Both
// the program (which describes a module when it is loaded) and the compiler library (which
// lowers it) use it. C++17 for wabt's headers; nothing outside plugin_hosts/ includes it.
#include "plugin_hosts/wasm_runtime_llvm.h"
#include "wabt/error.h"
#include "wabt/ir.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wasm_rt::backend::llvm_jit {

/// Thrown while lowering a valid module for what this back end does not compile.
struct Unsupported {
    std::string message;
};

/// Thrown for what wabt's IR validator lets through but the interpreter's reader refuses.
struct Invalid {
    std::string message;
};

/// What an engine made without SIMD says of a module that uses it.
inline constexpr const char* kSimdRefusal = "the compiling engine does not compile SIMD (v128) code";

Type to_type(wabt::Type type);
Signature to_signature(const wabt::FuncSignature& sig);
const wabt::FuncSignature& signature_of(const wabt::Module& module, const wabt::FuncDeclaration& decl);
bool has_v128(const wabt::TypeVector& types);

/// wabt's errors as one line.
std::string describe(const wabt::Errors& errors);

/// Fills `out` (all but its code) from `module`, which may have been read without its function
/// bodies. Throws Invalid or Unsupported.
void describe_module(const wabt::Module& module, CompiledModule& out, bool simd);

/// Throws Unsupported for what lowering a body would refuse, so that a module is refused when it
/// is loaded rather than when a call first reaches the function: nesting too deep for lowering's
/// recursion, operators lowering does not know, and without `simd` every operator, block type and
/// local on v128 values. Reads the bodies from `bytes`, a module validate_binary() has passed and
/// whose other sections `module` holds, as lowering walks them, without building wabt's form of
/// them. Returns each defined function's operator count, by function index (imports count 0).
std::vector<std::size_t> check_compilable(const wabt::Module& module, const std::uint8_t* bytes, std::size_t size,
                                          bool simd);

/// The functions (imports included) that function `index` calls directly, each once.
std::vector<std::uint32_t> direct_callees(const wabt::Module& module, std::uint32_t index);

}  // namespace wasm_rt::backend::llvm_jit
