#pragma once
// The compiler library: everything of the compiling back end that needs LLVM (lowering to LLVM IR,
// optimising, generating machine code), built as a shared library of its own,
// libtarkel_wasm_compiler.so beside the program. The program loads it the first time a unit of
// code must really be compiled, so that a process whose code all comes from the code cache never
// maps LLVM, relocates it or starts a compile thread. Either way the program links the code
// itself (wasm_runtime_object_loader.h).
//
// The library and the program come from one build and share this tree's types: the entry carries
// the compiler's version, which the program compares with its own before using the library.
// C++17 and free of LLVM types.
#include "plugin_hosts/wasm_runtime_llvm.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace wabt {
struct Module;
}

namespace wasm_rt::backend::llvm_jit {

/// The unit number of the host adapters of all imports; any other unit is one function's.
inline constexpr std::uint32_t ADAPTERS_UNIT = std::numeric_limits<std::uint32_t>::max();

/// The file name of the compiler library, and the name of its entry.
inline constexpr const char* COMPILER_LIBRARY = "libtarkel_wasm_compiler.so";
inline constexpr const char* COMPILER_ENTRY = "tarkel_wasm_compiler_entry";

struct CompilerEntry {
    /// The compiler's version (a digest of its sources), as in the code cache's key.
    const char* version;
    /// Makes code generation ready for this machine, once; the reason it cannot, or empty.
    std::string (*start)();
    /// The relocatable object file of one unit of `module`, which `meta` describes: function
    /// `function`'s quick or optimised code with its invoke thunk, or (ADAPTERS_UNIT) the host
    /// adapters of all imports. False, with `failure` set, for what it does not compile
    /// (Fault::unsupported) or an internal error (Fault::compile), and also once `abandoned` is
    /// set (from any thread: nothing will run the code), which ends the compile soon, skipping
    /// what optimisation is left. Any thread, after start().
    bool (*compile)(const wabt::Module& module, const CompiledModule& meta, const CodeOptions& options,
                    std::uint32_t function, bool quick, const std::atomic<bool>& abandoned, std::string& object,
                    Failure& failure);
};

}  // namespace wasm_rt::backend::llvm_jit

/// The library's one exported symbol (COMPILER_ENTRY).
extern "C" const wasm_rt::backend::llvm_jit::CompilerEntry* tarkel_wasm_compiler_entry();
