#pragma once
// The seam between the engine-neutral layer (wasm_runtime.h, C++20) and its engine back ends.
// A back end is compiled on its own, possibly as C++17 because its engine's headers demand it,
// so this header uses only C++17 and never a project header. Nothing outside plugin_hosts/
// includes it.
//
// A back end reports its own failures by throwing `Failure`; the neutral layer turns each into
// its typed error. An exception thrown by a host function is stored by the back end while the
// guest unwinds and rethrown unchanged from the call that entered the guest. Argument counts and
// kinds, import resolution and memory bounds are checked by the neutral layer before a back end
// sees them, so a back end may rely on them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wasm_rt::backend {

// Same order as ValType, ExternKind and TrapKind in wasm_runtime.h (checked there).
enum class Type : std::uint8_t { i32, i64, f32, f64, v128, funcref, externref };
enum class Kind : std::uint8_t { func, table, memory, global, tag };
enum class TrapCode : std::uint8_t {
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

// `unsupported`: a valid module using what the back end does not compile; `limit`: an instance
// its store's budget refuses (StoreBudget).
enum class Fault : std::uint8_t { compile, unsupported, instantiation_trap, limit, trap, usage };

/// What a back end throws for its own failures. `trap` is meaningful for the two trap faults.
struct Failure {
    Fault fault;
    TrapCode trap;
    std::string message;
};

/// What validate_binary() admits of a module, checked as its sections are first walked, before a
/// reader sizes anything from the counts they declare: the limits a widely used engine's validator
/// sets (where they equal the JavaScript embedding's, the same figures). Counts of functions,
/// tables, memories and globals take the imported ones in; a table's limit is on its initial size.
inline constexpr std::uint32_t MAX_TYPES = 1'000'000;
inline constexpr std::uint32_t MAX_FUNCTIONS = 1'000'000;
inline constexpr std::uint32_t MAX_IMPORTS = 100'000;
inline constexpr std::uint32_t MAX_EXPORTS = 100'000;
inline constexpr std::uint32_t MAX_GLOBALS = 1'000'000;
inline constexpr std::uint32_t MAX_TABLES = 100;
inline constexpr std::uint32_t MAX_MEMORIES = 100;
inline constexpr std::uint32_t MAX_DATA_SEGMENTS = 100'000;
inline constexpr std::uint32_t MAX_ELEMENT_SEGMENTS = 100'000;
inline constexpr std::uint32_t MAX_FUNCTION_PARAMS = 1'000;
inline constexpr std::uint32_t MAX_FUNCTION_RESULTS = 1'000;
inline constexpr std::uint32_t MAX_FUNCTION_LOCALS = 50'000;  // the parameters included
inline constexpr std::uint32_t MAX_FUNCTION_BODY_BYTES = 128 << 10;
inline constexpr std::uint64_t MAX_TABLE_INITIAL_ELEMENTS = 10'000'000;

/// The most pages a memory of any engine holds: 4 GiB, all a 32-bit address reaches.
inline constexpr std::uint64_t MAX_MEMORY_PAGES = 65536;
/// The interpreter's call depth, which keeps no native frame per guest call: as deep as compiled
/// code goes on a thread's 8 MiB stack with small frames, so a kit recursing as deep as the
/// compiler runs it runs on either. Its operand and local slots are held to 64 MiB, the most of a
/// thread's stack compiled code is ever given (guest_stack_limit()); past either a call ends with
/// TrapCode::call_stack_exhausted.
inline constexpr std::uint32_t INTERPRETER_CALL_DEPTH = 1u << 17;
inline constexpr std::size_t INTERPRETER_VALUE_BYTES = std::size_t{64} << 20;

/// What the objects of one store may take together, as a widely used engine's store limits have
/// it, so that a guest gets the same room on either back end: its instances, memories, tables and
/// globals by number, the pages of its memories within the engine's memory limit and the elements
/// of its tables within STORE_TABLE_ELEMENTS (128 MiB of references), each in sum. Bounded one by
/// one, 33 tables of 2^24 elements in a module of 691 bytes took 4.4 GB. Held by StoreBudget.
inline constexpr std::uint64_t STORE_INSTANCES = 10'000;
inline constexpr std::uint64_t STORE_MEMORIES = 10'000;
inline constexpr std::uint64_t STORE_TABLES = 10'000;
inline constexpr std::uint64_t STORE_GLOBALS = MAX_GLOBALS;
inline constexpr std::uint64_t STORE_TABLE_ELEMENTS = std::uint64_t{1} << 24;

/// What an instance takes of its store at its start: its memories' and tables' initial sizes.
struct StoreDemand {
    std::uint64_t memory_pages = 0;
    std::uint64_t table_elements = 0;
    std::uint64_t memories = 0;
    std::uint64_t tables = 0;
    std::uint64_t globals = 0;
};

/// A count in a limit's message: in millions ("553 M") from ten million on, else whole.
inline std::string count_text(std::uint64_t count) {
    return count >= 10'000'000 ? std::to_string(count / 1'000'000) + " M" : std::to_string(count);
}

/// One store's budget (STORE_INSTANCES ...): what its instances hold now. A back end admits each
/// instance before it makes any of its objects, and asks before each memory.grow and table.grow,
/// which past the budget give -1 as at a declared maximum. Used by one thread at a time, as its
/// store is.
class StoreBudget {
public:
    /// `memory_pages`: the pages the store's memories may hold together.
    explicit StoreBudget(std::uint64_t memory_pages) : memory_pages_limit_(memory_pages) {}

    /// Takes what a new instance asks for. Throws Failure{limit} ("asks for 553 M table elements,
    /// more than the limit of 16 M"), taking nothing, when it passes a limit.
    void admit(const StoreDemand& demand) {
        hold(instances_ + 1, STORE_INSTANCES, " instances");
        hold(memories_ + demand.memories, STORE_MEMORIES, " memories");
        hold(tables_ + demand.tables, STORE_TABLES, " tables");
        hold(globals_ + demand.globals, STORE_GLOBALS, " globals");
        hold(memory_pages_ + demand.memory_pages, memory_pages_limit_, " pages of memory");
        hold(table_elements_ + demand.table_elements, STORE_TABLE_ELEMENTS, " table elements");
        instances_ += 1;
        memories_ += demand.memories;
        tables_ += demand.tables;
        globals_ += demand.globals;
        memory_pages_ += demand.memory_pages;
        table_elements_ += demand.table_elements;
    }

    /// Takes `pages` more for a memory; false, taking nothing, past the budget.
    [[nodiscard]] bool grow_memory(std::uint64_t pages) { return take(memory_pages_, pages, memory_pages_limit_); }
    /// Takes `elements` more for a table; false, taking nothing, past the budget.
    [[nodiscard]] bool grow_table(std::uint64_t elements) {
        return take(table_elements_, elements, STORE_TABLE_ELEMENTS);
    }
    /// Give back what grow_memory() and grow_table() took for an object that could not grow after
    /// all (the system refused the memory).
    void shrink_memory(std::uint64_t pages) { memory_pages_ -= pages; }
    void shrink_table(std::uint64_t elements) { table_elements_ -= elements; }

    /// What the memories and the tables may still grow by, in pages and elements.
    std::uint64_t memory_room() const { return memory_pages_limit_ - memory_pages_; }
    std::uint64_t table_room() const { return STORE_TABLE_ELEMENTS - table_elements_; }

private:
    static void hold(std::uint64_t total, std::uint64_t limit, const char* what) {
        if (total <= limit) return;
        // Counts that read alike in millions are said whole.
        const bool whole = count_text(total) == count_text(limit);
        throw Failure{Fault::limit, TrapCode::other,
                      "asks for " + (whole ? std::to_string(total) : count_text(total)) + what +
                          ", more than the limit of " + (whole ? std::to_string(limit) : count_text(limit))};
    }
    static bool take(std::uint64_t& held, std::uint64_t more, std::uint64_t limit) {
        if (more > limit - held) return false;
        held += more;
        return true;
    }

    std::uint64_t memory_pages_limit_;
    std::uint64_t instances_ = 0, memories_ = 0, tables_ = 0, globals_ = 0;
    std::uint64_t memory_pages_ = 0, table_elements_ = 0;
};

/// The lowest stack address guest code (a compiled frame, or the interpreter's native frames of a
/// call from a host function) may reach on this thread: a margin above the end of the thread's
/// stack is left for the host functions a guest calls and for the runtime itself. Below it a
/// call ends with TrapCode::call_stack_exhausted. Worked out once per thread (for the main thread
/// the C library reads /proc to find the stack, which would cost more than a typical guest call).
std::uintptr_t guest_stack_limit();

/// A store's interruption request: set to INTERRUPT_REQUESTED from any thread, it ends the store's
/// guest call at the next check point with TrapCode::interrupted; the back end clears it (to 0) as
/// it ends that call. Each store makes its own (StoreState::interrupt_flag), shared with the
/// handles that interrupt the store, so they outlive it harmlessly.
using InterruptFlag = std::atomic<std::int64_t>;
/// What an interruption request sets the flag to.
inline constexpr std::int64_t INTERRUPT_REQUESTED = INT64_MAX;

struct Signature {
    std::vector<Type> params;
    std::vector<Type> results;
};

struct Import {
    std::string module;
    std::string name;
    Kind kind;
    Signature signature;  // function imports only
};

struct Export {
    std::string name;
    Kind kind;
};

/// A store-level object: instance, function, memory or table. Valid while its store lives.
using Ref = std::size_t;

/// A host function as a back end calls it: the calling instance (none when the host called the
/// function directly), the arguments and the result slots as raw bits (Value::bits).
using HostCall = std::function<void(std::optional<Ref> caller, const std::uint64_t* params, std::uint64_t* results)>;

/// How one import of an instantiation is satisfied: a host function, or a function that already
/// lives in the same store.
struct Binding {
    std::shared_ptr<const HostCall> host;  // set for a host function
    Signature signature;                   // the host function's type
    Ref func = 0;                          // used when `host` is empty
};

/// What a compiling back end has made of a module's defined functions so far.
struct CodeCounts {
    std::size_t functions = 0;  // defined functions in the module
    std::size_t compiled = 0;   // pieces of code compiled by this process
    std::size_t cached = 0;     // pieces of code taken from the code cache
    std::size_t optimised = 0;  // functions whose code now is optimised code
    std::size_t pending = 0;    // pieces of code asked for and not made yet
};

class ModuleCode {
public:
    virtual ~ModuleCode() = default;
    std::vector<Import> imports;
    std::vector<Export> exports;

    /// All zero for a back end that compiles nothing.
    virtual CodeCounts code_counts() const { return {}; }
    /// The indices (imports first, as in the module) of the defined functions with native code.
    virtual std::vector<std::uint32_t> functions_with_code() const { return {}; }

    // For a compiling back end's modules (false and nothing on others):
    /// Whether the code cache holds the first code of every function, so that none is compiled.
    virtual bool code_kept() const { return false; }
    /// Starts making the first code of every function in the background; returns at once.
    virtual void make_all_code() const {}
    /// Whether every function has code now, so that a call waits for none.
    virtual bool all_code_made() const { return false; }
    /// Why code of the module failed for good (the compiler ran out of memory, say), or nothing.
    virtual std::optional<std::string> code_failure() const { return std::nullopt; }
    /// code_failure() the first time it is asked for once there is one, nothing after: what
    /// tells the failure does so once for the module, whichever store finds it.
    virtual std::optional<std::string> untold_code_failure() const { return std::nullopt; }
    /// Why an engine that compiles runs this module on the interpreter (its code past what the
    /// compiler takes in bounded memory), or nothing.
    virtual std::optional<std::string> compiler_refusal() const { return std::nullopt; }
};

/// What of one instance its guest code can change, read from one back end so that another can
/// carry the instance on between two calls into it. A reference (a table element, a global of a
/// reference type) is the index of a function in the instance's own index space, or NO_FUNCTION.
struct InstanceImage {
    static constexpr std::uint32_t NO_FUNCTION = 0xFFFFFFFFu;
    // The store's objects of the instance, by their index in the module's index spaces.
    std::vector<Ref> funcs, tables, memories, globals;
    std::vector<std::uint64_t> global_values;  // two words each: the value's slots (Value::bits)
    std::vector<std::vector<std::uint32_t>> table_elements;
    /// Memory 0, valid until the guest runs again. adopt() gives its pages back to the system as
    /// it copies them (they read as zeros after), for the instance read is never run again.
    std::uint8_t* memory = nullptr;
    std::uint64_t memory_bytes = 0;
    std::vector<bool> elems_dropped, datas_dropped;
};

class StoreState {
public:
    virtual ~StoreState() = default;

    /// Instantiates with one binding per import, in import order; runs the start function.
    /// Throws Failure{instantiation_trap} when instantiation proper traps.
    virtual Ref instantiate(const ModuleCode& module, const std::vector<Binding>& imports) = 0;
    virtual std::optional<Ref> find_export(Ref instance, std::string_view name, Kind* kind) = 0;
    virtual Signature signature(Ref func) = 0;
    /// Arguments already match the signature. Throws Failure{trap} or a host function's exception.
    virtual void call(Ref func, const std::uint64_t* args, std::uint64_t* results) = 0;

    virtual std::uint64_t memory_size(Ref memory) = 0;
    /// Valid until the guest runs again (a memory.grow may move it).
    virtual std::uint8_t* memory_data(Ref memory) = 0;
    virtual std::uint32_t table_size(Ref table) = 0;
    /// The function in a slot inside the table, or no value for an empty slot.
    virtual std::optional<Ref> table_get(Ref table, std::uint32_t index) = 0;

    virtual std::uint64_t fuel() const = 0;
    virtual void set_fuel(std::uint64_t units) = 0;

    /// The store's interruption request (see InterruptFlag).
    virtual std::shared_ptr<InterruptFlag> interrupt_flag() const = 0;

    /// The state of `instance`, an instance of a module whose imports are all host functions.
    /// Failure{usage} on a back end that cannot hand its instances over.
    virtual InstanceImage image(Ref instance) = 0;
    /// Makes an instance of `module` holding the state `image` read from another back end's
    /// instance of the same module (instead of running its segments and start function), with
    /// `imports` bound as for instantiate(). Failure{usage} on a back end that cannot take one.
    /// Once it has begun taking the image's memory it cannot fail: a failure leaves that memory
    /// whole.
    virtual Ref adopt(const ModuleCode& module, const std::vector<Binding>& imports, const InstanceImage& image) = 0;
};

class EngineCore {
public:
    virtual ~EngineCore() = default;
    virtual bool consume_fuel() const = 0;
    /// Validates `bytes` with validate_binary() unless the engine knows these very bytes passed
    /// it and its own checks before (the compiler's code cache keeps that finding). Throws
    /// Failure{compile} for an invalid module, Failure{unsupported} for what the back end does
    /// not run.
    virtual std::unique_ptr<ModuleCode> compile(const std::uint8_t* bytes, std::size_t size) const = 0;
    /// compile() of bytes another back end of this process has just accepted: validate_binary()
    /// passed them (or the code cache keeps that finding), so it need not run again.
    virtual std::unique_ptr<ModuleCode> compile_valid(const std::uint8_t* bytes, std::size_t size) const {
        return compile(bytes, size);
    }
    /// A fresh store; when metering, holding `initial_fuel` units.
    virtual std::unique_ptr<StoreState> new_store(std::uint64_t initial_fuel) const = 0;
    /// A fresh store whose interruption request is `interrupt`, another store's, or null where
    /// the back end cannot share one (the compiler keeps it where its code reads it).
    virtual std::unique_ptr<StoreState> new_store_sharing(std::uint64_t initial_fuel,
                                                          std::shared_ptr<InterruptFlag> interrupt) const {
        (void)initial_fuel;
        (void)interrupt;
        return nullptr;
    }
    /// Whether the code of this engine leaves memory bounds to guard regions.
    virtual bool guard_regions() const { return false; }
};

/// A module's text in the binary form, validated; Failure{compile} with wabt's finding.
std::vector<std::uint8_t> wat_to_binary(std::string_view wat);

/// The one validation of a binary module, which each back end runs before it reads the bytes
/// its own way, so that both accept and refuse exactly the same modules: wabt's validating
/// reader, and every function body ending exactly at its final "end" (a reader that stops at
/// the body's size would otherwise run operators past it). Failure{compile} with the finding. A
/// back end may look at more of the bodies on the same walk (wasm_runtime_body_shape.h).
void validate_binary(const std::uint8_t* bytes, std::size_t size);

/// The interpreter back end; its memories hold at most `max_memory_pages`.
std::shared_ptr<const EngineCore> make_wabt_engine(bool consume_fuel, std::uint64_t max_memory_pages);
std::string wabt_engine_version();

class CodeCache;  // wasm_runtime_code_cache.h

/// How the compiling back end makes code and memories.
struct CompilerOptions {
    bool consume_fuel = false;
    bool quick_code = true;  // quick code first, or optimised code at once
    bool simd = true;        // false: modules using v128 are refused as unsupported
    /// Memory accesses bounded by guard regions where the machine can reserve them (else, and
    /// when false, by a comparison with the memory's size on every access).
    bool guard_regions = true;
    std::uint64_t max_memory_pages = MAX_MEMORY_PAGES;
    /// False: nothing is compiled (nor the compiler loaded) before a call or make_all_code()
    /// asks, where otherwise a module's exports start compiling as it loads.
    bool compile_ahead = true;
};

/// The compiling back end (LLVM's JIT); usable only when llvm_jit_available(). It keeps what it
/// compiles in `cache` for later processes, and takes code from there; none: no cache.
std::shared_ptr<const EngineCore> make_llvm_engine(const CompilerOptions& options, std::shared_ptr<CodeCache> cache);
/// Whether this machine gives a memory the address space its guard regions take (64-bit Linux,
/// with 8 GiB of address space to reserve); found out once.
bool guard_regions_available();
std::string llvm_engine_version();
bool llvm_jit_available();

/// The compiler (`compiler`) with a start on the interpreter (`interpreter`, metered as the
/// compiler is): unmetered (`compiler` made without compile_ahead), a module whose code the code
/// cache does not hold whole runs on the interpreter; once a store's instance has run there for
/// `compile_after` (in calls from the host) its code is made in the background, and the store
/// moves the instance to the compiled code between two calls into it once all of that code is
/// there. A module whose code is kept runs compiled from the start, as on `compiler` alone, and so
/// does every module of a metering engine, since the two back ends count fuel differently. Either
/// way a module the compiler does not take (Failure{unsupported}: past the code it compiles in
/// bounded memory, say) runs on the interpreter alone, with its fuel in the interpreter's unit.
/// Results are those of either back end (they agree), and so are traps, interruption and memory
/// growth.
std::shared_ptr<const EngineCore> make_tiered_engine(std::shared_ptr<const EngineCore> interpreter,
                                                     std::shared_ptr<const EngineCore> compiler,
                                                     std::chrono::milliseconds compile_after);

}  // namespace wasm_rt::backend
