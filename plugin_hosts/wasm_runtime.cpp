/*
 * Puts a typed host interface over the WebAssembly back ends, covering engines, modules, stores,
 * linking, calls and guest memory. An engine picks the back end; it compiles bytes into a module,
 * and a linker matches that module's imports to functions and instantiates it in a store. The
 * handles that come out hold a pointer to the store's record plus a back-end reference, so they
 * are usable only while that store lives. Values travel as 64-bit slots, and both sides must agree
 * on the slot layout. Back-end failures raised inside guarded steps become typed exceptions, while
 * exceptions from host functions pass through as they are.
 */
#include "plugin_hosts/wasm_runtime.h"

#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "plugin_hosts/wasm_runtime_backend.h"
#include "plugin_hosts/wasm_runtime_code_cache.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace wasm_rt {

namespace backend {

// Gives the lowest stack address that guest code may reach on the calling thread. It is worked out
// at the first call on each thread and then reused, since threads have stacks of their own.
std::uintptr_t guest_stack_limit() {
    thread_local const std::uintptr_t limit = [] {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        // Fallback for when the thread's stack cannot be queried: 1 MiB below the current frame,
        // or 0 where the subtraction would wrap.
        std::uintptr_t found = here > (std::uintptr_t{1} << 20) ? here - (std::uintptr_t{1} << 20) : 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0) {
                // The margin is a quarter of the stack, held between 64 KiB and 1 MiB. An 8 MiB
                // stack gives 2 MiB, cut to 1 MiB; a 128 KiB stack gives 32 KiB, raised to 64 KiB.
                const std::uintptr_t margin =
                    std::max<std::uintptr_t>(64 << 10, std::min<std::uintptr_t>(size / 4, 1 << 20));
                const auto bottom = reinterpret_cast<std::uintptr_t>(low) + margin;
                // An unlimited stack reports a huge size; a guest still gets no more than 64 MiB.
                const std::uintptr_t cap = here > (std::uintptr_t{64} << 20) ? here - (std::uintptr_t{64} << 20) : 0;
                // The stack grows downwards, so the higher of the two addresses is the stricter
                // limit. On an 8 MiB stack the bottom plus its margin wins; on a huge one the 64
                // MiB cap does.
                found = std::max(bottom, cap);
            }
            // Needed whether or not the stack query succeeded, because pthread_getattr_np has
            // initialised the attributes by then.
            pthread_attr_destroy(&attr);
        }
        return found;
    }();
    return limit;
}

}  // namespace backend

// The two layers' enums are converted by plain casts, so their numbers must match. Each assertion
// compares one enumerator; the order of the others has to be kept equal by hand when either list
// changes.
static_assert(static_cast<int>(ValType::externref) == static_cast<int>(backend::Type::externref));
static_assert(static_cast<int>(ExternKind::tag) == static_cast<int>(backend::Kind::tag));
static_assert(static_cast<int>(TrapKind::other) == static_cast<int>(backend::TrapCode::other));

namespace {

// Maps a back-end failure to an exception type. The trap code is converted up front but matters
// only to the two trap cases; the others carry just the message.
[[noreturn]] void raise(const backend::Failure& failure) {
    const auto kind = static_cast<TrapKind>(failure.trap);
    switch (failure.fault) {
        case backend::Fault::compile:
            throw CompileError(failure.message);
        case backend::Fault::unsupported:
            throw UnsupportedFeature(failure.message);
        case backend::Fault::instantiation_trap:
            throw InstantiationTrap(kind, failure.message);
        case backend::Fault::limit:
            throw StoreLimitError(failure.message);
        case backend::Fault::trap:
            // Running out of fuel and being interrupted have exception types of their own, so a
            // caller can tell them from a genuine guest error. The back end's message is dropped
            // for these two.
            if (kind == TrapKind::out_of_fuel) throw OutOfFuel();
            if (kind == TrapKind::interrupted) throw Interrupted();
            throw Trap(kind, failure.message);
        // Leaves the switch and ends in the plain Error below, as does a fault value outside the
        // listed ones.
        case backend::Fault::usage:
            break;
    }
    throw Error(failure.message);
}

/// Runs a back-end step, turning the back end's own failures into this layer's typed errors.
/// Anything else (a host function's exception) passes unchanged.
template <typename F>
decltype(auto) guarded(F&& step) {
    try {
        return step();
    } catch (const backend::Failure& failure) {
        // `raise` does not return, so this path needs no value even when the step yields one.
        raise(failure);
    }
}

// The casts rely on the enum numbering asserted above; `to_signature` is the inverse.
FuncType to_func_type(const backend::Signature& sig) {
    FuncType type;
    for (auto t : sig.params) type.params.push_back(static_cast<ValType>(t));
    for (auto t : sig.results) type.results.push_back(static_cast<ValType>(t));
    return type;
}

backend::Signature to_signature(const FuncType& type) {
    backend::Signature sig;
    for (auto t : type.params) sig.params.push_back(static_cast<backend::Type>(t));
    for (auto t : type.results) sig.results.push_back(static_cast<backend::Type>(t));
    return sig;
}

// The scalar types, each filling exactly one slot. Host functions are limited to these, while
// `crosses` also admits v128 for calls into the guest.
bool is_numeric(ValType type) {
    return type == ValType::i32 || type == ValType::i64 || type == ValType::f32 || type == ValType::f64;
}

// An empty list passes, so a function without parameters or results is accepted.
bool all_numeric(const std::vector<ValType>& types) {
    for (auto t : types) {
        if (!is_numeric(t)) return false;
    }
    return true;
}

/// Whether values of `type` cross a call: numbers and vectors, no references.
bool crosses(ValType type) { return is_numeric(type) || type == ValType::v128; }

/// Whether values of every type in `types` cross a call.
bool all_cross(const std::vector<ValType>& types) { return std::all_of(types.begin(), types.end(), crosses); }

/// The back end's slots of a value list: one 64-bit slot per value, two for a v128 (low half
/// first).
std::size_t slot_count(const std::vector<ValType>& types) {
    // For example (i32, v128, f64) needs 1 + 2 + 1 = 4 slots.
    std::size_t n = 0;
    for (auto t : types) n += t == ValType::v128 ? 2 : 1;
    return n;
}

/// A call's slots, in place for the few values a kit's entry points take and return: the
/// streams call them once a block.
class CallSlots {
public:
    // Up to 16 slots stay in the object and cost no allocation; a 17th moves the whole list to the
    // heap. Both kinds of storage start zeroed.
    explicit CallSlots(std::size_t count) : count_(count) {
        if (count > in_place_.size()) spilled_.resize(count);
    }
    // Repeats the constructor's test instead of keeping a pointer, which would refer to the old
    // object after a copy or move.
    std::uint64_t* data() { return count_ > in_place_.size() ? spilled_.data() : in_place_.data(); }

private:
    std::size_t count_;
    std::array<std::uint64_t, 16> in_place_{};
    std::vector<std::uint64_t> spilled_;
};

// Module and name are quoted separately, so a dot inside either is not mistaken for the separator.
std::string import_name(std::string_view module, std::string_view name) {
    return tarkel::foundation::quoted(module) + "." + tarkel::foundation::quoted(name);
}

}  // namespace

// ---- types and values ----

std::string_view type_name(ValType type) {
    switch (type) {
        case ValType::i32:
            return "i32";
        case ValType::i64:
            return "i64";
        case ValType::f32:
            return "f32";
        case ValType::f64:
            return "f64";
        case ValType::v128:
            return "v128";
        case ValType::funcref:
            return "funcref";
        case ValType::externref:
            return "externref";
    }
    return "?";
}

std::string_view kind_name(ExternKind kind) {
    switch (kind) {
        case ExternKind::func:
            return "function";
        case ExternKind::table:
            return "table";
        case ExternKind::memory:
            return "memory";
        case ExternKind::global:
            return "global";
        case ExternKind::tag:
            return "tag";
    }
    return "?";
}

// Gives text such as "(i32, i32) -> (f64)"; an empty list prints as "()".
std::string FuncType::text() const {
    auto list = [](const std::vector<ValType>& types) {
        std::string out = "(";
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (i > 0) out += ", ";
            out += type_name(types[i]);
        }
        return out + ")";
    };
    return list(params) + " -> " + list(results);
}

// Goes through the unsigned 32-bit type so that the sign is not extended: -1 is stored as
// 0x00000000ffffffff, which keeps the upper half of the slot zero.
Value Value::i32(std::int32_t v) { return Value(ValType::i32, static_cast<std::uint32_t>(v)); }
Value Value::i64(std::int64_t v) { return Value(ValType::i64, static_cast<std::uint64_t>(v)); }
// Copies the bit pattern without a numeric conversion, so 1.0f is stored as 0x3f800000.
Value Value::f32(float v) { return Value(ValType::f32, std::bit_cast<std::uint32_t>(v)); }
Value Value::f64(double v) { return Value(ValType::f64, std::bit_cast<std::uint64_t>(v)); }

Value Value::v128(std::uint64_t low, std::uint64_t high) { return Value(ValType::v128, low, high); }

// v128 is built apart because `from_bits` takes a single slot and refuses it. Reference types
// reach `from_bits` and throw CallError.
Value Value::zero(ValType type) { return type == ValType::v128 ? v128(0, 0) : from_bits(type, 0); }

// Builds a value from one slot. v128 needs two slots and references do not cross, so both fall to
// the default and throw.
Value Value::from_bits(ValType type, std::uint64_t bits) {
    switch (type) {
        case ValType::i32:
        case ValType::f32:
            // Clears the upper half, which has no meaning for a 32-bit type: a slot of
            // 0xdeadbeef00000007 read as i32 gives 7.
            return Value(type, bits & 0xffffffffu);
        case ValType::i64:
        case ValType::f64:
            return Value(type, bits);
        default:
            break;
    }
    throw CallError("values of type " + std::string(type_name(type)) + " cannot cross between host and guest");
}

namespace {
[[noreturn]] void wrong_type(ValType has, std::string_view wanted) {
    throw CallError("the value is " + std::string(type_name(has)) + ", not " + std::string(wanted));
}
}  // namespace

// The accessors do not convert: asking an i64 for its i32 throws CallError even when the number
// would fit.
std::int32_t Value::i32() const {
    if (type_ != ValType::i32) wrong_type(type_, "i32");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_));
}

std::int64_t Value::i64() const {
    if (type_ != ValType::i64) wrong_type(type_, "i64");
    return static_cast<std::int64_t>(bits_);
}

float Value::f32() const {
    if (type_ != ValType::f32) wrong_type(type_, "f32");
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits_));
}

double Value::f64() const {
    if (type_ != ValType::f64) wrong_type(type_, "f64");
    return std::bit_cast<double>(bits_);
}

std::uint64_t Value::v128_low() const {
    if (type_ != ValType::v128) wrong_type(type_, "v128");
    return bits_;
}

std::uint64_t Value::v128_high() const {
    if (type_ != ValType::v128) wrong_type(type_, "v128");
    return high_;
}

namespace {
/// What `automatic` means on this machine, decided once.
BackendChoice default_backend() {
    // A function-local static is initialised once, even with several threads arriving together.
    // Later changes to the environment variable therefore have no effect in this process.
    static const BackendChoice choice = [] {
        const char* asked = std::getenv("TARKEL_WASM_ENGINE");
        // Only the exact word "interpreter" counts; with another value, or none, the choice
        // depends on whether LLVM has a JIT here.
        if (asked && std::string_view(asked) == "interpreter") return BackendChoice::interpreter;
        return backend::llvm_jit_available() ? BackendChoice::compiler : BackendChoice::interpreter;
    }();
    return choice;
}

// An explicit choice is returned untested, so an unavailable compiler is reported by `make_engine`
// and not silently replaced.
BackendChoice resolve(BackendChoice wanted) {
    if (wanted != BackendChoice::automatic) return wanted;
    return default_backend();
}

// Expects a resolved choice, since `automatic` would be answered with the interpreter's version.
std::string version_of(BackendChoice choice) {
    return choice == BackendChoice::compiler ? backend::llvm_engine_version() : backend::wabt_engine_version();
}
}  // namespace

// Describes what `automatic` means in this process; `Engine::version` answers for one particular
// engine.
std::string engine_version() { return version_of(default_backend()); }

// ---- implementation records ----

namespace detail {

// `backend` holds the resolved choice, never `automatic`. It reads `compiler` for a tiered engine
// too, although that engine can also run modules in the interpreter.
struct EngineImpl {
    BackendChoice backend;
    std::shared_ptr<const backend::EngineCore> core;
};

// Keeps its own Engine, declared first so that it is destroyed last, after the code made by it.
struct ModuleImpl {
    Engine engine;
    std::unique_ptr<backend::ModuleCode> code;
    std::vector<ImportInfo> imports;
    std::vector<ExportInfo> exports;
};

// Members are destroyed in reverse order, so the state goes before the engine that made it. The
// interrupt flag is shared because interrupters hold it apart from the store.
struct StoreImpl {
    Engine engine;
    std::shared_ptr<backend::InterruptFlag> interrupt;
    std::unique_ptr<backend::StoreState> state;

    /// The export `name` of `instance` when it is of kind `wanted`; LookupError otherwise.
    backend::Ref lookup(std::optional<backend::Ref> instance, std::string_view name, ExternKind wanted) const {
        backend::Kind kind{};
        std::optional<backend::Ref> ref;
        // Without an instance `ref` stays empty and takes the same error path as an unknown name;
        // only the message differs.
        if (instance) ref = state->find_export(*instance, name, &kind);
        if (!ref) {
            throw LookupError(instance ? "the instance has no export named " + tarkel::foundation::quoted(name)
                                       : "no calling instance to look up " + tarkel::foundation::quoted(name) +
                                             " in (the host called the function)");
        }
        // Handles are built from a bare reference, so this check is what keeps a memory export,
        // say, from being wrapped as a Func.
        if (static_cast<ExternKind>(kind) != wanted) {
            throw LookupError("the export " + tarkel::foundation::quoted(name) + " is a " +
                              std::string(kind_name(static_cast<ExternKind>(kind))) + ", not a " +
                              std::string(kind_name(wanted)));
        }
        return *ref;
    }

    // Reads the signature once and shares it, so calls through the handle can be checked without
    // asking the back end again.
    Func func(backend::Ref ref) {
        return Func(this, ref, std::make_shared<const FuncType>(to_func_type(state->signature(ref))));
    }
    Memory memory(backend::Ref ref) { return Memory(this, ref); }
    Table table(backend::Ref ref) { return Table(this, ref); }
    Instance instance(backend::Ref ref) { return Instance(this, ref); }
    Caller caller(std::optional<backend::Ref> instance) { return Caller(this, instance); }
};

struct LinkerImpl {
    // Holds one of two forms. `instantiate` tests `host` first, and `store` and `func` have a
    // meaning only when it is null.
    struct Definition {
        FuncType type;
        std::shared_ptr<const HostFunction> host;  // a host function, or
        StoreImpl* store = nullptr;                // a function of an instance in this store
        backend::Ref func = 0;
    };
    Engine engine;
    std::map<std::pair<std::string, std::string>, Definition, std::less<>> definitions;

    // A second definition under the same pair is refused, not swapped in. The test comes before
    // the key is moved, because the error still needs both names.
    void add(std::string module, std::string name, Definition definition) {
        auto key = std::make_pair(std::move(module), std::move(name));
        if (definitions.contains(key)) {
            throw LinkError(import_name(key.first, key.second) + " is already defined in this linker");
        }
        definitions.emplace(std::move(key), std::move(definition));
    }
};

}  // namespace detail

// ---- engine and module ----

namespace {
/// The cache a compiling engine uses: none when switched off; one object per folder and limit
/// in the process, so that engines sharing a folder share its bookkeeping and its one log line.
std::shared_ptr<backend::CodeCache> code_cache(const CodeCacheConfig& config) {
    if (!config.enabled) return nullptr;
    std::filesystem::path folder = config.folder;
    if (folder.empty()) {
        // The variable is read only when the configuration names no folder, so an explicit folder
        // is used even if the variable says "off".
        const char* asked = std::getenv("TARKEL_WASM_CACHE");
        if (asked && std::string_view(asked) == "off") return nullptr;
        try {
            folder = tarkel::foundation::user_cache_dir() / "wasm-code";
        } catch (const tarkel::Error& error) {
            // Having no cache folder is not an error: the engine runs without a cache, and the
            // reason is reported once per process.
            static std::once_flag reported;
            std::call_once(reported, [&] { backend::report_unwritten(error.what()); });
            return nullptr;
        }
    }
    static std::mutex mutex;
    // Guarded by `mutex`: the caches in use, by folder and limit.
    static std::map<std::pair<std::filesystem::path, std::uint64_t>, std::weak_ptr<backend::CodeCache>> caches;
    // Held across the lookup and the construction, so two threads asking for the same folder and
    // limit cannot end up with two cache objects.
    std::lock_guard lock(mutex);
    // Creates an empty entry for a new key. `lock` yields null both for that and for a cache whose
    // last engine is gone, so one branch covers both. The same folder with a different limit is a
    // separate key and gets its own object.
    auto& slot = caches[{folder, config.max_bytes}];
    auto cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<backend::CodeCache>(folder, config.max_bytes);
        slot = cache;
    }
    return cache;
}

std::shared_ptr<const detail::EngineImpl> make_engine(EngineConfig config) {
    const BackendChoice choice = resolve(config.backend);
    // The configuration can lower the back end's page maximum but not raise it.
    const std::uint64_t pages = std::min(config.max_memory_pages, backend::MAX_MEMORY_PAGES);
    if (choice == BackendChoice::compiler) {
        // Reached only by an explicit request for the compiler, since `automatic` has already
        // checked availability.
        if (!backend::llvm_jit_available()) {
            throw Error("the compiling WebAssembly engine cannot run on this machine (LLVM has no JIT for it)");
        }
        backend::CompilerOptions options;
        options.consume_fuel = config.consume_fuel;
        options.quick_code = config.quick_code;
        options.simd = config.simd;
        options.guard_regions = config.bounds_checks == BoundsChecks::guard_regions;
        options.max_memory_pages = pages;
        // Chosen for the caller, the compiler leaves to the interpreter the modules it does not
        // take, and unmetered it starts cold modules there; fuel would count in the two back
        // ends' units by turns, so a metering engine compiles first.
        const bool tiered = config.backend == BackendChoice::automatic;
        // Comes out true for an explicitly chosen compiler and for a metering engine, and false
        // only for an automatic choice without fuel.
        options.compile_ahead = !tiered || config.consume_fuel;
        auto compiler = backend::make_llvm_engine(options, code_cache(config.code_cache));
        if (tiered) {
            // Both halves get the same fuel setting and page limit, so a module meets the same
            // memory bound whichever one runs it.
            compiler = backend::make_tiered_engine(backend::make_wabt_engine(config.consume_fuel, pages),
                                                   std::move(compiler), config.compile_after);
        }
        return std::make_shared<const detail::EngineImpl>(detail::EngineImpl{choice, std::move(compiler)});
    }
    // Only the fuel setting and the page limit reach the interpreter; the SIMD, quick-code,
    // bounds-check and cache settings are not passed on.
    return std::make_shared<const detail::EngineImpl>(
        detail::EngineImpl{choice, backend::make_wabt_engine(config.consume_fuel, pages)});
}
}  // namespace

Engine::Engine(EngineConfig config) : impl_(make_engine(config)) {}

bool Engine::consume_fuel() const noexcept { return impl_->core->consume_fuel(); }
bool Engine::guard_regions() const noexcept { return impl_->core->guard_regions(); }
// Returns the resolved choice, so a caller who asked for `automatic` learns what it became.
BackendChoice Engine::backend() const noexcept { return impl_->backend; }
std::string Engine::version() const { return version_of(impl_->backend); }

namespace {
std::shared_ptr<const detail::ModuleImpl> describe_module(const Engine& engine,
                                                          std::unique_ptr<backend::ModuleCode> code) {
    auto impl = std::make_shared<detail::ModuleImpl>(detail::ModuleImpl{engine, nullptr, {}, {}});
    for (const auto& import : code->imports) {
        ImportInfo info{import.module, import.name, static_cast<ExternKind>(import.kind), {}};
        // Set for functions only. Readers must check the import's kind before using `func_type`,
        // as `Linker::instantiate` does.
        if (import.kind == backend::Kind::func) info.func_type = to_func_type(import.signature);
        impl->imports.push_back(std::move(info));
    }
    for (const auto& exp : code->exports) {
        impl->exports.push_back({exp.name, static_cast<ExternKind>(exp.kind)});
    }
    // Moved in last, because the loops above still read the imports and exports through `code`.
    impl->code = std::move(code);
    return impl;
}
}  // namespace

Module Module::compile(const Engine& engine, std::span<const std::uint8_t> bytes) {
    auto code = guarded([&] { return engine.impl_->core->compile(bytes.data(), bytes.size()); });
    return Module(describe_module(engine, std::move(code)));
}

Module Module::from_text(const Engine& engine, std::string_view wat) {
    // Text is first turned into a binary and then takes the same path as `compile`; a failure in
    // either step surfaces as a typed error.
    const std::vector<std::uint8_t> binary = guarded([&] { return backend::wat_to_binary(wat); });
    return compile(engine, binary);
}

const std::vector<ImportInfo>& Module::imports() const { return impl_->imports; }
const std::vector<ExportInfo>& Module::exports() const { return impl_->exports; }

// Matches the name whatever the export's kind, and needs no instance.
bool Module::has_export(std::string_view name) const {
    for (const auto& exp : impl_->exports) {
        if (exp.name == name) return true;
    }
    return false;
}

const Engine& Module::engine() const { return impl_->engine; }

CodeCounts Module::code_counts() const {
    const backend::CodeCounts counts = impl_->code->code_counts();
    return {counts.functions, counts.compiled, counts.cached, counts.optimised, counts.pending};
}

std::vector<std::uint32_t> Module::functions_with_code() const { return impl_->code->functions_with_code(); }

std::optional<std::string> Module::compiler_refusal() const { return impl_->code->compiler_refusal(); }

// ---- store ----

namespace {
// Gives the store its starting fuel. The interrupt flag is fetched before the state is moved into
// the record.
std::unique_ptr<detail::StoreImpl> new_store(const Engine& engine,
                                             const std::shared_ptr<const detail::EngineImpl>& impl) {
    auto state = impl->core->new_store(FUEL_TANK);
    auto interrupt = state->interrupt_flag();
    return std::make_unique<detail::StoreImpl>(detail::StoreImpl{engine, std::move(interrupt), std::move(state)});
}
}  // namespace

Store::Store(const Engine& engine) : impl_(new_store(engine, engine.impl_)) {}

// The destructor and moves are defaulted here because they need the record's full definition,
// which stands above.
Store::~Store() = default;
// A move hands over the record without relocating it, so handles taken from the store keep
// pointing at the right place.
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

const Engine& Store::engine() const { return impl_->engine; }
bool Store::metered() const noexcept { return impl_->engine.consume_fuel(); }

std::uint64_t Store::fuel() const {
    // Throws for an unmetered engine, so that a meaningless number is not mistaken for remaining
    // fuel.
    if (!metered()) throw Error("fuel is not metered: the engine was made without fuel accounting");
    return impl_->state->fuel();
}

void Store::set_fuel(std::uint64_t units) {
    if (!metered()) throw Error("fuel is not metered: the engine was made without fuel accounting");
    impl_->state->set_fuel(units);
}

// Only raises the flag and returns; it does not wait for the guest to stop.
void Store::interrupt() noexcept { impl_->interrupt->store(backend::INTERRUPT_REQUESTED); }

// Hands out the shared flag, not the store, so the interrupter has no pointer into the store's
// record.
Interrupter Store::interrupter() const { return Interrupter(impl_->interrupt); }

void Interrupter::interrupt() const noexcept {
    // An interrupter without a flag does nothing.
    if (flag_) flag_->store(backend::INTERRUPT_REQUESTED);
}

// ---- handles ----

Interrupter Func::interrupter() const { return Interrupter(store_->interrupt); }

// Checks the arguments, lays them out in slots, runs the function and unpacks the result slots.
// The checks all come before the guest runs, so a CallError raised by them means that nothing was
// executed.
std::vector<Value> Func::call(std::span<const Value> args) const {
    const FuncType& type = *type_;
    if (args.size() != type.params.size()) {
        throw CallError("a function of type " + type.text() + " was called with " + std::to_string(args.size()) +
                        " argument(s)");
    }
    CallSlots in(slot_count(type.params));
    std::size_t slot = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Types must match exactly; an i32 is not widened to i64. The message counts arguments
        // from 1.
        if (args[i].type() != type.params[i]) {
            throw CallError("argument " + std::to_string(i + 1) + " of a function of type " + type.text() + " is " +
                            std::string(type_name(args[i].type())));
        }
        if (!crosses(type.params[i])) {
            throw CallError("a function of type " + type.text() +
                            " takes values that cannot cross between host and guest");
        }
        // With parameters (i32, v128) the i32 takes slot 0 and the vector slots 1 and 2, low half
        // first. `slot` therefore runs ahead of `i` after a v128.
        in.data()[slot++] = args[i].bits();
        if (args[i].type() == ValType::v128) in.data()[slot++] = args[i].v128_high();
    }
    // Tested before the call, since finding out afterwards would leave the guest's side effects in
    // place with no result to return.
    if (!all_cross(type.results)) {
        throw CallError("a function of type " + type.text() +
                        " returns values that cannot cross between guest and host");
    }
    CallSlots out(slot_count(type.results));
    // A trap leaves here as an exception, so the result slots are read only after a call that
    // finished.
    guarded([&] { store_->state->call(ref_, in.data(), out.data()); });
    std::vector<Value> results;
    results.reserve(type.results.size());
    // Counts slots, not values: for results (v128, i32) the vector is read from slots 0 and 1 and
    // the i32 from slot 2.
    std::size_t at = 0;
    for (ValType result : type.results) {
        if (result == ValType::v128) {
            results.push_back(Value::v128(out.data()[at], out.data()[at + 1]));
            at += 2;
        } else {
            results.push_back(Value::from_bits(result, out.data()[at++]));
        }
    }
    return results;
}

namespace {
// Avoids `offset + length`, which can wrap: offset 2^64 - 1 with length 2 would sum to 1 and seem
// to fit. Here a size of 65536 gives 65536 - 2 = 65534, and the offset is refused. The length is
// tested first so that the subtraction cannot wrap. A zero length at offset == size is accepted.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return length <= size && offset <= size - length;
}

[[noreturn]] void out_of_memory_bounds(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    throw MemoryError("memory access of " + std::to_string(length) + " byte(s) at " + std::to_string(offset) +
                      " is outside the memory of " + std::to_string(size) + " bytes");
}
}  // namespace

// Asked of the back end each time and not remembered, because a guest can grow its memory between
// calls.
std::uint64_t Memory::size() const { return store_->state->memory_size(ref_); }

void Memory::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::uint64_t size = this->size();
    if (!inside(offset, out.size(), size)) out_of_memory_bounds(offset, out.size(), size);
    // An empty read needs no data pointer, so none is asked for.
    if (!out.empty()) std::copy_n(store_->state->memory_data(ref_) + offset, out.size(), out.data());
}

std::vector<std::uint8_t> Memory::read(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t size = this->size();
    // Checked before the buffer is allocated, so an absurd length ends in a MemoryError and not in
    // a huge allocation.
    if (!inside(offset, length, size)) out_of_memory_bounds(offset, length, size);
    std::vector<std::uint8_t> out(length);
    read(offset, out);
    return out;
}

std::vector<std::uint8_t> Memory::read_clipped(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t size = this->size();
    // Returns early so that `size - offset` below cannot wrap. With size 65536, offset 65530 and
    // length 100, the result is the last 6 bytes.
    if (offset >= size) return {};
    return read(offset, std::min(length, size - offset));
}

void Memory::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // `bytes` checks the whole range before a byte is copied, so a refused write leaves the memory
    // unchanged.
    std::copy(bytes.begin(), bytes.end(), this->bytes(offset, bytes.size()).begin());
}

// The span points straight into guest memory, without a copy. Take a new one after guest code has
// run, since growing the memory may move its data.
std::span<std::uint8_t> Memory::bytes(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t size = this->size();
    if (!inside(offset, length, size)) out_of_memory_bounds(offset, length, size);
    if (length == 0) return {};
    return {store_->state->memory_data(ref_) + offset, static_cast<std::size_t>(length)};
}

std::uint32_t Table::size() const { return store_->state->table_size(ref_); }

// Tells two cases apart: an index past the end throws LookupError, while an empty entry within the
// table gives nullopt.
std::optional<Func> Table::get(std::uint32_t index) const {
    const std::uint32_t size = this->size();
    if (index >= size) {
        throw LookupError("table index " + std::to_string(index) + " is outside the table of " + std::to_string(size) +
                          " entries");
    }
    auto ref = store_->state->table_get(ref_, index);
    if (!ref) return std::nullopt;
    return store_->func(*ref);
}

// True for an export of any kind, so `func` or `memory` with the same name can still throw over
// the kind.
bool Instance::has_export(std::string_view name) const {
    backend::Kind kind{};
    return store_->state->find_export(ref_, name, &kind).has_value();
}

Func Instance::func(std::string_view name) const { return store_->func(store_->lookup(ref_, name, ExternKind::func)); }

Memory Instance::memory(std::string_view name) const {
    return store_->memory(store_->lookup(ref_, name, ExternKind::memory));
}

Table Instance::table(std::string_view name) const {
    return store_->table(store_->lookup(ref_, name, ExternKind::table));
}

// Answers false when the host made the call and there is no calling instance; `memory` throws
// LookupError in that case.
bool Caller::has_export(std::string_view name) const {
    backend::Kind kind{};
    return instance_ && store_->state->find_export(*instance_, name, &kind).has_value();
}

Memory Caller::memory(std::string_view name) const {
    return store_->memory(store_->lookup(instance_, name, ExternKind::memory));
}

// ---- linker ----

Linker::Linker(const Engine& engine) : impl_(std::make_unique<detail::LinkerImpl>(detail::LinkerImpl{engine, {}})) {}

Linker::~Linker() = default;
Linker::Linker(Linker&&) noexcept = default;
Linker& Linker::operator=(Linker&&) noexcept = default;

void Linker::define(std::string module, std::string name, FuncType type, HostFunction function) {
    // The adapter built in `instantiate` reads parameter i from slot i, which holds only while
    // each value fills one slot. Admitting v128 here would mean changing that indexing as well.
    if (!all_numeric(type.params) || !all_numeric(type.results)) {
        throw LinkError("host function " + import_name(module, name) + " has type " + type.text() +
                        ": host functions take and return only i32, i64, f32 and f64");
    }
    detail::LinkerImpl::Definition definition;
    definition.type = std::move(type);
    // Shared, so the adapters of several instances call the same function object, including any
    // state it carries.
    definition.host = std::make_shared<const HostFunction>(std::move(function));
    impl_->add(std::move(module), std::move(name), std::move(definition));
}

// Records the function's store by address only; whether it is the right one is checked at
// instantiation. The numeric limit is not applied, since no host values are built on this path.
void Linker::define(std::string module, std::string name, const Func& function) {
    detail::LinkerImpl::Definition definition;
    definition.type = function.type();
    definition.store = function.store_;
    definition.func = function.ref_;
    impl_->add(std::move(module), std::move(name), std::move(definition));
}

// Builds one binding per import, in the module's import order, then lets the store's state
// instantiate. A LinkError comes before that last step, so it leaves the store untouched.
Instance Linker::instantiate(Store& store, const Module& module) const {
    detail::StoreImpl* target = store.impl_.get();
    if (!(module.engine() == target->engine) || !(impl_->engine == target->engine)) {
        throw LinkError("the module, the linker and the store were made by different engines");
    }
    std::vector<backend::Binding> bindings;
    bindings.reserve(module.imports().size());
    for (const auto& import : module.imports()) {
        const std::string what = "import " + import_name(import.module, import.name);
        // Must come before the type comparison, because `func_type` is filled in only for
        // functions.
        if (import.kind != ExternKind::func) {
            throw LinkError(what + " is a " + std::string(kind_name(import.kind)) +
                            "; the linker provides only functions");
        }
        auto found = impl_->definitions.find(std::make_pair(import.module, import.name));
        if (found == impl_->definitions.end()) {
            throw LinkError(what + " is not defined in the linker");
        }
        const auto& definition = found->second;
        if (definition.type != *import.func_type) {
            throw LinkError(what + " has type " + import.func_type->text() + " but the linker defines it as " +
                            definition.type.text());
        }
        backend::Binding binding;
        binding.signature = to_signature(definition.type);
        if (definition.host) {
            // Captures the host function, its type and the import's description by value, so the
            // adapter does not depend on the linker afterwards. It holds the store's record as a
            // plain pointer, which must stay valid as long as the adapter can be called.
            binding.host = std::make_shared<const backend::HostCall>(
                [target, host = definition.host, type = definition.type, what](
                    std::optional<backend::Ref> caller_ref, const std::uint64_t* params, std::uint64_t* results) {
                    std::vector<Value> in;
                    in.reserve(type.params.size());
                    for (std::size_t i = 0; i < type.params.size(); ++i) {
                        in.push_back(Value::from_bits(type.params[i], params[i]));
                    }
                    std::vector<Value> out;
                    out.reserve(type.results.size());
                    // Results start as zeros of the declared types, so a host function that leaves
                    // one unset returns 0 for it.
                    for (auto t : type.results) out.push_back(Value::zero(t));
                    Caller caller = target->caller(caller_ref);
                    (*host)(caller, in, out);
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        // The guest reads the slot as the declared type, so a result of another
                        // type is refused. The exception passes through `guarded` unchanged to
                        // whoever called the guest.
                        if (out[i].type() != type.results[i]) {
                            throw CallError("host function for " + what + " returned " +
                                            std::string(type_name(out[i].type())) + " where its type " + type.text() +
                                            " declares " + std::string(type_name(type.results[i])));
                        }
                        results[i] = out[i].bits();
                    }
                });
        } else {
            // A reference has meaning only within its own store, so a function from elsewhere
            // cannot be bound even if its type matches.
            if (definition.store != target) {
                throw LinkError(what + " is bound to a function of another store");
            }
            binding.func = definition.func;
        }
        bindings.push_back(std::move(binding));
    }
    // Failures reported by the back end arrive as this layer's errors, such as InstantiationTrap
    // or StoreLimitError.
    const backend::Ref ref = guarded([&] { return target->state->instantiate(*module.impl_->code, bindings); });
    return target->instance(ref);
}

}  // namespace wasm_rt
