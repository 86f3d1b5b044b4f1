#pragma once
// The WebAssembly engine layer: the only interface through which the system compiles, links,
// instantiates and calls WebAssembly modules. It is engine-neutral; two back ends stand behind it,
// private to their implementation files: a compiler to native code on LLVM's JIT (the default)
// and wabt's interpreter (the reference, chosen by TARKEL_WASM_ENGINE=interpreter, or where the
// machine has no usable JIT).
//
// Objects and their lifetimes:
//   Engine    one per process in the program; decides once, when made, whether fuel is metered.
//   Module    a validated module whose functions are compiled as calls first reach them (on the
//             compiling back end); cheap to copy, shared freely between threads.
//   Linker    host functions (and functions of other instances) by module name and name.
//             Read-only while instantiating, so one linker serves many threads at once.
//   Store     the home of one instance (and its companions) with their memory, tables and fuel.
//             Used by one thread at a time. Instance, Func, Memory and Table are handles into
//             a store and are valid only while that store lives.
//
// Interruption: Store::interrupt() (or an Interrupter taken from the store) stops the store's
// guest code from any other thread at the same check points where fuel is tested, with the trap
// Interrupted; the store then takes new calls as before. Guest code that loops forever can so be
// stopped without ending the process.
//
// Fuel: with a metering engine every instruction the back end executes costs one unit, so a cost
// depends only on the code and its input (and the back end: Engine::version() names the unit).
// The compiler counts WebAssembly operators ("else" and "end" free), charged per straight-line
// run and checked at function entries, loop headers, host calls and the call's end; the
// interpreter counts its own instructions one by one. An exact budget completes; a call that runs
// dry ends with OutOfFuel, and the store stays usable.
//
// Sketch:
//     wasm_rt::Engine engine({.consume_fuel = true});
//     auto module = wasm_rt::Module::compile(engine, bytes);
//     wasm_rt::Linker linker(engine);
//     linker.define("env", "log", {{wasm_rt::ValType::i32}, {}},
//                   [](wasm_rt::Caller& caller, auto params, auto) { ... caller.memory() ... });
//     wasm_rt::Store store(engine);
//     auto instance = linker.instantiate(store, module);
//     auto sum = instance.func("add").call({wasm_rt::Value::i32(2), wasm_rt::Value::i32(3)});
#include "foundation/error.h"  // base of the error types

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wasm_rt {

// ---- errors ----

/// Base of every error of this layer; the message is one line.
class Error : public tarkel::Error {
public:
    using tarkel::Error::Error;
};

/// The bytes or text are not a valid module; the message is the engine's finding.
class CompileError : public Error {
public:
    using Error::Error;
};

/// A valid module using a feature this engine's back end does not compile (on the compiler, SIMD
/// when the engine was made without it, or bodies nested past its limit); the interpreter runs it.
class UnsupportedFeature : public CompileError {
public:
    using CompileError::CompileError;
};

/// An import the linker does not define, defines with another type or kind, or defines with a
/// function of another store; reported before any module code runs.
class LinkError : public Error {
public:
    using Error::Error;
};

enum class TrapKind {
    unreachable,
    integer_divide_by_zero,
    integer_overflow,
    bad_conversion_to_integer,
    memory_out_of_bounds,
    table_out_of_bounds,
    empty_table_slot,
    indirect_call_type_mismatch,
    call_stack_exhausted,
    out_of_fuel,
    interrupted,
    other,
};

/// A guest call ended in a trap. The message is the engine's text (e.g. "unreachable executed").
class Trap : public Error {
public:
    Trap(TrapKind kind, const std::string& message) : Error(message), kind_(kind) {}
    TrapKind kind() const noexcept { return kind_; }

private:
    TrapKind kind_;
};

/// The store's fuel ran out during a guest call. The store stays usable: refuel and call again.
class OutOfFuel : public Trap {
public:
    OutOfFuel() : Trap(TrapKind::out_of_fuel, "all fuel consumed") {}
};

/// The guest call was stopped by an Interrupter (Store::interrupt()). The store stays usable.
class Interrupted : public Trap {
public:
    Interrupted() : Trap(TrapKind::interrupted, "interrupted") {}
};

/// Instantiation proper trapped: a segment out of bounds or a trap in the start function.
/// The message is the trap's text.
class InstantiationTrap : public Error {
public:
    InstantiationTrap(TrapKind kind, const std::string& message) : Error(message), kind_(kind) {}
    TrapKind kind() const noexcept { return kind_; }

private:
    TrapKind kind_;
};

/// An instantiation refused before any of its objects was made: it would take its store past one
/// of the store's limits, which bound what all of the store's instances hold together (their
/// tables' elements, their memories' pages within the engine's memory limit, their numbers of
/// instances, memories, tables and globals). The message names the limit, e.g. "asks for 20 M
/// table elements, more than the limit of 16 M". A memory.grow or table.grow past them gives -1.
class StoreLimitError : public Error {
public:
    using Error::Error;
};

/// A call refused before it started: wrong argument count or kinds, or an unsupported type.
class CallError : public Error {
public:
    using Error::Error;
};

/// A name or index that is not there (export, table entry) or is of another kind.
class LookupError : public Error {
public:
    using Error::Error;
};

/// An access outside a linear memory.
class MemoryError : public Error {
public:
    using Error::Error;
};

// ---- types and values ----

enum class ValType { i32, i64, f32, f64, v128, funcref, externref };

/// The WebAssembly text name of a value type ("i32", "funcref", ...).
std::string_view type_name(ValType type);

struct FuncType {
    std::vector<ValType> params;
    std::vector<ValType> results;
    bool operator==(const FuncType&) const = default;
    /// The form "(i32, i32) -> (f32)", for messages.
    std::string text() const;
};

/// One numeric or vector value passed to or returned from a function.
class Value {
public:
    static Value i32(std::int32_t v);
    static Value u32(std::uint32_t v) { return i32(static_cast<std::int32_t>(v)); }
    static Value i64(std::int64_t v);
    static Value f32(float v);
    static Value f64(double v);
    /// A v128 from its two halves: bytes 0-7 (lanes 0 up) and bytes 8-15, each little-endian.
    static Value v128(std::uint64_t low, std::uint64_t high);
    /// A zero of a numeric or vector type; throws CallError for reference types.
    static Value zero(ValType type);

    ValType type() const noexcept { return type_; }
    /// Each accessor throws CallError when the value has another type.
    std::int32_t i32() const;
    std::uint32_t u32() const { return static_cast<std::uint32_t>(i32()); }
    std::int64_t i64() const;
    float f32() const;
    double f64() const;
    /// A v128's halves (see v128()); throw CallError for a value of another type.
    std::uint64_t v128_low() const;
    std::uint64_t v128_high() const;

    /// Raw bits, zero-extended (a v128's low half); the back end's transport form.
    std::uint64_t bits() const noexcept { return bits_; }
    /// A value of a numeric type from its bits; throws CallError for other types.
    static Value from_bits(ValType type, std::uint64_t bits);

private:
    Value(ValType type, std::uint64_t bits, std::uint64_t high = 0) : type_(type), bits_(bits), high_(high) {}
    ValType type_;
    std::uint64_t bits_;
    std::uint64_t high_;
};

enum class ExternKind { func, table, memory, global, tag };

/// The text name of an extern kind ("function", "memory", ...), for messages.
std::string_view kind_name(ExternKind kind);

struct ImportInfo {
    std::string module;
    std::string name;
    ExternKind kind;
    std::optional<FuncType> func_type;  // set exactly for function imports
};

struct ExportInfo {
    std::string name;
    ExternKind kind;
};

/// Names the default engine's back end, its version and its fuel unit, e.g. "wabt-interp 1.0.32".
std::string engine_version();

namespace detail {
struct EngineImpl;
struct ModuleImpl;
struct StoreImpl;
struct LinkerImpl;
}  // namespace detail

class Store;
class Instance;
class Func;
class Memory;
class Table;
class Caller;

// ---- engine and module ----

/// Which back end an engine runs modules on.
enum class BackendChoice {
    /// The compiler, unless TARKEL_WASM_ENGINE=interpreter or the JIT is unusable. Unmetered, a
    /// module whose code the code cache does not hold starts each store on the interpreter; once
    /// it has run there for EngineConfig::compile_after its code is made in the background, and
    /// the store moves to the compiled code between two calls into it once all of it is there,
    /// with the same results (as every back end gives). Metered or not, a module the compiler
    /// does not take (Module::compiler_refusal) runs on the interpreter alone, and so does a store
    /// whose module's code could not be made.
    automatic,
    compiler,     // LLVM's JIT; Error when this machine cannot run it
    interpreter,  // wabt's interpreter
};

/// Where the compiling back end keeps the code it compiles, so that later processes loading the
/// same module take it from there instead of compiling again. The interpreter keeps none.
struct CodeCacheConfig {
    /// False: no cache; every process compiles what it runs.
    bool enabled = true;
    /// The cache folder. Empty: the per-user one, $XDG_CACHE_HOME/TarkelStudio/wasm-code (else
    /// ~/.cache/TarkelStudio/wasm-code), which TARKEL_WASM_CACHE=off switches off for the run.
    std::filesystem::path folder;
    /// Past this many bytes in the folder the entries used longest ago are removed.
    std::uint64_t max_bytes = std::uint64_t{256} << 20;
};

/// How the compiling back end keeps a guest's memory accesses inside its memory.
enum class BoundsChecks {
    /// Where the machine reserves the address space (64-bit Linux), each memory lies at the start
    /// of an 8 GiB reservation, committed as it grows; an access past its end touches the reserved
    /// rest, and the fault becomes the same trap an explicit check raises. Explicit checks where
    /// the reservation is not to be had.
    guard_regions,
    /// Every access compared with the memory's size (for tests of that path).
    explicit_checks,
};

struct EngineConfig {
    /// Whether guest instructions cost fuel; fixed for the engine's life.
    bool consume_fuel = false;
    BackendChoice backend = BackendChoice::automatic;
    /// False: the compiler makes optimised code from a function's first call instead of quick
    /// code first (see CodeCounts), slower to start. Results and fuel are the same either way.
    bool quick_code = true;
    CodeCacheConfig code_cache = {};
    /// Most pages (64 KiB each) the linear memories of one of this engine's stores may hold
    /// together, on either back end: a memory.grow past it gives -1, as at a declared maximum,
    /// and an instantiation asking for more at once is a StoreLimitError. Default: all a 32-bit
    /// address reaches (65536 pages, 4 GiB); a compiled store with guard regions holds one page
    /// fewer at most.
    std::uint64_t max_memory_pages = 65536;
    /// False: the compiler refuses a module using SIMD (v128) as UnsupportedFeature, as a build
    /// without it would; the interpreter runs such a module either way.
    bool simd = true;
    BoundsChecks bounds_checks = BoundsChecks::guard_regions;
    /// With the back end chosen automatically and no fuel metered (see BackendChoice::automatic):
    /// how long the guest runs on the interpreter, in calls from the host, before a store has its
    /// module compiled. A run that ends sooner would spend more on the compiler than it repays.
    std::chrono::milliseconds compile_after{50};
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    bool consume_fuel() const noexcept;
    /// Whether memory bounds are left to guard regions (the compiler where the machine allows);
    /// false on the interpreter, which checks every access.
    bool guard_regions() const noexcept;
    /// The back end chosen when the engine was made: compiler or interpreter.
    BackendChoice backend() const noexcept;
    /// This engine's back end, its version and its fuel unit.
    std::string version() const;
    /// True for handles of the same engine.
    bool operator==(const Engine& other) const noexcept { return impl_ == other.impl_; }

private:
    friend class Module;
    friend class Store;
    friend class Linker;
    std::shared_ptr<const detail::EngineImpl> impl_;
};

/// What the compiling back end has made of a module's functions so far. It makes a function's
/// code when a call first reaches it (and starts the functions it calls directly beside it):
/// quick code first, made without optimisation, then optimised code once the function has run
/// for a while, each taken from the code cache where it is there. For tests and diagnostics; all
/// zero on the interpreter.
struct CodeCounts {
    std::size_t functions = 0;  // functions the module defines
    std::size_t compiled = 0;   // pieces of code compiled by this process (quick or optimised)
    std::size_t cached = 0;     // pieces of code taken from the code cache
    std::size_t optimised = 0;  // functions whose code now is optimised code
    /// Pieces of code asked for and not made yet: queued or being compiled in the background, or
    /// being read from the code cache. What a process leaves pending when it ends never reaches
    /// the code cache.
    std::size_t pending = 0;
};

/// A compiled, validated module. Copies share the one compilation: the compiling back end
/// validates the whole module at once and compiles each function when a call first needs it.
class Module {
public:
    /// Throws CompileError when the bytes are not a valid module.
    static Module compile(const Engine& engine, std::span<const std::uint8_t> bytes);
    /// Compiles WebAssembly text. Throws CompileError.
    static Module from_text(const Engine& engine, std::string_view wat);

    /// Imports in the order of the import section.
    const std::vector<ImportInfo>& imports() const;
    /// Exports in the order of the export section; available without instantiating.
    const std::vector<ExportInfo>& exports() const;
    bool has_export(std::string_view name) const;
    const Engine& engine() const;
    /// See CodeCounts. Any thread.
    CodeCounts code_counts() const;
    /// The indices (imports first, as in the module's function index space) of the defined
    /// functions that have native code so far, ascending; empty on the interpreter. Any thread.
    std::vector<std::uint32_t> functions_with_code() const;
    /// Why an engine that compiles (BackendChoice::automatic) runs this module on the interpreter
    /// alone, or none: its code is past what the compiler takes in bounded memory, or uses what
    /// the compiler does not compile. The compiler alone refuses such a module (UnsupportedFeature).
    std::optional<std::string> compiler_refusal() const;
    /// True for handles of the same compilation (not merely equal bytes).
    bool operator==(const Module& other) const noexcept { return impl_ == other.impl_; }

private:
    friend class Linker;
    explicit Module(std::shared_ptr<const detail::ModuleImpl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const detail::ModuleImpl> impl_;
};

// ---- store and the handles into it ----

/// The fuel a metering store starts with: 2^62 units, which no real run exhausts.
inline constexpr std::uint64_t FUEL_TANK = std::uint64_t{1} << 62;

/// Stops the guest code of one store from any thread: the guest call running there, or when none
/// is the next one, ends with Interrupted at its next check point (the compiler's function
/// entries and loop headers, each instruction of the interpreter, and on both every host call
/// the guest makes), and the request is used up by it. Copies are cheap; one outliving its store
/// does nothing. A default-made one stops nothing.
class Interrupter {
public:
    Interrupter() = default;
    void interrupt() const noexcept;

private:
    friend class Store;
    friend class Func;
    explicit Interrupter(std::shared_ptr<std::atomic<std::int64_t>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<std::int64_t>> flag_;
};

class Store {
public:
    explicit Store(const Engine& engine);
    ~Store();
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const Engine& engine() const;
    /// Whether guest instructions cost fuel here (the engine's setting).
    bool metered() const noexcept;
    /// Remaining fuel. Throws Error when the engine does not meter fuel.
    std::uint64_t fuel() const;
    /// Throws Error when the engine does not meter fuel.
    void set_fuel(std::uint64_t units);

    /// interrupter().interrupt(): stops this store's guest call. Any thread, while the store lives.
    void interrupt() noexcept;
    /// A handle that stops this store's guest calls from any thread (see Interrupter).
    [[nodiscard]] Interrupter interrupter() const;

private:
    friend class Linker;
    std::unique_ptr<detail::StoreImpl> impl_;
};

/// A function in a store: an export, a table entry or an import seen through them.
class Func {
public:
    const FuncType& type() const { return *type_; }
    /// Runs the function. Throws CallError (before anything runs) when the arguments do not
    /// match the type or a reference would cross; Trap, OutOfFuel or Interrupted when the guest
    /// traps; an exception a host function threw, unchanged. Numbers and vectors cross.
    std::vector<Value> call(std::span<const Value> args) const;
    std::vector<Value> call(std::initializer_list<Value> args) const {
        return call(std::span<const Value>(args.begin(), args.size()));
    }
    /// The interrupter of the store the function lives in.
    [[nodiscard]] Interrupter interrupter() const;

private:
    friend struct detail::StoreImpl;
    friend class Linker;
    Func(detail::StoreImpl* store, std::size_t ref, std::shared_ptr<const FuncType> type)
        : store_(store), ref_(ref), type_(std::move(type)) {}
    detail::StoreImpl* store_;
    std::size_t ref_;
    std::shared_ptr<const FuncType> type_;
};

/// A linear memory. Offsets and sizes are in bytes.
class Memory {
public:
    std::uint64_t size() const;
    /// Fills `out` from `offset`; throws MemoryError unless the whole range lies inside.
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read(std::uint64_t offset, std::uint64_t length) const;
    /// The bytes from `offset` up to `length` of them, fewer where the memory ends first.
    std::vector<std::uint8_t> read_clipped(std::uint64_t offset, std::uint64_t length) const;
    /// Throws MemoryError, writing nothing, unless the whole range lies inside.
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    /// The `length` bytes from `offset`, for a host that builds what it hands the guest in place
    /// rather than copying it in with write(): valid until the guest next runs or the memory
    /// grows. Throws MemoryError unless the whole range lies inside.
    [[nodiscard]] std::span<std::uint8_t> bytes(std::uint64_t offset, std::uint64_t length);

private:
    friend struct detail::StoreImpl;
    Memory(detail::StoreImpl* store, std::size_t ref) : store_(store), ref_(ref) {}
    detail::StoreImpl* store_;
    std::size_t ref_;
};

/// A table of function references.
class Table {
public:
    std::uint32_t size() const;
    /// The function at `index`, or no value for an empty slot. Throws LookupError past the end.
    std::optional<Func> get(std::uint32_t index) const;

private:
    friend struct detail::StoreImpl;
    Table(detail::StoreImpl* store, std::size_t ref) : store_(store), ref_(ref) {}
    detail::StoreImpl* store_;
    std::size_t ref_;
};

class Instance {
public:
    bool has_export(std::string_view name) const;
    /// Each lookup throws LookupError when the name is missing or names another kind.
    Func func(std::string_view name) const;
    Memory memory(std::string_view name) const;
    Table table(std::string_view name) const;

private:
    friend struct detail::StoreImpl;
    friend class Linker;
    Instance(detail::StoreImpl* store, std::size_t ref) : store_(store), ref_(ref) {}
    detail::StoreImpl* store_;
    std::size_t ref_;
};

/// What a host function sees of the guest that called it. Valid only during the call.
class Caller {
public:
    /// Whether the calling instance exports `name` (false when called from the host).
    bool has_export(std::string_view name) const;
    /// The calling instance's memory export. Throws LookupError when it has none.
    Memory memory(std::string_view name = "memory") const;

private:
    friend struct detail::StoreImpl;
    Caller(detail::StoreImpl* store, std::optional<std::size_t> instance) : store_(store), instance_(instance) {}
    detail::StoreImpl* store_;
    std::optional<std::size_t> instance_;  // none when the host called the function itself
};

/// A host function: reads `params`, writes one value of the declared type into each slot of
/// `results` (they start as zeros of the right types). Whatever it throws ends the guest call
/// and reaches the host code that made the call, unchanged.
using HostFunction = std::function<void(Caller& caller, std::span<const Value> params, std::span<Value> results)>;

// ---- linker ----

class Linker {
public:
    explicit Linker(const Engine& engine);
    ~Linker();
    Linker(Linker&&) noexcept;
    Linker& operator=(Linker&&) noexcept;
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    /// Defines a host function. Throws LinkError when module and name are already defined.
    void define(std::string module, std::string name, FuncType type, HostFunction function);
    /// Defines a function of an existing instance; only instances in that function's store can
    /// import it, and the linker must not instantiate anything once that store is gone. Throws
    /// LinkError when module and name are already defined.
    void define(std::string module, std::string name, const Func& function);

    /// Makes a new instance of `module` in `store`. Every import is checked first (LinkError),
    /// then the store's limits (StoreLimitError); a trap of instantiation proper, the start
    /// function's included, is an InstantiationTrap; a host function's exception passes
    /// unchanged. The start function runs metered.
    /// Safe to call from several threads at once, each with its own store.
    Instance instantiate(Store& store, const Module& module) const;

private:
    std::unique_ptr<detail::LinkerImpl> impl_;
};

}  // namespace wasm_rt
