// The runtime of the compiling back end (being written).
#include "plugin_hosts/wasm_runtime_llvm.h"

#include <cstdlib>

namespace wasm_rt::backend {

std::shared_ptr<const EngineCore> make_llvm_engine(bool) {
    throw Failure{Fault::usage, TrapCode::other, "the compiling engine is not built"};
}
std::string llvm_engine_version() { return llvm_jit::version_text(); }
bool llvm_jit_available() { return false; }

}  // namespace wasm_rt::backend

using wasm_rt::backend::llvm_jit::InstanceContext;
extern "C" {
void tarkel_wasm_trap(InstanceContext*, std::uint32_t) { std::abort(); }
std::int32_t tarkel_wasm_memory_grow(InstanceContext*, std::uint32_t) { std::abort(); }
void tarkel_wasm_memory_fill(InstanceContext*, std::uint32_t, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_memory_copy(InstanceContext*, std::uint32_t, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_memory_init(InstanceContext*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_data_drop(InstanceContext*, std::uint32_t) { std::abort(); }
void* tarkel_wasm_table_get(InstanceContext*, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_table_set(InstanceContext*, std::uint32_t, std::uint32_t, void*) { std::abort(); }
std::uint32_t tarkel_wasm_table_size(InstanceContext*, std::uint32_t) { std::abort(); }
std::int32_t tarkel_wasm_table_grow(InstanceContext*, std::uint32_t, void*, std::uint32_t) { std::abort(); }
void tarkel_wasm_table_fill(InstanceContext*, std::uint32_t, std::uint32_t, void*, std::uint32_t) { std::abort(); }
void tarkel_wasm_table_copy(InstanceContext*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_table_init(InstanceContext*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { std::abort(); }
void tarkel_wasm_elem_drop(InstanceContext*, std::uint32_t) { std::abort(); }
void tarkel_wasm_host_call(InstanceContext*, const std::uint64_t*, std::uint64_t*) { std::abort(); }
}
