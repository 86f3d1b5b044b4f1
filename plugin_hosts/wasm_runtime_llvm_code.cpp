// The compiling back end's modules and their code (contract: wasm_runtime_llvm.h), free of LLVM:
// wabt decodes and validates a module when it is loaded; each function's code is then taken from
// the code cache or compiled by the compiler library (wasm_runtime_llvm_compiler.h), and linked
// here (wasm_runtime_object_loader.h). Compiled as C++17 for wabt's headers.
//
// Code on first call: at load the whole module is validated, and its bodies checked in the bytes
// for what this back end does not compile, so a module is refused then or never; the code cache
// keeps that finding, so a later load of the same bytes only decodes them. Only the sections
// besides the code are decoded at load: the bodies, when a first function is compiled. Each
// defined function has
// two units, its quick code and its optimised code (each an object file with the function's invoke
// thunk), the optimised one only where its compile fits the compile queue's memory budget; all
// imports' host adapters form one more. A unit is made when a call first needs it: the
// runtime asks for a function whose code cell is still empty (wasm_runtime_llvm.h). A unit the
// code cache holds is read and linked on the asking thread, at once; any other is queued for the
// process's compile threads (wasm_runtime_compile_queue.h), never compiled on a guest's thread,
// whose stack may be nearly used up when a call first reaches a function, and the caller waits.
// So a process whose code all comes from the cache starts no compile thread and never loads the
// compiler library, nor LLVM with it.
//
// Besides what is called, two things start ahead of need, as jobs a waiting caller overtakes,
// when the cache does not hold them: the exported functions when the module is loaded, and the
// functions a function calls directly when its first code is compiled, so a call's whole reach is
// compiled in parallel rather than one call level after another. A module started on the
// interpreter while its code is made (make_tiered_engine) has every function's first unit started
// at once, ahead of need (make_all).
//
// A unit's object file is kept in the code cache under a key naming everything the code depends
// on: the module, the engine, the compiler's version, wabt, the processor (by its identification,
// which decides every feature the compiler finds on it), metering and bounds checking.
#include "foundation/runtime_paths.h"
#include "plugin_hosts/wasm_runtime_code_cache.h"
#include "plugin_hosts/wasm_runtime_compile_queue.h"
#include "plugin_hosts/wasm_runtime_llvm.h"
#include "plugin_hosts/wasm_runtime_llvm_compiler.h"
#include "plugin_hosts/wasm_runtime_llvm_reader.h"
#include "plugin_hosts/wasm_runtime_object_loader.h"

#include "wabt/binary-reader-ir.h"
#include "wabt/binary-reader.h"
#include "wabt/config.h"
#include "wabt/error.h"
#include "wabt/feature.h"
#include "wabt/ir.h"
#include "wabt/leb128.h"

#include <dlfcn.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wasm_rt::backend::llvm_jit {
namespace {

namespace w = wabt;

[[noreturn]] void internal_error(const std::string& what) {
    throw Failure{Fault::compile, TrapCode::other, "internal compiler error: " + what};
}

// ---- the machine and the compiler library ----

/// The processor as its identification describes it, as a line of the code cache's key: every
/// feature the compiler detects and uses is decided by these words. The leaves that number the
/// core a thread runs on are left out, so that every core of a machine gives the same line.
std::string machine_key() {
    std::string out;
#if defined(__x86_64__)
    out = "x86_64";
    const auto word = [&](unsigned value) {
        char text[10];
        std::snprintf(text, sizeof text, " %08x", value);
        out += text;
    };
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned max_leaf = __get_cpuid_max(0, nullptr);
    const auto leaf = [&](unsigned number, unsigned sub) {
        if (number > max_leaf) return false;
        __cpuid_count(number, sub, a, b, c, d);
        return true;
    };
    if (leaf(0, 0)) {
        word(a), word(b), word(c), word(d);
    }
    bool xsave = false;
    if (leaf(1, 0)) {
        word(a), word(b & 0xffffu), word(c), word(d);  // b's high half: this core's number
        xsave = (c & (1u << 27)) != 0;
    }
    if (leaf(7, 0)) {
        word(b), word(c), word(d);
        if (leaf(7, 1)) word(a);
    }
    if (leaf(0xd, 1)) word(a);
    if (leaf(0x14, 0)) word(b);
    if (leaf(0x19, 0)) word(b);
    const unsigned max_extended = __get_cpuid_max(0x80000000u, nullptr);
    for (unsigned number : {0x80000001u, 0x80000008u}) {
        if (number > max_extended) continue;
        __cpuid(number, a, b, c, d);
        word(b), word(c), word(d);
    }
    if (xsave) {
        unsigned low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        word(low), word(high);
    }
#endif
    return out;
}

/// The compiler library beside the program, else (a program of this build that lives elsewhere,
/// such as a build tool or a development run) where this build made it. Never a folder the
/// environment names.
std::filesystem::path compiler_library_path() {
    if (auto folder = tarkel::foundation::bundle_dir()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*folder / COMPILER_LIBRARY, error)) return *folder / COMPILER_LIBRARY;
    }
    return TARKEL_WASM_COMPILER_PATH;
}

/// The compiler library, loaded and started on first use (and kept for the process); throws
/// Failure{compile} when it cannot be. Any thread.
const CompilerEntry& compiler() {
    static std::once_flag once;
    static const CompilerEntry* entry = nullptr;
    static std::string refusal;
    std::call_once(once, [] {
        const std::filesystem::path path = compiler_library_path();
        // Bound at once: a symbol the program does not offer fails here, with dlopen's reason,
        // rather than in the middle of a compile.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            refusal = why ? why : path.string() + ": not loaded";
            return;
        }
        // At once, before the library is started: its clean-up is registered by now, and a
        // process that begins to exit while the start runs must stop this thread (and wait for
        // it) before that clean-up pulls LLVM's state from under the start.
        CompileQueue::stop_shared_at_exit();
        using EntryFn = const CompilerEntry* (*)();
        auto entry_fn = reinterpret_cast<EntryFn>(::dlsym(library, COMPILER_ENTRY));
        const CompilerEntry* found = entry_fn ? entry_fn() : nullptr;
        if (!found || std::string(found->version) != TARKEL_WASM_CODEGEN_VERSION) {
            refusal = path.string() + " is not this program's compiler";
            return;
        }
        refusal = found->start();
        if (refusal.empty()) entry = found;
    });
    if (!entry) throw Failure{Fault::compile, TrapCode::other, "the compiler cannot run: " + refusal};
    return *entry;
}

/// Starts loading the compiler library on a compile thread, for a module whose code is sure to
/// be compiled: the load then runs beside the module's validation instead of before its first
/// compile. Once per process; the caller holds `queue` until a module's code holds it.
void load_compiler_ahead(CompileQueue& queue) {
    static std::atomic<bool> asked{false};
    if (asked.exchange(true)) return;
    static const char owner = 0;
    queue.post(
        &owner, {false, std::numeric_limits<std::size_t>::max()},
        [] {
            try {
                compiler();
            } catch (const Failure&) {
                // The first compile reports why it cannot run.
            }
        },
        [](CompileQueue::Abandoned) {});
}

/// The runtime helpers by Helper, for the linker.
const void* const kHelperAddresses[helper_count] = {
    reinterpret_cast<const void*>(&tarkel_wasm_trap),        reinterpret_cast<const void*>(&tarkel_wasm_memory_grow),
    reinterpret_cast<const void*>(&tarkel_wasm_memory_fill), reinterpret_cast<const void*>(&tarkel_wasm_memory_copy),
    reinterpret_cast<const void*>(&tarkel_wasm_memory_init), reinterpret_cast<const void*>(&tarkel_wasm_data_drop),
    reinterpret_cast<const void*>(&tarkel_wasm_table_get),   reinterpret_cast<const void*>(&tarkel_wasm_table_set),
    reinterpret_cast<const void*>(&tarkel_wasm_table_size),  reinterpret_cast<const void*>(&tarkel_wasm_table_grow),
    reinterpret_cast<const void*>(&tarkel_wasm_table_fill),  reinterpret_cast<const void*>(&tarkel_wasm_table_copy),
    reinterpret_cast<const void*>(&tarkel_wasm_table_init),  reinterpret_cast<const void*>(&tarkel_wasm_elem_drop),
    reinterpret_cast<const void*>(&tarkel_wasm_host_call),   reinterpret_cast<const void*>(&tarkel_wasm_resolve),
    reinterpret_cast<const void*>(&tarkel_wasm_hot),
};

/// What a unit's code may need besides itself: a helper, or a symbol of the process (the C
/// library: code generation may call memcpy, and rounding functions on processors without
/// SSE4.1).
const void* resolve_symbol(const std::string& name) {
    for (unsigned h = 0; h < helper_count; ++h) {
        if (name == HELPER_NAMES[h]) return kHelperAddresses[h];
    }
    return ::dlsym(RTLD_DEFAULT, name.c_str());
}

// ---- the compiler's memory ----
// What compiling a unit holds at its peak grows with the function's operators, and far faster for
// its optimised code: for a large function of filter loops over a memory, as kit code is, about
// 1.4 KB an operator for its quick code and 9 KB for its optimised code (600 MB, and 50 s, for
// one function of 65,000 operators), beside a few megabytes of LLVM's own
// (bench/wasm_compile_memory.cpp; runs of one add took 750 and 500 bytes). A unit is reckoned at
// 1.5 KiB or 10 KiB an operator and 4 MiB, for the compile queue's memory budget.
constexpr std::size_t QUICK_COMPILE_BYTES_PER_OPERATOR = 1536;
constexpr std::size_t OPTIMISED_COMPILE_BYTES_PER_OPERATOR = 10240;
constexpr std::size_t COMPILE_BYTES_PER_UNIT = std::size_t{4} << 20;
// An operator takes at least a byte of its function's body, so the body limit keeps every
// function's quick code within the queue's budget and the compiler need not refuse one for its
// size; a function whose optimised code would not fit keeps its quick code (LazyCode).
static_assert(MAX_FUNCTION_BODY_BYTES <=
              (COMPILE_MEMORY_BUDGET - COMPILE_BYTES_PER_UNIT) / QUICK_COMPILE_BYTES_PER_OPERATOR);
/// The most operators a module's functions may hold together for the compiler to take it: what a
/// module's compiled code keeps while it is loaded grows with them (wabt's form of every body and
/// the code made, some 130 bytes an operator, 260 MB here).
constexpr std::size_t MAX_COMPILED_MODULE_OPERATORS = 2'000'000;

/// What compiling a unit of `operators` holds at most: its quick code, or its optimised code.
std::size_t compile_memory(std::size_t operators, bool quick) {
    return COMPILE_BYTES_PER_UNIT +
           (quick ? QUICK_COMPILE_BYTES_PER_OPERATOR : OPTIMISED_COMPILE_BYTES_PER_OPERATOR) * operators;
}

/// Why the compiler does not take a module whose functions hold `costs` operators (by function
/// index), or nothing when it does.
std::optional<std::string> compiler_refusal(const std::vector<std::size_t>& costs) {
    std::size_t total = 0;
    for (std::size_t cost : costs) total += cost;
    if (total > MAX_COMPILED_MODULE_OPERATORS) {
        return "its functions hold " + std::to_string(total) + " operators, more than the " +
               std::to_string(MAX_COMPILED_MODULE_OPERATORS) + " the compiler takes in a module";
    }
    return std::nullopt;
}

// ---- code on first call ----

/// The class of the compile jobs this thread posts: awaited while a caller waits for code (and
/// in a job made for one), ahead of need otherwise.
thread_local bool t_awaited = false;

/// A unit of a module's code: a defined function's quick code or optimised code, or the host
/// adapters of all imports.
struct UnitId {
    std::uint32_t function = ADAPTERS_UNIT;
    bool quick = false;
};

/// The module in wabt's form; Failure{compile} for bytes it cannot read.
std::unique_ptr<w::Module> read_module(const std::uint8_t* bytes, std::size_t size) {
    const wabt::Features features;
    wabt::Errors errors;
    auto module = std::make_unique<w::Module>();
    // A custom section that runs past its end is a malformed module, as for the interpreter.
    wabt::ReadBinaryOptions options(features, nullptr, false, true, true);
    if (wabt::Failed(wabt::ReadBinaryIr("", bytes, size, options, &errors, module.get()))) {
        throw Failure{Fault::compile, TrapCode::other, describe(errors)};
    }
    return module;
}

/// The bytes of a module found valid before with every function body made empty (no locals, then
/// its end), for a read of all but the code; the bytes as they are where the sections do not
/// walk as expected.
std::vector<std::uint8_t> without_bodies(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint8_t CODE_SECTION = 10;
    constexpr std::uint8_t EMPTY_BODY[] = {2, 0, 0x0b};  // its size, no locals, end
    constexpr std::size_t PREAMBLE = 8;                  // magic and version
    const auto unchanged = [bytes, size] { return std::vector<std::uint8_t>(bytes, bytes + size); };
    if (size < PREAMBLE) return unchanged();
    std::vector<std::uint8_t> out(bytes, bytes + PREAMBLE);
    const auto put_u32 = [&out](std::uint32_t value) {
        std::uint8_t leb[5];
        const auto length = w::WriteU32Leb128Raw(leb, leb + sizeof leb, value);
        out.insert(out.end(), leb, leb + length);
    };
    for (std::size_t at = PREAMBLE; at < size;) {
        const std::size_t start = at;
        const std::uint8_t id = bytes[at++];
        std::uint32_t length = 0;
        const std::size_t read = w::ReadU32Leb128(bytes + at, bytes + size, &length);
        if (read == 0 || length > size - at - read) return unchanged();
        at += read;
        const std::size_t end = at + length;
        if (id != CODE_SECTION) {
            out.insert(out.end(), bytes + start, bytes + end);
        } else {
            std::uint32_t count = 0;
            if (w::ReadU32Leb128(bytes + at, bytes + end, &count) == 0 || count > length) return unchanged();
            std::uint8_t leb[5];
            const auto count_length = w::WriteU32Leb128Raw(leb, leb + sizeof leb, count);
            out.push_back(CODE_SECTION);
            put_u32(static_cast<std::uint32_t>(count_length + sizeof EMPTY_BODY * std::size_t{count}));
            put_u32(count);
            for (std::uint32_t i = 0; i < count; ++i) out.insert(out.end(), EMPTY_BODY, EMPTY_BODY + sizeof EMPTY_BODY);
        }
        at = end;
    }
    return out;
}

/// The code of one module, made unit by unit as calls need it (see the file's opening notes and
/// wasm_runtime_llvm.h). Owns the decoded module, which the compiler reads whenever a unit is
/// compiled.
class LazyCode final : public CodeProvider {
public:
    /// `meta` is the module the code belongs to; it holds this object and so outlives it.
    /// `costs`: the operator count of each defined function, by function index.
    /// `bytes`: the module's.
    LazyCode(std::vector<std::uint8_t> bytes, const CompiledModule& meta, const CodeOptions& options,
             std::shared_ptr<CodeCache> cache, std::string key_prefix, std::vector<std::size_t> costs);
    ~LazyCode() override;
    LazyCode(const LazyCode&) = delete;
    LazyCode& operator=(const LazyCode&) = delete;

    const void* const* cells() const noexcept override { return cells_.get(); }
    FunctionCode get(std::uint32_t index) const override;
    void hot(std::uint32_t index) const noexcept override;
    CodeCounts counts() const override;
    std::vector<std::uint32_t> made() const override;
    bool all_kept() const override;
    void make_all() const override;
    bool all_made() const override;
    std::optional<std::string> failure() const override;
    std::optional<std::string> untold_failure() const override;

private:
    enum Tier : std::uint8_t { none, quick_code, optimised_code };
    /// Where a unit is: nobody has asked for it; queued for (or running on) a compile thread;
    /// being taken from the code cache by an asking thread; linked; failed for good.
    enum class State : std::uint8_t { idle, queued, reading, linked, failed };

    bool is_import(std::uint32_t index) const { return index < meta_.imported_funcs; }
    /// Whether the optimised code of function `index` fits the compile queue's memory budget:
    /// one that does not keeps its quick code, however long it runs.
    bool optimised_fits(std::uint32_t index) const;
    /// The unit a function's code is first taken from: its optimised code when the code cache
    /// holds it, or when the engine makes no quick code and it fits, else its quick code.
    UnitId first_unit(std::uint32_t index) const;
    std::string key(UnitId unit) const;
    std::size_t slot(UnitId unit) const {
        return unit.function == ADAPTERS_UNIT ? 2 * meta_.func_types.size() : 2 * unit.function + unit.quick;
    }
    /// Puts the code of function `index` from `linked` (its unit's object) in its cell, unless
    /// better code is there.
    void install(std::uint32_t index, UnitId unit, const LinkedObject& linked) const;
    /// Makes `unit` unless it is made: from the code cache on this thread, else on a compile
    /// thread while this one waits. Throws the unit's failure.
    const LinkedObject& make(UnitId unit) const;
    /// Starts making `units` of `functions` (one each) on the compile threads, each installed as
    /// it is done; waits for none of them. Without `always`, units the code cache holds are left
    /// for the first call, which takes them from there at once.
    void start(const std::vector<std::uint32_t>& functions, const std::vector<UnitId>& units, bool always) const;
    /// Queues the making of `unit`, whose state the caller has just made `queued`.
    void post(UnitId unit, bool awaited) const;
    /// On a compile thread: makes `unit`, from the code cache or compiled now.
    void run(UnitId unit) const;
    /// Takes `unit` from the code cache and links it; false when the cache holds none that links
    /// (which it then drops).
    bool link_cached(UnitId unit) const;
    /// Links `object` as `unit`'s code; false when the linker refuses it.
    bool link(UnitId unit, const std::string& object, bool from_cache) const;
    void settle(UnitId unit, State state) const;
    void keep_failure(Failure failure) const;
    /// The module with its function bodies, which only compiling needs: read from `bytes_` on
    /// first need.
    const w::Module& bodies() const;

    mutable std::unique_ptr<w::Module> module_;
    mutable std::vector<std::uint8_t> bytes_;  // until bodies() has read them
    mutable std::once_flag bodies_read_;
    const CompiledModule& meta_;
    CodeOptions options_;
    std::shared_ptr<CodeCache> cache_;
    std::string key_prefix_;
    std::vector<std::size_t> costs_;
    std::shared_ptr<CompileQueue> queue_;
    // By function index. Generated code reads the cells; C++ reads and writes the cells and the
    // thunks with atomic operations; both are written under install_mutex_, the thunk first.
    std::unique_ptr<const void*[]> cells_;
    std::unique_ptr<InvokeFn[]> invokes_;
    mutable std::mutex install_mutex_;
    std::unique_ptr<std::atomic<Tier>[]> tiers_;  // what the cell holds
    std::unique_ptr<std::atomic<bool>[]> made_;   // code of some kind linked
    std::unique_ptr<std::atomic<bool>[]> hot_;    // optimised code asked for
    mutable std::atomic<std::size_t> compiled_{0};
    mutable std::atomic<std::size_t> cached_{0};
    mutable std::mutex failure_mutex_;
    mutable std::optional<Failure> failure_;  // guarded by failure_mutex_: the first unit that failed
    mutable bool failure_told_ = false;       // guarded by failure_mutex_: untold_failure() gave it
    mutable std::mutex units_mutex_;          // guards the two arrays below
    mutable std::condition_variable units_changed_;
    // By slot(): each unit's state, and its linked object once linked (kept until this goes).
    std::unique_ptr<State[]> states_;
    std::unique_ptr<std::unique_ptr<LinkedObject>[]> linked_;
};

LazyCode::LazyCode(std::vector<std::uint8_t> bytes, const CompiledModule& meta, const CodeOptions& options,
                   std::shared_ptr<CodeCache> cache, std::string key_prefix, std::vector<std::size_t> costs)
    : bytes_(std::move(bytes)),
      meta_(meta),
      options_(options),
      cache_(std::move(cache)),
      key_prefix_(std::move(key_prefix)),
      costs_(std::move(costs)),
      queue_(CompileQueue::shared()) {
    const auto count = static_cast<std::uint32_t>(meta.func_types.size());
    cells_ = std::make_unique<const void*[]>(count);
    invokes_ = std::make_unique<InvokeFn[]>(count);
    tiers_ = std::make_unique<std::atomic<Tier>[]>(count);
    made_ = std::make_unique<std::atomic<bool>[]>(count);
    hot_ = std::make_unique<std::atomic<bool>[]>(count);
    states_ = std::make_unique<State[]>(2 * std::size_t{count} + 1);
    linked_ = std::make_unique<std::unique_ptr<LinkedObject>[]>(2 * std::size_t{count} + 1);

    // What a host calls first is exported (or the start function): that code starts now, on the
    // compile threads, while the caller still instantiates. Any other function waits for a call.
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < meta.exports.size(); ++i) {
        if (meta.exports[i].kind == Kind::func) entries.push_back(meta.export_entries[i].index);
    }
    if (meta.start) entries.push_back(*meta.start);
    std::vector<UnitId> units;
    for (std::uint32_t f : entries) units.push_back(first_unit(f));
    if (options.compile_ahead) start(entries, units, false);
}

LazyCode::~LazyCode() {
    // Nothing may be left queued or running that uses the code.
    queue_->retire(this);
}

bool LazyCode::optimised_fits(std::uint32_t index) const {
    return compile_memory(costs_[index], false) <= queue_->memory_budget();
}

UnitId LazyCode::first_unit(std::uint32_t index) const {
    if (is_import(index)) return UnitId{};
    const bool optimised_kept = cache_ && cache_->holds(key({index, false}));
    return {index, !optimised_kept && (options_.quick_code || !optimised_fits(index))};
}

std::string LazyCode::key(UnitId unit) const {
    if (unit.function == ADAPTERS_UNIT) return key_prefix_ + "unit adapters\n";
    return key_prefix_ + "unit " + code_symbol(unit.function, unit.quick) + "\n";
}

void LazyCode::install(std::uint32_t index, UnitId unit, const LinkedObject& linked) const {
    const Tier tier = unit.quick ? quick_code : optimised_code;
    const void* code = linked.symbol(code_symbol(index, unit.quick));
    if (!code) return;
    std::lock_guard lock(install_mutex_);
    if (tiers_[index].load() >= tier) return;
    if (!is_import(index)) {
        const auto thunk =
            reinterpret_cast<InvokeFn>(const_cast<void*>(linked.symbol(invoke_symbol(index, unit.quick))));
        __atomic_store_n(&invokes_[index], thunk, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&cells_[index], code, __ATOMIC_RELEASE);
    tiers_[index].store(tier);
}

FunctionCode LazyCode::get(std::uint32_t index) const {
    auto current = [&] {
        return FunctionCode{__atomic_load_n(&cells_[index], __ATOMIC_ACQUIRE),
                            __atomic_load_n(&invokes_[index], __ATOMIC_ACQUIRE)};
    };
    if (FunctionCode code = current(); code.code) return code;
    const UnitId unit = first_unit(index);
    install(index, unit, make(unit));
    FunctionCode code = current();
    if (!code.code) internal_error("the code of function " + std::to_string(index) + " is missing from its unit");
    return code;
}

const LinkedObject& LazyCode::make(UnitId unit) const {
    const std::size_t at = slot(unit);
    std::unique_lock lock(units_mutex_);
    if (states_[at] == State::idle) {
        states_[at] = State::reading;
        lock.unlock();
        if (!link_cached(unit)) {
            lock.lock();
            states_[at] = State::queued;
            lock.unlock();
            const bool outer = std::exchange(t_awaited, true);
            post(unit, true);
            t_awaited = outer;
        }
        lock.lock();
    }
    units_changed_.wait(lock, [&] { return states_[at] == State::linked || states_[at] == State::failed; });
    if (states_[at] == State::linked) return *linked_[at];
    lock.unlock();
    std::lock_guard failure_lock(failure_mutex_);
    if (failure_) throw *failure_;
    internal_error("the code of a function could not be made");
}

void LazyCode::hot(std::uint32_t index) const noexcept {
    if (is_import(index) || hot_[index].exchange(true) || !optimised_fits(index)) return;
    // Made ahead of need: the caller goes on in the quick code meanwhile.
    const bool outer = std::exchange(t_awaited, false);
    start({index}, {UnitId{index, false}}, true);
    t_awaited = outer;
}

void LazyCode::start(const std::vector<std::uint32_t>& functions, const std::vector<UnitId>& units, bool always) const {
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const UnitId unit = units[i];
        if (!always && cache_ && cache_->holds(key(unit))) continue;
        {
            std::lock_guard lock(units_mutex_);
            State& state = states_[slot(unit)];
            if (state != State::idle) continue;
            state = State::queued;
        }
        post(unit, t_awaited);
    }
}

void LazyCode::post(UnitId unit, bool awaited) const {
    std::size_t cost = meta_.imported_funcs;
    std::size_t memory = compile_memory(meta_.imported_funcs, true);
    if (unit.function != ADAPTERS_UNIT) {
        cost = unit.quick ? costs_[unit.function] / 8 : costs_[unit.function];
        memory = compile_memory(costs_[unit.function], unit.quick);
    }
    queue_->post(
        this, {awaited, cost, memory},
        [this, unit, awaited] {
            // What this job starts in turn is as urgent as the job.
            t_awaited = awaited;
            run(unit);
            t_awaited = false;
        },
        [this, unit](CompileQueue::Abandoned why) {
            if (why == CompileQueue::Abandoned::over_budget) {
                const std::string what = unit.function == ADAPTERS_UNIT
                                             ? "the adapters of " + std::to_string(meta_.imported_funcs) + " imports"
                                             : "function " + std::to_string(unit.function) + " of " +
                                                   std::to_string(costs_[unit.function]) + " operators";
                keep_failure(Failure{Fault::compile, TrapCode::other,
                                     what + " would take the compiler more than its memory budget"});
            }
            settle(unit, State::failed);
        });
}

void LazyCode::run(UnitId unit) const {
    // Nothing may escape onto the compile thread.
    try {
        // The functions a function's first code calls directly are soon needed as well: they
        // start now, beside it, rather than one call level after another.
        if (unit.function != ADAPTERS_UNIT && tiers_[unit.function].load() == none) {
            std::vector<std::uint32_t> callees = direct_callees(bodies(), unit.function);
            std::vector<UnitId> units;
            for (std::uint32_t f : callees) units.push_back(first_unit(f));
            start(callees, units, false);
        }
        if (link_cached(unit)) return;
        std::string object;
        Failure failure{Fault::compile, TrapCode::other, ""};
        if (!compiler().compile(bodies(), meta_, options_, unit.function, unit.quick, queue_->stopping(), object,
                                failure)) {
            // The queue is stopping, the process ending: the unit is given up as a queued one
            // is, and nothing is wrong with the module.
            if (queue_->stopping()) {
                settle(unit, State::failed);
                return;
            }
            throw failure;
        }
        if (cache_) cache_->store(key(unit), object);
        if (!link(unit, object, false)) internal_error("the compiled code could not be linked");
        return;
    } catch (const Failure& failure) {
        keep_failure(failure);
    } catch (const std::exception& error) {
        keep_failure(Failure{Fault::compile, TrapCode::other, std::string("internal compiler error: ") + error.what()});
    }
    settle(unit, State::failed);
}

const w::Module& LazyCode::bodies() const {
    std::call_once(bodies_read_, [this] {
        module_ = read_module(bytes_.data(), bytes_.size());
        bytes_ = {};
    });
    return *module_;
}

bool LazyCode::link_cached(UnitId unit) const {
    if (!cache_) return false;
    std::optional<std::string> kept = cache_->load(key(unit));
    return kept && link(unit, *kept, true);
}

bool LazyCode::link(UnitId unit, const std::string& object, bool from_cache) const {
    std::unique_ptr<LinkedObject> linked = LinkedObject::link(object, resolve_symbol);
    // A function's unit defines its code and its invoke thunk, the adapters' every import's code.
    bool whole = linked != nullptr;
    if (whole && unit.function != ADAPTERS_UNIT) {
        whole = linked->symbol(code_symbol(unit.function, unit.quick)) &&
                linked->symbol(invoke_symbol(unit.function, unit.quick));
    }
    for (std::uint32_t i = 0; whole && unit.function == ADAPTERS_UNIT && i < meta_.imported_funcs; ++i) {
        whole = linked->symbol(code_symbol(i, false)) != nullptr;
    }
    if (!whole) {
        // Whole and under its key, yet no code this linker takes (an object of another make,
        // say): whatever the cache keeps of it goes, so that it is compiled again and replaced.
        if (from_cache) cache_->drop(key(unit));
        return false;
    }
    if (unit.function != ADAPTERS_UNIT) {
        made_[unit.function].store(true);
        ++(from_cache ? cached_ : compiled_);
        install(unit.function, unit, *linked);
    }
    {
        std::lock_guard lock(units_mutex_);
        linked_[slot(unit)] = std::move(linked);
    }
    settle(unit, State::linked);
    return true;
}

void LazyCode::settle(UnitId unit, State state) const {
    {
        std::lock_guard lock(units_mutex_);
        states_[slot(unit)] = state;
    }
    units_changed_.notify_all();
}

CodeCounts LazyCode::counts() const {
    std::size_t optimised = 0;
    for (std::uint32_t i = meta_.imported_funcs; i < meta_.func_types.size(); ++i) {
        if (tiers_[i].load() == optimised_code) ++optimised;
    }
    std::size_t pending = 0;
    {
        std::lock_guard lock(units_mutex_);
        for (std::size_t at = 0; at < 2 * meta_.func_types.size() + 1; ++at)
            if (states_[at] == State::queued || states_[at] == State::reading) ++pending;
    }
    return {meta_.func_types.size() - meta_.imported_funcs, compiled_.load(), cached_.load(), optimised, pending};
}

std::vector<std::uint32_t> LazyCode::made() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = meta_.imported_funcs; i < meta_.func_types.size(); ++i) {
        if (made_[i].load()) out.push_back(i);
    }
    return out;
}

bool LazyCode::all_kept() const {
    if (!cache_) return false;
    if (meta_.imported_funcs > 0 && !cache_->holds(key(UnitId{}))) return false;
    for (std::uint32_t i = meta_.imported_funcs; i < meta_.func_types.size(); ++i) {
        if (!cache_->holds(key(first_unit(i)))) return false;
    }
    return true;
}

void LazyCode::make_all() const {
    std::vector<std::uint32_t> functions;
    std::vector<UnitId> units;
    if (meta_.imported_funcs > 0) {
        functions.push_back(ADAPTERS_UNIT);
        units.push_back(UnitId{});
    }
    for (std::uint32_t i = meta_.imported_funcs; i < meta_.func_types.size(); ++i) {
        functions.push_back(i);
        units.push_back(first_unit(i));
    }
    // Ahead of need: a caller waiting for code overtakes these.
    const bool outer = std::exchange(t_awaited, false);
    start(functions, units, true);
    t_awaited = outer;
}

bool LazyCode::all_made() const {
    for (std::uint32_t i = meta_.imported_funcs; i < meta_.func_types.size(); ++i) {
        if (!made_[i].load()) return false;
    }
    if (meta_.imported_funcs == 0) return true;
    std::lock_guard lock(units_mutex_);
    return states_[slot(UnitId{})] == State::linked;
}

std::optional<std::string> LazyCode::failure() const {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) return std::nullopt;
    return failure_->message;
}

std::optional<std::string> LazyCode::untold_failure() const {
    std::lock_guard lock(failure_mutex_);
    if (!failure_ || failure_told_) return std::nullopt;
    failure_told_ = true;
    return failure_->message;
}

void LazyCode::keep_failure(Failure failure) const {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = std::move(failure);
}

// ---- what a module's load found ----
// Beside the units, the code cache keeps what loading a module found: that it is valid and
// compiles, with each defined function's operator count, in the order of the functions, as
// 8-byte little-endian numbers. It is trusted as the units are, by the cache's checks and its key.

/// The findings' key: the checks themselves, and SIMD, which decides what compiles but not what
/// code is made, are named by this key only.
std::string findings_key(const std::string& key_prefix, bool simd) {
    return key_prefix + "checked by " TARKEL_WASM_CHECKS_VERSION " valid, compilable with" + (simd ? "" : "out") +
           " simd\n";
}

std::string costs_text(const std::vector<std::size_t>& costs, const w::Module& module) {
    std::string out;
    for (std::size_t i = module.num_func_imports; i < costs.size(); ++i) {
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((std::uint64_t{costs[i]} >> (8 * b)) & 0xff));
    }
    return out;
}

/// The operator counts of `findings`, by function index; none when they do not fit `module`.
std::optional<std::vector<std::size_t>> kept_costs(const std::string& findings, const w::Module& module) {
    const std::size_t defined = module.funcs.size() - module.num_func_imports;
    if (findings.size() != 8 * defined) return std::nullopt;
    std::vector<std::size_t> costs(module.funcs.size(), 0);
    for (std::size_t i = 0; i < defined; ++i) {
        std::uint64_t cost = 0;
        for (int b = 7; b >= 0; --b) cost = (cost << 8) | static_cast<unsigned char>(findings[8 * i + b]);
        costs[module.num_func_imports + i] = static_cast<std::size_t>(cost);
    }
    return costs;
}

}  // namespace

bool jit_available() {
#if defined(__x86_64__)
    std::error_code error;
    return std::filesystem::is_regular_file(compiler_library_path(), error);
#else
    return false;  // the linker knows x86-64 objects only
#endif
}

std::uint32_t signature_id(const Signature& signature) {
    static std::mutex mutex;
    // Guarded by `mutex`: every signature seen so far, keyed by its params, a separator, results.
    static std::map<std::string, std::uint32_t> ids;
    std::string key;
    for (auto t : signature.params) key.push_back(static_cast<char>('a' + static_cast<int>(t)));
    key.push_back(':');
    for (auto t : signature.results) key.push_back(static_cast<char>('a' + static_cast<int>(t)));
    std::lock_guard<std::mutex> lock(mutex);
    // Numbers start at 1 so that a zeroed FuncRef never matches a type.
    return ids.emplace(key, static_cast<std::uint32_t>(ids.size() + 1)).first->second;
}

std::shared_ptr<const CompiledModule> compile_module(const std::uint8_t* bytes, std::size_t size,
                                                     const CodeOptions& code_options,
                                                     std::shared_ptr<CodeCache> cache) {
    if (!jit_available()) throw Failure{Fault::usage, TrapCode::other, "this machine has no usable JIT"};

    std::string key_prefix;
    std::optional<std::string> findings;
    if (cache) {
        key_prefix = "tarkel wasm code\nmodule " + content_digest(bytes, size) + "\nengine " + version_text() +
                     "\ncompiler " TARKEL_WASM_CODEGEN_VERSION "\nreader wabt " WABT_VERSION_STRING "\nmachine " +
                     machine_key() + "\nfuel " + (code_options.metered ? "metered" : "free") + "\nbounds " +
                     (code_options.guard_regions ? "guard regions" : "checked") + "\n";
        findings = cache->load(findings_key(key_prefix, code_options.simd));
    }
    // A module an earlier process found valid and compilable is decoded without being validated
    // again: on a warm start that was most of the time to load it. Any other module's code gets
    // compiled, so the compiler loads meanwhile. Its bodies are checked for what lowering refuses
    // on the validation's own walk over them.
    std::shared_ptr<CompileQueue> queue;
    std::optional<BodyCheck> check;
    if (!findings) {
        queue = CompileQueue::shared();
        if (code_options.compile_ahead) load_compiler_ahead(*queue);
        validate_binary(bytes, size, check.emplace(code_options.simd));
    }

    // The module is read without its function bodies, which only compiling needs: a warm start
    // compiles nothing, and a cold one may end before anything is compiled. Building wabt's form
    // of every body was most of what a warm start spent, and a cold one paid it again at exit.
    const std::vector<std::uint8_t> shape = without_bodies(bytes, size);
    std::unique_ptr<wabt::Module> module = read_module(shape.data(), shape.size());
    std::optional<std::vector<std::size_t>> costs;
    if (findings) costs = kept_costs(*findings, *module);
    // Findings that do not fit the module (an entry put there by hand, say) count for nothing: it
    // is checked afresh, and they are replaced.
    if (findings && !costs) validate_binary(bytes, size, check.emplace(code_options.simd));

    auto out = std::make_shared<CompiledModule>();
    try {
        describe_module(*module, *out, code_options.simd);
        if (!costs) {
            costs = std::move(*check).costs(module->funcs.size());
            if (cache) cache->store(findings_key(key_prefix, code_options.simd), costs_text(*costs, *module));
        }
    } catch (const Invalid& invalid) {
        throw Failure{Fault::compile, TrapCode::other, invalid.message};
    } catch (const Unsupported& unsupported) {
        throw Failure{Fault::unsupported, TrapCode::other, unsupported.message};
    }
    if (std::optional<std::string> refusal = compiler_refusal(*costs))
        throw Failure{Fault::unsupported, TrapCode::other, std::move(*refusal)};
    // wabt's form of the module holds a record of some 470 bytes for every function: what it was
    // read for is in `out` now, and it goes before the code is made (or the interpreter reads the
    // module), the bodies read on first need.
    module.reset();
    out->code = std::make_shared<LazyCode>(std::vector<std::uint8_t>(bytes, bytes + size), *out, code_options,
                                           std::move(cache), std::move(key_prefix), std::move(*costs));
    return out;
}

std::string version_text() {
    return std::string("llvm-jit ") + TARKEL_LLVM_VERSION + " (fuel: one unit per WebAssembly operator)";
}

}  // namespace wasm_rt::backend::llvm_jit
