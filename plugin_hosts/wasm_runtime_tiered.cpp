// The compiler with a start on the interpreter (make_tiered_engine, wasm_runtime_backend.h).
//
// A cold start, a module whose code the code cache does not hold, would otherwise wait for the
// compiler: its library to load, then the functions a call reaches to compile. Here the module is
// read by both back ends and each store's instance starts on the interpreter. Once it has run
// there for a while (compile_after, summed over the calls from the host) the module's code is
// made in the background: a run that ends sooner, such as one that only reads a kit's interface,
// would spend more on the compiler, and at its exit on waiting for the compiles still running
// (wasm_runtime_compile_queue.h), than compiled code could give back. A store moves to compiled
// code at the start of a call from the host once every function has code. Nothing of a call is ever left half on one back end: the move
// happens only between two outermost calls (never inside a call a host function makes back into
// the guest), and takes the instance whole, its memory, globals, tables and the segments it still
// holds (InstanceImage), into a new instance of the compiler's that runs no segment and no start
// function of its own. The store's interruption request is one flag both back ends read, so a
// request made before the move stops the first call after it.
//
// The layer above holds the store's objects by Ref: the refs handed out are this store's own,
// each standing for the object on the interpreter, on the compiler or both, so that a handle taken
// before the move reaches the same object after it. A store that instantiates a second time moves
// first (a call of the new instance may reach the first one's functions): the compiled code it
// then lacks is made as calls reach it, as on the compiler alone.
//
// A store stays on the interpreter for good, with every instance it makes after, where the
// compiler does not take its first module (more code than it compiles in bounded memory, say), or
// where that module's code failed before the move (the compiler ran out of memory) or the move
// did: it runs there as on the interpreter alone, never waiting for code that will not come.
//
// Metered, a store starts on the compiler and stays there, as on the compiler alone, unless the
// compiler does not take its first module: that store runs on the interpreter, metered there.
#include "plugin_hosts/wasm_runtime_backend.h"

#include "foundation/console.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wasm_rt::backend {
namespace {

/// A module read by both back ends; `interpreted` is empty when the code cache holds all of the
/// compiled code, or the engine is metered and the compiler takes the module, and the module then
/// runs compiled from the start. `compiled` is empty where the compiler does not take the module
/// (`refusal` says why): it runs on the interpreter alone.
class TieredModule final : public ModuleCode {
public:
    // Shared with the stores whose instance starts on the interpreter: the module may go first.
    std::shared_ptr<const ModuleCode> compiled;
    std::unique_ptr<ModuleCode> interpreted;
    std::optional<std::string> refusal;

    /// Keeps the bytes of a module read for the compiler alone, for interpreted_form().
    void keep_bytes(const std::uint8_t* bytes, std::size_t size) { bytes_.assign(bytes, bytes + size); }
    /// The interpreter's form, for a store that stays on the interpreter: `interpreted`, or one
    /// read from the bytes kept when it is first asked for. Any thread.
    const ModuleCode& interpreted_form(const EngineCore& interpreter) const {
        if (interpreted) return *interpreted;
        std::lock_guard lock(mutex_);
        if (!late_) {
            late_ = interpreter.compile_valid(bytes_.data(), bytes_.size());
            bytes_ = {};
        }
        return *late_;
    }
    CodeCounts code_counts() const override { return compiled ? compiled->code_counts() : CodeCounts{}; }
    std::vector<std::uint32_t> functions_with_code() const override {
        return compiled ? compiled->functions_with_code() : std::vector<std::uint32_t>{};
    }
    bool code_kept() const override { return compiled && compiled->code_kept(); }
    void make_all_code() const override {
        if (compiled) compiled->make_all_code();
    }
    bool all_code_made() const override { return compiled && compiled->all_code_made(); }
    std::optional<std::string> code_failure() const override {
        return compiled ? compiled->code_failure() : std::nullopt;
    }
    std::optional<std::string> untold_code_failure() const override {
        return compiled ? compiled->untold_code_failure() : std::nullopt;
    }
    std::optional<std::string> compiler_refusal() const override { return refusal; }

private:
    mutable std::mutex mutex_;  // guards bytes_ and late_
    mutable std::vector<std::uint8_t> bytes_;
    mutable std::unique_ptr<ModuleCode> late_;
};

class TieredStore final : public StoreState {
public:
    TieredStore(const EngineCore& interpreter, const EngineCore& compiler, std::chrono::milliseconds compile_after,
                std::uint64_t initial_fuel)
        : interpreter_core_(interpreter),
          compiled_(compiler.new_store(initial_fuel)),
          compile_after_(compile_after),
          metered_(compiler.consume_fuel()),
          fuel_(initial_fuel) {}

    Ref instantiate(const ModuleCode& code, const std::vector<Binding>& bindings) override {
        const auto& module = static_cast<const TieredModule&>(code);
        const Depth depth(depth_);  // a start function's host call may call back into the guest
        if (!first_ && !moved_ && !module.compiled) stay_ = true;
        // A second instance would move the store, which waits for code that will not come where
        // some of the first module's code failed.
        if (!stay_ && first_ && on_interpreter()) (void)first_code_failed();
        if (stay_ && !moved_) return instantiate_interpreted(module, bindings);
        const bool all_host =
            std::all_of(bindings.begin(), bindings.end(), [](const Binding& b) { return b.host != nullptr; });
        if (!metered_ && !first_ && !moved_ && module.interpreted && all_host) {
            // Only the first instance starts on the interpreter, and only with host functions
            // for all its imports, as a move needs: nothing else of the store lives there.
            const Ref instance =
                interpreter_store().instantiate(*module.interpreted, wrap(bindings, Side::interpreter));
            first_ = First{module.compiled, bindings, instance};
            return from(Side::interpreter, instance);
        }
        move_to_compiled();
        // From here on every instance of the store lives on the compiler, whichever module it
        // is of: one begun there (its module's code all kept, say) may be imported by the next,
        // whose code the cache may lack, and the interpreter knows none of the compiler's objects.
        moved_ = true;
        if (!module.compiled) throw Failure{Fault::unsupported, TrapCode::other, *module.refusal};
        return from(Side::compiler, compiled_->instantiate(*module.compiled, bindings_on(Side::compiler, bindings)));
    }

    std::optional<Ref> find_export(Ref instance, std::string_view name, Kind* kind) override {
        const auto [side, ref] = resolve(instance);
        const std::optional<Ref> found = state(side).find_export(ref, name, kind);
        if (!found) return std::nullopt;
        return from(side, *found);
    }

    Signature signature(Ref func) override {
        const auto [side, ref] = resolve(func);
        return state(side).signature(ref);
    }

    void call(Ref func, const std::uint64_t* args, std::uint64_t* results) override {
        // A module whose code failed as it was made in the background stays where it is.
        const bool outermost =
            depth_ == 0 && on_interpreter() && first_ && !stay_ && !(compiling_ && first_code_failed());
        // Another store of the module may have had its code made.
        if (outermost && first_->module->all_code_made()) {
            try {
                move_to_compiled();
            } catch (const Failure&) {
                // The compiler could not take the instance (its memory refused, say): it runs on
                // where it is, as it would have without the compiler.
                stay_ = true;
            }
        }
        const Depth depth(depth_);
        const auto [side, ref] = resolve(func);
        if (!outermost || compiling_) {
            state(side).call(ref, args, results);
            return;
        }
        // The guest's time on the interpreter decides when compiling starts (see the opening notes).
        const auto began = std::chrono::steady_clock::now();
        struct Clock {
            TieredStore& store;
            std::chrono::steady_clock::time_point began;
            ~Clock() { store.interpreted_for(std::chrono::steady_clock::now() - began); }
        } clock{*this, began};
        state(side).call(ref, args, results);
    }

    std::uint64_t memory_size(Ref memory) override {
        const auto [side, ref] = resolve(memory);
        return state(side).memory_size(ref);
    }

    std::uint8_t* memory_data(Ref memory) override {
        const auto [side, ref] = resolve(memory);
        return state(side).memory_data(ref);
    }

    std::uint32_t table_size(Ref table) override {
        const auto [side, ref] = resolve(table);
        return state(side).table_size(ref);
    }

    std::optional<Ref> table_get(Ref table, std::uint32_t index) override {
        const auto [side, ref] = resolve(table);
        const std::optional<Ref> found = state(side).table_get(ref, index);
        if (!found) return std::nullopt;
        return from(side, *found);
    }

    std::uint64_t fuel() const override { return on_interpreter() ? interpreted_->fuel() : compiled_->fuel(); }
    void set_fuel(std::uint64_t units) override {
        fuel_ = units;
        compiled_->set_fuel(units);
        if (interpreted_) interpreted_->set_fuel(units);
    }

    std::shared_ptr<InterruptFlag> interrupt_flag() const override { return compiled_->interrupt_flag(); }

    InstanceImage image(Ref) override { throw Failure{Fault::usage, TrapCode::other, "no image of a tiered store"}; }
    Ref adopt(const ModuleCode&, const std::vector<Binding>&, const InstanceImage&) override {
        throw Failure{Fault::usage, TrapCode::other, "a tiered store adopts no instance"};
    }

private:
    enum class Side { interpreter, compiler };

    /// Counts a call from the host while it runs.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    };

    /// The instance that started on the interpreter, with what made it.
    struct First {
        std::shared_ptr<const ModuleCode> module;  // the compiler's
        std::vector<Binding> bindings;
        Ref instance;
    };

    /// One object of the store: its ref on either back end it lives on.
    struct Entry {
        std::optional<Ref> interpreter;
        std::optional<Ref> compiler;
    };

    bool on_interpreter() const { return interpreted_ && !moved_; }

    /// Whether some of the first instance's code failed for good (said once for the module, by
    /// whichever of its stores finds it first): the store then stays on the interpreter.
    bool first_code_failed() {
        if (!first_->module->code_failure()) return false;
        if (const std::optional<std::string> why = first_->module->untold_code_failure()) {
            tarkel::foundation::write_err("[wasm] a module's code could not be made (" + *why +
                                          "): its instances stay on the interpreter\n");
        }
        stay_ = true;
        return true;
    }

    /// The first instance has run `spent` more on the interpreter: past compile_after_ in all,
    /// its module's code starts compiling. A run that ends sooner would spend more on the
    /// compiler, and on waiting at its exit for the compiles still running, than it gets back.
    void interpreted_for(std::chrono::steady_clock::duration spent) noexcept {
        interpreted_time_ += spent;
        if (interpreted_time_ < compile_after_) return;
        compiling_ = true;
        try {
            first_->module->make_all_code();
        } catch (const std::exception&) {
            // Nothing could be queued (memory ran short): the instance goes on where it is.
        }
    }
    StoreState& state(Side side) { return side == Side::interpreter ? *interpreted_ : *compiled_; }

    /// Where the object `ref` (this store's) lives now, and its ref there.
    std::pair<Side, Ref> resolve(Ref ref) const {
        const Entry& entry = entries_.at(ref);
        if (entry.compiler && !on_interpreter()) return {Side::compiler, *entry.compiler};
        if (entry.interpreter && on_interpreter()) return {Side::interpreter, *entry.interpreter};
        throw Failure{Fault::usage, TrapCode::other, "an object of the store is missing after its move"};
    }

    /// This store's ref for the object `ref` of one back end, made when first seen.
    Ref from(Side side, Ref ref) {
        auto& known = side == Side::interpreter ? by_interpreter_ : by_compiler_;
        if (const auto found = known.find(ref); found != known.end()) return found->second;
        const Ref own = entries_.size();
        Entry& entry = entries_.emplace_back();
        (side == Side::interpreter ? entry.interpreter : entry.compiler) = ref;
        known.emplace(ref, own);
        return own;
    }

    /// Links the compiler's ref `compiled` to the object this store knows by the interpreter's
    /// `interpreted`.
    void pair(Ref interpreted, Ref compiled) {
        const Ref own = from(Side::interpreter, interpreted);
        entries_[own].compiler = compiled;
        by_compiler_[compiled] = own;
    }

    /// The host functions of `bindings`, each seeing its calling instance by this store's ref.
    std::vector<Binding> wrap(const std::vector<Binding>& bindings, Side side) {
        std::vector<Binding> out = bindings;
        for (Binding& binding : out) {
            if (!binding.host) continue;
            binding.host = std::make_shared<const HostCall>(
                [this, side, host = binding.host](std::optional<Ref> caller, const std::uint64_t* params,
                                                  std::uint64_t* results) {
                    std::optional<Ref> own;
                    if (caller) own = from(side, *caller);
                    (*host)(own, params, results);
                });
        }
        return out;
    }

    /// `bindings` for `side`: functions of the store by that side's refs.
    std::vector<Binding> bindings_on(Side side, const std::vector<Binding>& bindings) {
        std::vector<Binding> out = wrap(bindings, side);
        for (Binding& binding : out) {
            if (!binding.host) binding.func = resolve(binding.func).second;
        }
        return out;
    }

    /// The store's side on the interpreter, made on first need with the store's fuel and its
    /// interruption request.
    StoreState& interpreter_store() {
        if (!interpreted_) interpreted_ = interpreter_core_.new_store_sharing(fuel_, compiled_->interrupt_flag());
        return *interpreted_;
    }

    /// An instance of a store that stays on the interpreter, where every object of the store lives.
    Ref instantiate_interpreted(const TieredModule& module, const std::vector<Binding>& bindings) {
        const Ref instance = interpreter_store().instantiate(module.interpreted_form(interpreter_core_),
                                                             bindings_on(Side::interpreter, bindings));
        return from(Side::interpreter, instance);
    }

    /// Carries the first instance over to the compiler, unless it has been.
    void move_to_compiled() {
        if (!on_interpreter()) return;
        if (!first_) {
            // The only instance begun on the interpreter failed to instantiate: nothing to carry.
            moved_ = true;
            interpreted_.reset();
            return;
        }
        const InstanceImage image = interpreted_->image(first_->instance);
        const Ref instance = compiled_->adopt(*first_->module, wrap(first_->bindings, Side::compiler), image);
        // The interpreter's memory went as it was copied: nothing may run there again, whatever
        // fails below (a handle that then misses its object fails, and no call sees a memory
        // emptied under it).
        moved_ = true;
        const std::unique_ptr<StoreState> gone = std::move(interpreted_);
        const InstanceImage compiled = compiled_->image(instance);
        pair(first_->instance, instance);
        const auto pair_all = [&](const std::vector<Ref>& from_refs, const std::vector<Ref>& to_refs) {
            for (std::size_t i = 0; i < from_refs.size() && i < to_refs.size(); ++i) pair(from_refs[i], to_refs[i]);
        };
        pair_all(image.funcs, compiled.funcs);
        pair_all(image.tables, compiled.tables);
        pair_all(image.memories, compiled.memories);
        pair_all(image.globals, compiled.globals);
    }

    const EngineCore& interpreter_core_;
    std::unique_ptr<StoreState> compiled_;
    std::chrono::milliseconds compile_after_;
    bool metered_;                             // the stores count fuel: none starts on the interpreter to move later
    std::uint64_t fuel_;                       // the store's fuel as last set, for its side on the interpreter
    std::unique_ptr<StoreState> interpreted_;  // until the move
    std::optional<First> first_;
    bool moved_ = false;      // the store runs on the compiler: its first instance moved, or one began there
    bool compiling_ = false;  // the module's code has been asked for
    std::chrono::steady_clock::duration interpreted_time_{};  // outermost calls on the interpreter
    bool stay_ = false;           // the store stays on the interpreter for good (see the opening notes)
    int depth_ = 0;               // calls from the host in progress (more than one: a host function called back)
    std::vector<Entry> entries_;  // by this store's ref
    std::map<Ref, Ref> by_interpreter_, by_compiler_;
};

class TieredEngine final : public EngineCore {
public:
    TieredEngine(std::shared_ptr<const EngineCore> interpreter, std::shared_ptr<const EngineCore> compiler,
                 std::chrono::milliseconds compile_after)
        : interpreter_(std::move(interpreter)), compiler_(std::move(compiler)), compile_after_(compile_after) {}

    bool consume_fuel() const override { return compiler_->consume_fuel(); }
    bool guard_regions() const override { return compiler_->guard_regions(); }

    std::unique_ptr<ModuleCode> compile(const std::uint8_t* bytes, std::size_t size) const override {
        auto module = std::make_unique<TieredModule>();
        try {
            module->compiled = compiler_->compile(bytes, size);
        } catch (const Failure& failure) {
            // A valid module the compiler does not take runs on the interpreter.
            if (failure.fault != Fault::unsupported) throw;
            module->refusal = failure.message;
        }
        // The compiler has validated the bytes, or found them valid in its code cache. A metered
        // store starts no instance on the interpreter: it reads the module there only where it
        // stays there, its first module refused by the compiler.
        if (!module->code_kept() && !(consume_fuel() && module->compiled)) {
            module->interpreted = interpreter_->compile_valid(bytes, size);
        } else {
            module->keep_bytes(bytes, size);
        }
        const ModuleCode& read = module->compiled ? *module->compiled : *module->interpreted;
        module->imports = read.imports;
        module->exports = read.exports;
        return module;
    }

    std::unique_ptr<StoreState> new_store(std::uint64_t initial_fuel) const override {
        return std::make_unique<TieredStore>(*interpreter_, *compiler_, compile_after_, initial_fuel);
    }

private:
    std::shared_ptr<const EngineCore> interpreter_;
    std::shared_ptr<const EngineCore> compiler_;
    std::chrono::milliseconds compile_after_;
};

}  // namespace

std::shared_ptr<const EngineCore> make_tiered_engine(std::shared_ptr<const EngineCore> interpreter,
                                                     std::shared_ptr<const EngineCore> compiler,
                                                     std::chrono::milliseconds compile_after) {
    return std::make_shared<TieredEngine>(std::move(interpreter), std::move(compiler), compile_after);
}

}  // namespace wasm_rt::backend
