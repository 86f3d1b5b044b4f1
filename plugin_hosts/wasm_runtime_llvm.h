#pragma once
// The compiling back end of the WebAssembly engine layer: the contract between its compiler
// (wasm_runtime_llvm_compile.cpp, the compiler library: LLVM IR, machine code), its modules and
// code (wasm_runtime_llvm_code.cpp: wabt's reader and validator, the code cache, the linker) and
// its runtime (wasm_runtime_llvm.cpp: stores, instances, traps, fuel, host calls). C++17 and free
// of wabt and LLVM types, so each side builds alone; nothing outside plugin_hosts/ includes it.
//
// Generated code and the runtime meet in plain C structures. The compiler reaches their fields
// by the index written beside each one, so their order is part of the contract.
//
// The native form of a WebAssembly function of type (p...) -> (r...):
//     R f(InstanceContext* ctx, P...)
// i32 -> i32, i64 -> i64, f32 -> float, f64 -> double, v128 -> <2 x i64>, funcref / externref ->
// i8* (a FuncRef* or null); R is void for no result, the type for one, a literal struct
// {R1, R2, ...} for more.
//
// Traps, and a host function's exception, leave generated code through longjmp from a runtime
// helper to the runtime's entry into the guest; generated code therefore holds nothing that
// needs cleaning up, and a C++ exception never unwinds through it.
//
// Fuel (metering engines only): every WebAssembly operator executed costs one unit, the
// structured ones (block, loop, if, br...) included and the markers "else" and "end" free. Each
// straight-line run of operators is charged on entry, as a whole; the tank is checked (fuel < 0
// ends the call) at function entry, at every loop header, before every host call, and by the
// runtime when a guest call returns. So an exact budget completes and one unit less runs out.
//
// The store's fuel is counted in slices: StoreShared::fuel is the slice generated code counts
// down, at most FUEL_SLICE, and StoreShared::fuel_reserve the rest, so the figure is their sum.
// A function entry or loop header tests only the slice's sign; once it is spent, a cold path
// adds the reserve, traps out of fuel when that is below zero, traps "interrupted" when the
// request below is set, and else cuts the next slice from the reserve. Generated code writes the
// slice through to the store wherever it may leave, so the sum is exact at every exit and fault.
//
// Interruption: at every function entry generated code reads the store's interruption request
// (StoreShared::interrupt, read afresh every time), and unmetered code at every loop header too,
// and traps "interrupted" when it is set, so another thread can stop a call that would run
// forever. Metered code reads it at a loop header only once the slice is spent, which bounds how
// long a loop runs on after the request by FUEL_SLICE operators; a request that a host function
// makes takes the slice with it (the rest goes to the reserve), so the caller's next loop header
// stops it. Out of fuel comes first. The runtime reads it too as a host call begins, metered or
// not, so a guest that spends its time in host calls stops at the next one.
//
// Call depth: at every function entry generated code compares its stack position against
// StoreShared::stack_limit, which the runtime sets at the outermost entry from the thread's real
// stack bounds, and traps "call stack exhausted" below it, before anything is written into its
// frame; a frame of a page or more is compared whole, by its prologue, before it is taken.
//
// Code cells: a module's code (CodeProvider) holds one cell per function with the function's
// current native form (an import's: its host adapter), null until made. Every call reads the
// callee's cell, a direct call through InstanceContext::code, any other through FuncRef::code,
// and calls tarkel_wasm_resolve while it is null; the runtime asks CodeProvider::get before it
// enters the guest. So code is made only for what is called, and a cell can change: a function
// first gets quick code, made without optimisation, which counts how long it runs (calls and
// loop iterations) and, once that passes HOT_TICKS, calls tarkel_wasm_hot; the optimised code
// made then replaces it in the cell. Activations already running finish in the quick code.
//
// Generated code holds no address or number of this process (call_indirect reads the process's
// type numbers through InstanceContext::type_ids), so it can be kept in the code cache and used
// by another process.
#include "plugin_hosts/wasm_runtime_backend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wasm_rt::backend::llvm_jit {

struct InstanceContext;

/// Unpacks `args` (one 64-bit slot per parameter, as Value::bits; references as pointer bits;
/// two for a v128, its low half first), calls the function natively and packs its results into
/// `results` the same way.
using InvokeFn = void (*)(InstanceContext* ctx, const std::uint64_t* args, std::uint64_t* results);

/// A function reference: a table element, a ref.func value and an entry of
/// InstanceContext::funcs. Owned by the store, never moved; compared by address.
struct FuncRef {
    const void* const* code = nullptr;  // 0: the code cell of the function, holding the native form above
    InstanceContext* ctx = nullptr;     // 1: passed as its first argument
    std::uint32_t signature = 0;        // 2: signature_id() of its type
    std::uint32_t padding = 0;          // 3
    void* runtime = nullptr;            // 4: runtime only
};

/// What quick code counts (calls and loop iterations, process-wide per function) before it asks
/// for optimised code.
inline constexpr std::uint32_t HOT_TICKS = 50000;

/// The most fuel a slice holds (see the opening notes): about a millisecond of guest code.
inline constexpr std::int64_t FUEL_SLICE = std::int64_t{1} << 20;

/// What one store's instances share; generated code reads and writes it through every context.
struct StoreShared {
    std::int64_t fuel = 0;           // 0: metering engines only: the slice
    std::uintptr_t stack_limit = 0;  // 1: lowest stack address a guest frame may use
    InterruptFlag interrupt{0};      // 2: the store's interruption request
    std::int64_t fuel_reserve = 0;   // 3: the fuel beyond the slice; the sum < 0 means run dry

    /// The store's fuel: the slice and the reserve.
    std::int64_t fuel_left() const { return fuel + fuel_reserve; }
    /// Puts `units` in the reserve, so that the next check cuts a slice of it.
    void set_fuel_left(std::int64_t units) {
        fuel = 0;
        fuel_reserve = units;
    }
};

/// One table. `elements` holds FuncRef* for funcref tables and opaque pointers (always null from
/// the host's side) for externref tables. Moves when the table grows.
struct TableData {
    void** elements = nullptr;  // 0
    std::uint32_t size = 0;     // 1: in elements
    std::uint32_t padding = 0;  // 2
};

/// The context every native function receives. One per instance; for a host function bound to
/// an import, a context of its own whose `runtime` names the binding (only `shared` is read
/// from it by generated code).
struct InstanceContext {
    std::uint8_t* memory_base = nullptr;      // 0: linear memory 0; moves when the memory grows
    std::uint64_t memory_size = 0;            // 1: in bytes
    StoreShared* shared = nullptr;            // 2
    FuncRef** funcs = nullptr;                // 3: the whole function index space, imports first
    TableData* tables = nullptr;              // 4: the table index space
    std::uint64_t* globals = nullptr;         // 5: one 16-byte cell (two words) per global, imports
                                              //    first; i32/f32 in the low 4 bytes, references as
                                              //    pointers, a v128 whole
    void* runtime = nullptr;                  // 6: the runtime's record of the instance or binding
    const std::uint32_t* type_ids = nullptr;  // 7: signature_id() of each type of the module
    const void* const* code = nullptr;        // 8: the module's code cells, by function index
};

// ---- runtime helpers, called by generated code ----
// Every helper may trap (longjmp) where its operation traps. Indexes are module indexes; the
// values are those of the WebAssembly operands.
extern "C" {
/// Ends the guest call with the trap `code` (a TrapCode). Never returns.
[[noreturn]] void tarkel_wasm_trap(InstanceContext* ctx, std::uint32_t code);
/// memory.grow: the old size in pages, or -1. Updates ctx->memory_base and memory_size.
std::int32_t tarkel_wasm_memory_grow(InstanceContext* ctx, std::uint32_t delta_pages);
void tarkel_wasm_memory_fill(InstanceContext* ctx, std::uint32_t dst, std::uint32_t value, std::uint32_t n);
void tarkel_wasm_memory_copy(InstanceContext* ctx, std::uint32_t dst, std::uint32_t src, std::uint32_t n);
void tarkel_wasm_memory_init(InstanceContext* ctx, std::uint32_t segment, std::uint32_t dst, std::uint32_t src,
                             std::uint32_t n);
void tarkel_wasm_data_drop(InstanceContext* ctx, std::uint32_t segment);
void* tarkel_wasm_table_get(InstanceContext* ctx, std::uint32_t table, std::uint32_t index);
void tarkel_wasm_table_set(InstanceContext* ctx, std::uint32_t table, std::uint32_t index, void* value);
std::uint32_t tarkel_wasm_table_size(InstanceContext* ctx, std::uint32_t table);
/// table.grow: the old size, or -1.
std::int32_t tarkel_wasm_table_grow(InstanceContext* ctx, std::uint32_t table, void* init, std::uint32_t delta);
void tarkel_wasm_table_fill(InstanceContext* ctx, std::uint32_t table, std::uint32_t index, void* value,
                            std::uint32_t n);
void tarkel_wasm_table_copy(InstanceContext* ctx, std::uint32_t dst_table, std::uint32_t src_table, std::uint32_t dst,
                            std::uint32_t src, std::uint32_t n);
void tarkel_wasm_table_init(InstanceContext* ctx, std::uint32_t table, std::uint32_t segment, std::uint32_t dst,
                            std::uint32_t src, std::uint32_t n);
void tarkel_wasm_elem_drop(InstanceContext* ctx, std::uint32_t segment);
/// Calls the host function bound through `binding` (the context of a host-function FuncRef)
/// with parameters and results in 64-bit slots as for InvokeFn.
void tarkel_wasm_host_call(InstanceContext* binding, const std::uint64_t* args, std::uint64_t* results);
/// The code of `ref`, whose code cell is still empty: makes it (or takes it from the code cache)
/// and returns it. A failure ends the guest call like a host exception.
const void* tarkel_wasm_resolve(InstanceContext* ctx, FuncRef* ref);
/// The quick code of function `function` of ctx's module has run HOT_TICKS: optimised code is
/// made in the background. Returns at once.
void tarkel_wasm_hot(InstanceContext* ctx, std::uint32_t function);
}

/// The helpers above as generated code numbers them: the compiler declares them by these names
/// and the linker binds each name to its helper.
enum Helper : unsigned {
    h_trap,
    h_memory_grow,
    h_memory_fill,
    h_memory_copy,
    h_memory_init,
    h_data_drop,
    h_table_get,
    h_table_set,
    h_table_size,
    h_table_grow,
    h_table_fill,
    h_table_copy,
    h_table_init,
    h_elem_drop,
    h_host_call,
    h_resolve,
    h_hot,
    helper_count
};
inline constexpr const char* HELPER_NAMES[helper_count] = {
    "tarkel_wasm_trap",        "tarkel_wasm_memory_grow", "tarkel_wasm_memory_fill", "tarkel_wasm_memory_copy",
    "tarkel_wasm_memory_init", "tarkel_wasm_data_drop",   "tarkel_wasm_table_get",   "tarkel_wasm_table_set",
    "tarkel_wasm_table_size",  "tarkel_wasm_table_grow",  "tarkel_wasm_table_fill",  "tarkel_wasm_table_copy",
    "tarkel_wasm_table_init",  "tarkel_wasm_elem_drop",   "tarkel_wasm_host_call",   "tarkel_wasm_resolve",
    "tarkel_wasm_hot",
};

/// The symbols of a function's native form and its invoke thunk, in quick code or optimised
/// code; an import's host adapter is its native form (optimised code's name).
inline std::string code_symbol(std::uint32_t index, bool quick) { return (quick ? "q" : "f") + std::to_string(index); }
inline std::string invoke_symbol(std::uint32_t index, bool quick) {
    return (quick ? "qinvoke" : "invoke") + std::to_string(index);
}

// ---- what the compiler hands the runtime ----

/// A process-wide number for a function type: equal types, and only they, get equal numbers, in
/// every module. call_indirect compares them.
std::uint32_t signature_id(const Signature& signature);

/// A constant expression of an initialiser or a segment offset (one instruction: extended
/// constant expressions are not enabled).
struct ConstExpr {
    enum class Op : std::uint8_t { constant, global_get, ref_null, ref_func };
    Op op = Op::constant;
    std::uint64_t value = 0;  // the constant's bits (a v128's low half), or the global or function index
    std::uint64_t high = 0;   // a v128 constant's high half
};

/// The words of one global's cell in InstanceContext::globals.
inline constexpr std::size_t GLOBAL_CELL_WORDS = 2;

struct Limits {
    std::uint64_t initial = 0;
    std::optional<std::uint64_t> max;
};

struct GlobalDef {
    Type type = Type::i32;
    bool is_mutable = false;
    ConstExpr init;  // unused for an imported global
};

struct TableDef {
    Type element = Type::funcref;
    Limits limits;  // in elements
};

struct ElemSegment {
    enum class Mode : std::uint8_t { active, passive, declared };
    Mode mode = Mode::active;
    std::uint32_t table = 0;
    ConstExpr offset;              // active segments
    std::vector<ConstExpr> items;  // each ref_func or ref_null
};

struct DataSegment {
    enum class Mode : std::uint8_t { active, passive };
    Mode mode = Mode::active;
    std::uint32_t memory = 0;
    ConstExpr offset;  // active segments
    std::vector<std::uint8_t> bytes;
};

struct ExportEntry {
    std::uint32_t index = 0;  // into the index space of the export's kind (ModuleCode::exports)
};

/// The native code of one function: its native form and, for a defined function, its invoke
/// thunk. For an imported function: the host adapter (native form; packs its arguments and calls
/// tarkel_wasm_host_call with its own ctx), used when the import is bound to a host function.
struct FunctionCode {
    const void* code = nullptr;
    InvokeFn invoke = nullptr;
};

/// The code of a module's functions, made when first asked for. Shared by every store and
/// thread that uses the module; every member may be called from any thread.
class CodeProvider {
public:
    virtual ~CodeProvider() = default;
    /// The code cells, by function index (see the opening notes). They live as long as this.
    virtual const void* const* cells() const noexcept = 0;
    /// The current code of function `index`, made now (with the functions it calls directly
    /// started beside it) or taken from the code cache unless it exists. Throws
    /// Failure{unsupported} for what this back end does not compile, Failure{compile} for an
    /// internal error of the compiler.
    virtual FunctionCode get(std::uint32_t index) const = 0;
    /// Function `index` runs long: optimised code is made for it in the background, once.
    virtual void hot(std::uint32_t index) const noexcept = 0;
    virtual CodeCounts counts() const = 0;
    /// The defined functions with code now, by index, ascending.
    virtual std::vector<std::uint32_t> made() const = 0;
    /// Whether the code cache holds the first code of every function (the imports' adapters
    /// included), so that no call ever waits for a compile.
    virtual bool all_kept() const = 0;
    /// Starts making the first code of every function ahead of need; returns at once.
    virtual void make_all() const = 0;
    /// Whether every function has code (the imports' adapters included).
    virtual bool all_made() const = 0;
    /// Why the first unit of the module's code that failed for good did (the compiler ran out of
    /// memory, say), or nothing.
    virtual std::optional<std::string> failure() const = 0;
    /// failure() the first time it is asked for once there is one, nothing after.
    virtual std::optional<std::string> untold_failure() const = 0;
};

/// A compiled, validated module: its description is immutable, its code made on demand. Shared
/// by every store and thread that uses it.
struct CompiledModule {
    std::vector<Signature> types;             // the type section
    std::vector<std::uint32_t> type_ids;      // signature_id() of each type
    std::vector<Import> imports;              // in import order
    std::vector<Export> exports;              // in export order
    std::vector<ExportEntry> export_entries;  // beside `exports`
    std::uint32_t imported_funcs = 0;         // function imports come first in the index space
    std::vector<std::uint32_t> func_types;    // the type index of every function
    std::uint32_t imported_tables = 0;
    std::vector<TableDef> tables;  // the whole table index space
    std::uint32_t imported_memories = 0;
    std::vector<Limits> memories;  // in pages; at most one
    std::uint32_t imported_globals = 0;
    std::vector<GlobalDef> globals;  // the whole global index space
    std::vector<ElemSegment> elems;
    std::vector<DataSegment> datas;
    std::optional<std::uint32_t> start;

    /// The code, by function index. Declared last: it reads the fields above while compiling,
    /// so it must go first.
    std::shared_ptr<const CodeProvider> code;
};

/// Whether this machine can compile: the compiler library is there for this kind of processor.
/// Loads nothing: the library itself is loaded when code must first be compiled.
bool jit_available();

/// What the code of a module is made for.
struct CodeOptions {
    bool metered = false;    // fuel is counted
    bool quick_code = true;  // quick code first, optimised code for what runs long
    bool simd = true;        // false: a module using SIMD is refused as unsupported
    /// Memory accesses are not compared with the memory's size: the memory sits at the start of
    /// a reservation that covers every address a 32-bit index and offset can form (MEMORY_RESERVATION),
    /// so an access past the end faults in the guard region and the runtime turns the fault into
    /// the trap. False: every access is checked against InstanceContext::memory_size.
    bool guard_regions = false;
    /// The exports' code (and the compiler library) start as the module loads; false: not
    /// before something asks for code.
    bool compile_ahead = true;
};

/// Where a memory with guard regions sees the store's StoreShared: this many bytes below its base
/// (a whole page on any system page size), so generated code needs no register of its own for it.
inline constexpr std::uint64_t SHARED_PAGE_OFFSET = std::uint64_t{64} << 10;

/// The most pages a memory with guard regions may have: one short of all a 32-bit address
/// reaches, so that an address just below 2^32 always lies past its end (optimised code relies on
/// it, see fold_negative_displacements). A memory.grow past it fails, as one past the engine's
/// limit does; an instance that grew as large elsewhere stays where it is.
inline constexpr std::uint64_t MAX_GUARDED_MEMORY_PAGES = MAX_MEMORY_PAGES - 1;

/// The address space a memory's reservation covers with guard regions: every index (below 2^32)
/// plus every offset (below 2^32) plus the widest access (16 bytes), rounded up to whole pages.
inline constexpr std::uint64_t MEMORY_RESERVATION = (std::uint64_t{8} << 30) + (std::uint64_t{64} << 10);

/// Decodes and validates a binary module for code made with `options`; its functions are
/// compiled when first needed, kept in `cache` and taken from there (none: no cache). Throws
/// Failure{compile} for a module that is not valid and Failure{unsupported} for a valid one using
/// what this back end does not compile, before anything is compiled.
std::shared_ptr<const CompiledModule> compile_module(const std::uint8_t* bytes, std::size_t size,
                                                     const CodeOptions& options, std::shared_ptr<CodeCache> cache);

/// The engine name and version for engine_version(), e.g. "llvm-jit 14.0.6 (fuel: ...)".
std::string version_text();

}  // namespace wasm_rt::backend::llvm_jit
