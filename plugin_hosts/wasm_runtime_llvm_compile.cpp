// Placeholder until the compiler lands: the compiling back end reports itself unusable, so the
// layer's automatic choice stays on the interpreter.
#include "plugin_hosts/wasm_runtime_llvm.h"

namespace wasm_rt::backend::llvm_jit {

bool jit_available() { return false; }

std::uint32_t signature_id(const Signature&) { return 0; }

std::shared_ptr<const CompiledModule> compile_module(const std::uint8_t*, std::size_t, bool) {
    throw Failure{Fault::compile, TrapCode::other, "the compiling engine is not built"};
}

std::string version_text() { return "llvm-jit (not built)"; }

}  // namespace wasm_rt::backend::llvm_jit
