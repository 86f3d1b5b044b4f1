// The interpreter back end of wasm_runtime.h, on wabt's interp library. Compiled as C++17 (wabt's
// headers do not compile as C++20) in its own object library; the only file that includes wabt.
//
// Why it reaches into wabt's Thread: the interpreter's public API starts a call only through
// Func::Call, which runs it to completion with no way to count or stop it. So this file pushes
// the arguments and the call frame itself (Thread::PushValues / PushCall / PopValues), and trims a
// thread back to an earlier height when a call made from inside a host function traps, so the
// outer guest call can go on.
//
// Metered calls step with Thread::StepInternal rather than the public Thread::Step: Step roots
// and unroots the running function on every instruction, and bench/wasm_engine measured metered
// runs through it at 55-65 % of the unmetered speed (biquad 1.8-2.3 vs 3.0-3.6 M samples/s,
// FFT 137-141 vs 185-260 k samples/s), against 95-105 % through StepInternal. Unmetered calls use
// the public Thread::Run, a few thousand instructions at a time, looking for an interruption
// between them. The rooting Step does guards against the store's garbage collector,
// which nothing here ever runs. Everything else uses the public API.
#include "plugin_hosts/wasm_runtime_backend.h"
#include "plugin_hosts/wasm_runtime_body_shape.h"

#include "wabt/binary-reader-nop.h"
#include "wabt/binary-reader.h"
#include "wabt/binary-writer.h"
#include "wabt/config.h"
#include "wabt/error.h"
#include "wabt/feature.h"
#include "wabt/interp/binary-reader-interp.h"
#include "wabt/interp/interp.h"
#include "wabt/ir.h"
#include "wabt/stream.h"
#include "wabt/validator.h"
#include "wabt/wast-lexer.h"
#include "wabt/wast-parser.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace wasm_rt::backend {
namespace {

namespace wi = wabt::interp;

// ---- access to the interpreter thread's call set-up ----
//
// Naming a private member in an explicit instantiation is exempt from access checks; the friend
// function defined by that instantiation hands out the member pointer.
template <typename Tag, typename Tag::type Member>
struct Grant {
    friend typename Tag::type member(Tag) { return Member; }
};

struct PushValuesTag {
    using type = void (wi::Thread::*)(const wi::ValueTypes&, const wi::Values&);
    friend type member(PushValuesTag);
};
struct PopValuesTag {
    using type = void (wi::Thread::*)(const wi::ValueTypes&, wi::Values*);
    friend type member(PopValuesTag);
};
struct PushCallTag {
    using type = wi::RunResult (wi::Thread::*)(const wi::DefinedFunc&, wi::Trap::Ptr*);
    friend type member(PushCallTag);
};
struct StepTag {
    using type = wi::RunResult (wi::Thread::*)(wi::Trap::Ptr*);
    friend type member(StepTag);
};
struct FramesTag {
    using type = std::vector<wi::Frame> wi::Thread::*;
    friend type member(FramesTag);
};
struct ValuesTag {
    using type = std::vector<wi::Value> wi::Thread::*;
    friend type member(ValuesTag);
};
struct RefsTag {
    using type = std::vector<wi::u32> wi::Thread::*;
    friend type member(RefsTag);
};
struct ExceptionsTag {
    using type = wi::RefVec wi::Thread::*;
    friend type member(ExceptionsTag);
};

template struct Grant<PushValuesTag, &wi::Thread::PushValues>;
template struct Grant<PopValuesTag, &wi::Thread::PopValues>;
template struct Grant<PushCallTag, &wi::Thread::PushCall>;
template struct Grant<StepTag, &wi::Thread::StepInternal>;
template struct Grant<FramesTag, &wi::Thread::frames_>;
template struct Grant<ValuesTag, &wi::Thread::values_>;
template struct Grant<RefsTag, &wi::Thread::refs_>;
template struct Grant<ExceptionsTag, &wi::Thread::exceptions_>;

/// The heights of a thread's stacks before a call, to trim back to when that call traps.
struct Heights {
    std::size_t frames;
    std::size_t values;
    std::size_t exceptions;
};

Heights heights_of(wi::Thread& thread) {
    return {(thread.*member(FramesTag{})).size(), (thread.*member(ValuesTag{})).size(),
            (thread.*member(ExceptionsTag{})).size()};
}

void trim_to(wi::Thread& thread, const Heights& h) {
    auto& frames = thread.*member(FramesTag{});
    auto& values = thread.*member(ValuesTag{});
    auto& refs = thread.*member(RefsTag{});
    auto& exceptions = thread.*member(ExceptionsTag{});
    if (frames.size() > h.frames) {
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(h.frames), frames.end());
    }
    if (values.size() > h.values) {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(h.values), values.end());
    }
    while (!refs.empty() && refs.back() >= h.values) {
        refs.pop_back();
    }
    if (exceptions.size() > h.exceptions) {
        exceptions.erase(exceptions.begin() + static_cast<std::ptrdiff_t>(h.exceptions), exceptions.end());
    }
}

// ---- type and value conversion ----

Type to_type(wabt::Type type) {
    switch (type) {
        case wabt::Type::I32:
            return Type::i32;
        case wabt::Type::I64:
            return Type::i64;
        case wabt::Type::F32:
            return Type::f32;
        case wabt::Type::F64:
            return Type::f64;
        case wabt::Type::V128:
            return Type::v128;
        case wabt::Type::FuncRef:
            return Type::funcref;
        default:
            return Type::externref;
    }
}

wabt::Type to_wabt(Type type) {
    switch (type) {
        case Type::i32:
            return wabt::Type::I32;
        case Type::i64:
            return wabt::Type::I64;
        case Type::f32:
            return wabt::Type::F32;
        case Type::f64:
            return wabt::Type::F64;
        case Type::v128:
            return wabt::Type::V128;
        case Type::funcref:
            return wabt::Type::FuncRef;
        case Type::externref:
            return wabt::Type::ExternRef;
    }
    return wabt::Type::I32;
}

Signature to_signature(const wi::FuncType& type) {
    Signature sig;
    for (auto t : type.params) sig.params.push_back(to_type(t));
    for (auto t : type.results) sig.results.push_back(to_type(t));
    return sig;
}

wi::FuncType to_wabt(const Signature& sig) {
    wi::ValueTypes params, results;
    for (auto t : sig.params) params.push_back(to_wabt(t));
    for (auto t : sig.results) results.push_back(to_wabt(t));
    return wi::FuncType(params, results);
}

Kind to_kind(wabt::ExternalKind kind) {
    switch (kind) {
        case wabt::ExternalKind::Func:
            return Kind::func;
        case wabt::ExternalKind::Table:
            return Kind::table;
        case wabt::ExternalKind::Memory:
            return Kind::memory;
        case wabt::ExternalKind::Global:
            return Kind::global;
        case wabt::ExternalKind::Tag:
            return Kind::tag;
    }
    return Kind::tag;
}

/// The slots a value of `type` takes in the back end's transport (two for a v128).
std::size_t slots_of(wabt::Type type) { return type == wabt::Type::V128 ? 2 : 1; }

/// The value of `type` in `slots` (a v128 takes the two, low half first).
wi::Value to_value(wabt::Type type, const std::uint64_t* slots) {
    const std::uint64_t bits = slots[0];
    switch (type) {
        case wabt::Type::V128: {
            v128 vector;
            vector.set_u64(0, slots[0]);
            vector.set_u64(1, slots[1]);
            return wi::Value::Make(vector);
        }
        case wabt::Type::I64:
            return wi::Value::Make(static_cast<wi::u64>(bits));
        case wabt::Type::F32: {
            auto b = static_cast<std::uint32_t>(bits);
            float f;
            std::memcpy(&f, &b, sizeof f);
            return wi::Value::Make(f);
        }
        case wabt::Type::F64: {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return wi::Value::Make(d);
        }
        default:
            return wi::Value::Make(static_cast<wi::u32>(bits));
    }
}

/// Writes `value` of `type` into `slots` (a v128 into the two).
void to_slots(wabt::Type type, const wi::Value& value, std::uint64_t* slots);

std::uint64_t to_bits(wabt::Type type, const wi::Value& value) {
    switch (type) {
        case wabt::Type::I64:
            return value.Get<wi::u64>();
        case wabt::Type::F32: {
            float f = value.Get<wi::f32>();
            std::uint32_t b;
            std::memcpy(&b, &f, sizeof b);
            return b;
        }
        case wabt::Type::F64: {
            double d = value.Get<wi::f64>();
            std::uint64_t b;
            std::memcpy(&b, &d, sizeof b);
            return b;
        }
        default:
            return value.Get<wi::u32>();
    }
}

void to_slots(wabt::Type type, const wi::Value& value, std::uint64_t* slots) {
    if (type == wabt::Type::V128) {
        const v128 vector = value.Get<v128>();
        slots[0] = vector.u64(0);
        slots[1] = vector.u64(1);
        return;
    }
    slots[0] = to_bits(type, value);
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

TrapCode classify(const std::string& message) {
    if (message == "unreachable executed") return TrapCode::unreachable;
    if (message == "integer divide by zero") return TrapCode::integer_divide_by_zero;
    if (message == "integer overflow") return TrapCode::integer_overflow;
    if (message == "invalid conversion to integer") return TrapCode::bad_conversion_to_integer;
    if (starts_with(message, "out of bounds memory access")) return TrapCode::memory_out_of_bounds;
    if (starts_with(message, "out of bounds table access") || message == "undefined table index") {
        return TrapCode::table_out_of_bounds;
    }
    if (message == "uninitialized table element") return TrapCode::empty_table_slot;
    if (message == "indirect call signature mismatch") return TrapCode::indirect_call_type_mismatch;
    if (message == "call stack exhausted") return TrapCode::call_stack_exhausted;
    return TrapCode::other;
}

/// The first finding, with where it was found, on one line.
std::string describe(const wabt::Errors& errors, bool text) {
    for (const auto& error : errors) {
        if (error.error_level != wabt::ErrorLevel::Error) continue;
        std::string where;
        if (text) {
            where = "line " + std::to_string(error.loc.line) + ":" + std::to_string(error.loc.first_column) + ": ";
        } else {
            where = "at byte " + std::to_string(error.loc.offset) + ": ";
        }
        std::string message = error.message;
        for (char& c : message) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        return where + message;
    }
    return "the engine refused the module";
}

// ---- validation ----

/// The reading options of every binary module: a custom section that runs past its end is a
/// malformed module, not one to run anyway.
wabt::ReadBinaryOptions read_options(const wabt::Features& features) {
    return wabt::ReadBinaryOptions(features, nullptr, false, true, true);
}

}  // namespace

bool BodyShape::OnError(const wabt::Error&) { return true; }  // the reader's own errors: see finding()

wabt::Result BodyShape::BeginFunctionBody(wabt::Index index, wabt::Offset) {
    function_ = index;
    in_body_ = true;
    open_ = 1;
    return wabt::Result::Ok;
}

// Constant expressions (initialisers, segment offsets) come through these callbacks too; the
// reader ends each at its first "end", so only function bodies are looked at.
wabt::Result BodyShape::OnOpcode(wabt::Opcode) {
    if (!in_body_ || open_ > 0) return wabt::Result::Ok;
    return refuse("function " + std::to_string(function_) + " has operators after its final end");
}

wabt::Result BodyShape::OnBlockExpr(wabt::Type) { return open(); }
wabt::Result BodyShape::OnLoopExpr(wabt::Type) { return open(); }
wabt::Result BodyShape::OnIfExpr(wabt::Type) { return open(); }
wabt::Result BodyShape::OnTryExpr(wabt::Type) { return open(); }
wabt::Result BodyShape::OnEndExpr() { return close(); }
wabt::Result BodyShape::OnDelegateExpr(wabt::Index) { return close(); }  // ends its try

wabt::Result BodyShape::EndFunctionBody(wabt::Index) {
    in_body_ = false;
    if (open_ == 0) return wabt::Result::Ok;
    return refuse("function " + std::to_string(function_) + " ends with a block left open");
}

wabt::Result BodyShape::open() {
    if (in_body_) ++open_;
    return wabt::Result::Ok;
}

wabt::Result BodyShape::close() {
    if (!in_body_) return wabt::Result::Ok;
    if (open_ == 0) return refuse("function " + std::to_string(function_) + " closes more blocks than it opens");
    --open_;
    return wabt::Result::Ok;
}

wabt::Result BodyShape::refuse(const std::string& why) {
    if (finding_.empty()) finding_ = "at byte " + std::to_string(state ? state->offset : 0) + ": " + why;
    return wabt::Result::Error;
}

namespace {

// ---- engine and module ----

class WabtModule : public ModuleCode {
public:
    wi::ModuleDesc desc;  // with its start function taken out (run metered instead)
    std::optional<wi::Index> start;
    /// The most value slots one instruction of the module adds: the locals of its widest function,
    /// which one instruction sets out as the function starts, or the results of a call of a host
    /// function (StepRoom).
    std::size_t widest_locals = 0;
    std::size_t widest_results = 0;
};

class WabtEngine;

// ---- store ----

/// Instructions an unmetered call runs between two looks at the interruption request: a few
/// microseconds of guest code.
constexpr std::uint32_t STEPS_PER_LOOK = 4096;

/// Holds a thread's operand and local slots to INTERPRETER_VALUE_BYTES as they are pushed, which
/// wabt does without a bound of its own: one instruction, the one that sets out a function's
/// locals as it starts, adds them all at once, so a call of a function of a million locals would
/// take 16 MB in one step and a recursion through it gigabytes between two looks. A slice of
/// instructions is as long as cannot take the slots past the cap whatever its instructions are;
/// where the next alone could, it runs alone once it is seen to fit, and a call whose locals do
/// not fit ends "call stack exhausted" before they are pushed.
class StepRoom {
public:
    /// Takes a module's widest instructions (WabtModule) into account as it is instantiated.
    void widen(std::size_t locals, std::size_t results) {
        widest_locals_ = std::max(widest_locals_, locals);
        widest_other_ = std::max(widest_other_, results);
    }

    /// How many of `thread`'s next instructions may run before the slots are looked at again, at
    /// most STEPS_PER_LOOK; none when the next one does not fit.
    std::uint32_t steps(wi::Thread& thread) const {
        const std::size_t used = (thread.*member(ValuesTag{})).size();
        const std::size_t room = used < SLOTS ? SLOTS - used : 0;
        const std::size_t widest = std::max(widest_locals_, widest_other_);
        if (room >= widest) return static_cast<std::uint32_t>(std::min<std::size_t>(STEPS_PER_LOOK, room / widest));
        return next_growth(thread) <= room ? 1 : 0;
    }

private:
    static constexpr std::size_t SLOTS = INTERPRETER_VALUE_BYTES / sizeof(wi::Value);

    /// The most slots `thread`'s next instruction adds: a function's locals when it sets them out,
    /// else what any other instruction of the store adds.
    std::size_t next_growth(wi::Thread& thread) const {
        const wi::Frame& frame = (thread.*member(FramesTag{})).back();
        wi::Istream::Offset at = frame.offset;
        const wi::Instr next = frame.mod->desc().istream.Read(&at);
        return next.op == wabt::Opcode::InterpAlloca ? next.imm_u32 : widest_other_;
    }

    std::size_t widest_locals_ = 0;
    /// Any other instruction adds one slot at most, but a call of a host function its results.
    std::size_t widest_other_ = 1;
};

class WabtStore : public StoreState {
public:
    WabtStore(const wabt::Features& features, bool metered, std::uint64_t fuel, std::uint64_t max_memory_pages,
              std::shared_ptr<InterruptFlag> interrupt)
        : store_(features),
          metered_(metered),
          fuel_(fuel),
          interrupt_(std::move(interrupt)),
          max_memory_pages_(max_memory_pages) {}

    ~WabtStore() override {
        // Threads unregister from the store in their destructor, so they go first.
        idle_.reset();
    }

    Ref instantiate(const ModuleCode& code, const std::vector<Binding>& bindings) override {
        const auto& module = static_cast<const WabtModule&>(code);
        for (const auto& table : module.desc.tables) {
            if (table.type.limits.initial > MAX_TABLE_ELEMENTS) {
                throw Failure{Fault::instantiation_trap, TrapCode::other,
                              "table of " + std::to_string(table.type.limits.initial) + " elements is too large"};
            }
        }
        for (const auto& memory : module.desc.memories) {
            if (memory.type.limits.initial > max_memory_pages_) {
                throw Failure{Fault::instantiation_trap, TrapCode::other,
                              memory_over_limit(memory.type.limits.initial, max_memory_pages_)};
            }
        }
        wi::RefVec imports;
        for (const auto& binding : bindings) {
            if (binding.host) {
                imports.push_back(make_host_func(binding).ref());
            } else {
                imports.push_back(wi::Ref{binding.func});
            }
        }
        wi::Module::Ptr mod = wi::Module::New(store_, module.desc);
        wi::Trap::Ptr trap;
        wi::Instance::Ptr instance = wi::Instance::Instantiate(store_, mod.ref(), imports, &trap);
        if (!instance) {
            std::string message = trap ? trap->message() : "instantiation failed";
            throw Failure{Fault::instantiation_trap, classify(message), message};
        }
        instances_.push_back(instance);
        room_.widen(module.widest_locals, module.widest_results);
        if (module.start) {
            wi::Ref start = instance->funcs()[*module.start];
            try {
                call(start.index, nullptr, nullptr);
            } catch (const Failure& failure) {
                throw Failure{Fault::instantiation_trap, failure.trap, failure.message};
            }
        }
        return instance.ref().index;
    }

    std::optional<Ref> find_export(Ref instance_ref, std::string_view name, Kind* kind) override {
        auto instance = store_.UnsafeGet<wi::Instance>(wi::Ref{instance_ref});
        auto mod = store_.UnsafeGet<wi::Module>(instance->module());
        const auto& types = mod->export_types();
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (types[i].name == name) {
                *kind = to_kind(types[i].type->kind);
                return instance->exports()[i].index;
            }
        }
        return std::nullopt;
    }

    Signature signature(Ref func) override { return to_signature(store_.UnsafeGet<wi::Func>(wi::Ref{func})->type()); }

    void call(Ref func_ref, const std::uint64_t* args, std::uint64_t* results) override {
        wi::Func::Ptr func = store_.UnsafeGet<wi::Func>(wi::Ref{func_ref});
        const wi::FuncType& type = func->type();
        wi::Values params(type.params.size());
        std::size_t at = 0;
        for (std::size_t i = 0; i < params.size(); ++i) {
            params[i] = to_value(type.params[i], args + at);
            at += slots_of(type.params[i]);
        }
        wi::Values out;
        if (auto* host = wabt::dyn_cast<wi::HostFunc>(func.get())) {
            // Called straight from the host: no guest instruction runs and there is no caller.
            wi::Thread thread(store_);
            wi::Trap::Ptr trap;
            out.resize(type.results.size());
            if (wabt::Failed(host->Call(thread, params, out, &trap))) {
                rethrow_pending();
                fail(trap);
            }
        } else {
            out = run(func.As<wi::DefinedFunc>(), params);
        }
        at = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            to_slots(type.results[i], out[i], results + at);
            at += slots_of(type.results[i]);
        }
    }

    std::uint64_t memory_size(Ref memory) override { return store_.UnsafeGet<wi::Memory>(wi::Ref{memory})->ByteSize(); }

    std::uint8_t* memory_data(Ref memory) override {
        return store_.UnsafeGet<wi::Memory>(wi::Ref{memory})->UnsafeData();
    }

    std::uint32_t table_size(Ref table) override { return store_.UnsafeGet<wi::Table>(wi::Ref{table})->size(); }

    std::optional<Ref> table_get(Ref table_ref, std::uint32_t index) override {
        auto table = store_.UnsafeGet<wi::Table>(wi::Ref{table_ref});
        wi::Ref entry = table->elements()[index];
        if (entry == wi::Ref::Null || !store_.Is<wi::Func>(entry)) {
            return std::nullopt;
        }
        return entry.index;
    }

    std::uint64_t fuel() const override { return fuel_; }
    void set_fuel(std::uint64_t units) override { fuel_ = units; }
    std::shared_ptr<InterruptFlag> interrupt_flag() const override { return interrupt_; }

    InstanceImage image(Ref instance_ref) override {
        auto instance = store_.UnsafeGet<wi::Instance>(wi::Ref{instance_ref});
        InstanceImage image;
        std::map<std::size_t, std::uint32_t> function_index;  // by the function's Ref
        for (const wi::Ref& func : instance->funcs()) {
            function_index.emplace(func.index, static_cast<std::uint32_t>(image.funcs.size()));
            image.funcs.push_back(func.index);
        }
        const auto reference = [&](const wi::Ref& ref) {
            if (ref == wi::Ref::Null) return InstanceImage::NO_FUNCTION;
            const auto found = function_index.find(ref.index);
            // Only this instance's functions get into its tables and globals: its imports are
            // host functions, and externref values never cross from the host.
            if (found == function_index.end()) throw Failure{Fault::usage, TrapCode::other, "a foreign reference"};
            return found->second;
        };
        for (const wi::Ref& ref : instance->tables()) {
            image.tables.push_back(ref.index);
            std::vector<std::uint32_t> elements;
            for (const wi::Ref& element : store_.UnsafeGet<wi::Table>(ref)->elements()) {
                elements.push_back(reference(element));
            }
            image.table_elements.push_back(std::move(elements));
        }
        for (const wi::Ref& ref : instance->memories()) {
            image.memories.push_back(ref.index);
            if (image.memories.size() == 1) {
                auto memory = store_.UnsafeGet<wi::Memory>(ref);
                image.memory = memory->UnsafeData();
                image.memory_bytes = memory->ByteSize();
            }
        }
        for (const wi::Ref& ref : instance->globals()) {
            image.globals.push_back(ref.index);
            auto global = store_.UnsafeGet<wi::Global>(ref);
            const wabt::Type type = global->type().type;
            std::uint64_t slots[2] = {0, 0};
            if (type == wabt::Type::FuncRef || type == wabt::Type::ExternRef) {
                slots[0] = reference(global->Get().Get<wi::Ref>());
            } else {
                to_slots(type, global->Get(), slots);
            }
            image.global_values.insert(image.global_values.end(), slots, slots + 2);
        }
        // A dropped segment is an empty one; one empty from the start behaves the same.
        for (const wi::ElemSegment& segment : instance->elems()) image.elems_dropped.push_back(segment.size() == 0);
        for (const wi::DataSegment& segment : instance->datas()) image.datas_dropped.push_back(segment.size() == 0);
        return image;
    }

    Ref adopt(const ModuleCode&, const std::vector<Binding>&, const InstanceImage&) override {
        throw Failure{Fault::usage, TrapCode::other, "the interpreter takes no instance from another back end"};
    }

private:
    wi::HostFunc::Ptr make_host_func(const Binding& binding) {
        std::shared_ptr<const HostCall> host = binding.host;
        wi::FuncType type = to_wabt(binding.signature);
        return wi::HostFunc::New(store_, type,
                                 [this, host, type](wi::Thread& thread, const wi::Values& params, wi::Values& results,
                                                    wi::Trap::Ptr* out_trap) -> wabt::Result {
                                     // libwabt is built without exceptions: nothing may unwind through it. The
                                     // exception waits here until the guest call has ended, then run() rethrows it.
                                     try {
                                         std::vector<std::uint64_t> in(params.size());
                                         std::vector<std::uint64_t> res(results.size(), 0);
                                         for (std::size_t i = 0; i < in.size(); ++i) {
                                             in[i] = to_bits(type.params[i], params[i]);
                                         }
                                         std::optional<Ref> caller;
                                         if (wi::Instance* instance = thread.GetCallerInstance()) {
                                             caller = instance->self().index;
                                         }
                                         (*host)(caller, in.data(), res.data());
                                         for (std::size_t i = 0; i < res.size(); ++i) {
                                             results[i] = to_value(type.results[i], &res[i]);
                                         }
                                         return wabt::Result::Ok;
                                     } catch (...) {
                                         pending_ = std::current_exception();
                                         *out_trap = wi::Trap::New(store_, "host function failed");
                                         return wabt::Result::Error;
                                     }
                                 });
    }

    /// Why step() ended a call that had not finished.
    enum class Stop { none, out_of_fuel, interrupted };

    /// Runs a guest function to its end. A call made while another guest call is running (from
    /// a host function) continues on that call's thread, so the thread's call stack limit bounds
    /// host-guest recursion as it bounds plain recursion.
    wi::Values run(const wi::DefinedFunc::Ptr& func, const wi::Values& params) {
        wi::Thread* outer = active_;
        // A guest recursing through host functions grows the native stack with every level, and
        // could pass its end before the thread's own call limit: it ends where compiled code would.
        if (outer && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < guest_stack_limit()) {
            throw Failure{Fault::trap, TrapCode::call_stack_exhausted, "call stack exhausted"};
        }
        wi::Thread* thread = outer;
        if (!thread) {
            if (!idle_) {
                idle_ = std::make_unique<wi::Thread>(store_);
                // wabt ends a call when its frames fill the capacity they were given.
                (idle_.get()->*member(FramesTag{})).reserve(INTERPRETER_CALL_DEPTH);
            }
            thread = idle_.get();
        }
        const Heights before = heights_of(*thread);
        const wi::FuncType& type = func->type();
        wi::Trap::Ptr trap;
        Stop stop = Stop::none;
        (thread->*member(PushValuesTag{}))(type.params, params);
        wi::RunResult result = (thread->*member(PushCallTag{}))(*func, &trap);
        if (result != wi::RunResult::Trap) {
            active_ = thread;
            result = step(*thread, &trap, &stop);
            active_ = outer;
        }
        // wabt 1.0.32 drops the trap of a call_indirect whose callee finds the call stack full
        // and runs on as if the call had returned; the trap it recorded still ends the call.
        if (result == wi::RunResult::Return && trap) result = wi::RunResult::Trap;
        if (result == wi::RunResult::Return) {
            wi::Values out;
            (thread->*member(PopValuesTag{}))(type.results, &out);
            return out;
        }
        if (outer) {
            trim_to(*thread, before);
        } else {
            idle_.reset();  // a fresh thread for the next call; this one holds the dead frames
        }
        end_abnormally(stop, result, trap);
    }

    /// Throws what ended a call that did not return. Kept out of run(), whose frame every level
    /// of host-guest recursion repeats on the native stack.
    [[noreturn]] __attribute__((noinline)) void end_abnormally(Stop stop, wi::RunResult result,
                                                               const wi::Trap::Ptr& trap) {
        rethrow_pending();
        if (stop == Stop::out_of_fuel) {
            throw Failure{Fault::trap, TrapCode::out_of_fuel, "all fuel consumed"};
        }
        if (stop == Stop::interrupted) {
            interrupt_->store(0);
            throw Failure{Fault::trap, TrapCode::interrupted, "interrupted"};
        }
        if (result == wi::RunResult::Exception) {
            throw Failure{Fault::trap, TrapCode::other, "uncaught exception"};
        }
        fail(trap);
    }

    /// The one place fuel is counted and interruption looked for: every guest entry (exports,
    /// table functions, start functions, calls from host functions) runs its instructions here.
    /// Metered, each instruction costs one unit and runs only while fuel is left; free, the
    /// instructions run in slices of at most STEPS_PER_LOOK through the public Thread::Run. Either
    /// way a slice is no longer than the value slots' room allows (StepRoom).
    wi::RunResult step(wi::Thread& thread, wi::Trap::Ptr* trap, Stop* stop) {
        const auto interrupted = [&] {
            if (interrupt_->load(std::memory_order_relaxed) == 0) return false;
            *stop = Stop::interrupted;
            return true;
        };
        const auto within_room = [&] {
            const std::uint32_t steps = room_.steps(thread);
            if (steps == 0) *trap = wi::Trap::New(store_, "call stack exhausted");
            return steps;
        };
        if (!metered_) {
            for (;;) {
                if (interrupted()) return wi::RunResult::Trap;
                const std::uint32_t steps = within_room();
                if (steps == 0) return wi::RunResult::Trap;
                const wi::RunResult result = thread.Run(static_cast<int>(steps), trap);
                if (result != wi::RunResult::Ok) return result;
            }
        }
        for (std::uint32_t left = 0;; --left) {
            if (left == 0 && (left = within_room()) == 0) return wi::RunResult::Trap;
            if (fuel_ == 0) {
                *stop = Stop::out_of_fuel;
                return wi::RunResult::Trap;
            }
            if (interrupted()) return wi::RunResult::Trap;
            --fuel_;
            wi::RunResult result = (thread.*member(StepTag{}))(trap);
            if (result != wi::RunResult::Ok) {
                return result;
            }
            if (*trap) {
                return wi::RunResult::Trap;  // the dropped call_indirect trap, caught where it fell
            }
        }
    }

    void rethrow_pending() {
        if (pending_) {
            std::rethrow_exception(std::exchange(pending_, nullptr));
        }
    }

    [[noreturn]] void fail(const wi::Trap::Ptr& trap) {
        std::string message = trap ? trap->message() : "trap";
        throw Failure{Fault::trap, classify(message), message};
    }

    wi::Store store_;
    StepRoom room_;
    bool metered_;
    std::uint64_t fuel_;
    std::shared_ptr<InterruptFlag> interrupt_;
    std::uint64_t max_memory_pages_;
    std::unique_ptr<wi::Thread> idle_;  // the thread of the outermost guest call, reused
    wi::Thread* active_ = nullptr;      // the thread of the guest call in progress, if any
    std::exception_ptr pending_;        // a host function's exception, until the guest ends
    std::vector<wi::Instance::Ptr> instances_;
};

class WabtEngine : public EngineCore {
public:
    WabtEngine(bool consume_fuel, std::uint64_t max_memory_pages)
        : consume_fuel_(consume_fuel), max_memory_pages_(max_memory_pages) {}

    bool consume_fuel() const override { return consume_fuel_; }

    std::unique_ptr<ModuleCode> compile(const std::uint8_t* bytes, std::size_t size) const override {
        validate_binary(bytes, size);
        return compile_valid(bytes, size);
    }

    std::unique_ptr<ModuleCode> compile_valid(const std::uint8_t* bytes, std::size_t size) const override {
        auto module = std::make_unique<WabtModule>();
        wabt::Errors errors;
        if (wabt::Failed(wi::ReadBinaryInterp("", bytes, size, read_options(features_), &errors, &module->desc))) {
            throw Failure{Fault::compile, TrapCode::other, describe(errors, false)};
        }
        auto& desc = module->desc;
        // The shared limits (wasm_runtime_backend.h): a table.grow past them fails as it would at
        // a declared maximum.
        for (auto& table : desc.tables) clamp(table.type.limits, MAX_TABLE_ELEMENTS);
        for (auto& memory : desc.memories) clamp(memory.type.limits, max_memory_pages_);
        if (!desc.starts.empty()) {
            module->start = desc.starts.front().func_index;
            desc.starts.clear();
        }
        for (const auto& import : desc.imports) {
            Import info{import.type.module, import.type.name, to_kind(import.type.type->kind), {}};
            if (auto* func = wabt::dyn_cast<wi::FuncType>(import.type.type.get())) {
                info.signature = to_signature(*func);
            }
            module->imports.push_back(std::move(info));
        }
        for (const auto& exp : desc.exports) {
            module->exports.push_back({exp.type.name, to_kind(exp.type.type->kind)});
        }
        for (const auto& func : desc.funcs) {
            std::size_t locals = 0;
            for (const auto& run : func.locals) locals += run.count;
            module->widest_locals = std::max(module->widest_locals, locals);
        }
        for (const auto& type : desc.func_types)
            module->widest_results = std::max(module->widest_results, type.results.size());
        return module;
    }

    std::unique_ptr<StoreState> new_store(std::uint64_t initial_fuel) const override {
        return new_store_sharing(initial_fuel, std::make_shared<InterruptFlag>(0));
    }

    std::unique_ptr<StoreState> new_store_sharing(std::uint64_t initial_fuel,
                                                  std::shared_ptr<InterruptFlag> interrupt) const override {
        return std::make_unique<WabtStore>(features_, consume_fuel_, initial_fuel, max_memory_pages_,
                                           std::move(interrupt));
    }

private:
    static void clamp(wabt::Limits& limits, std::uint64_t most) {
        if (!limits.has_max || limits.max > most) {
            limits.max = std::max<std::uint64_t>(most, limits.initial);
            limits.has_max = true;
        }
    }

    bool consume_fuel_;
    std::uint64_t max_memory_pages_;
    wabt::Features features_;
};

}  // namespace

std::shared_ptr<const EngineCore> make_wabt_engine(bool consume_fuel, std::uint64_t max_memory_pages) {
    return std::make_shared<WabtEngine>(consume_fuel, max_memory_pages);
}

namespace {

/// An unsigned LEB128 number of at most 32 bits at `at`, which it moves past; none when the bytes
/// end first or the number is longer.
std::optional<std::uint32_t> read_u32(const std::uint8_t* bytes, std::size_t size, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 35 && at < size; shift += 7) {
        const std::uint8_t byte = bytes[at++];
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80u)) {
            if (value > 0xFFFFFFFFu) return std::nullopt;
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

/// The interpreter's reader sets room aside for every data segment the DataCount section
/// announces before a single segment is read: a 124-byte module asked for 17 GB. Each segment
/// takes at least one byte of the module, so a count above its size is refused first. Everything
/// else about the sections is left to the reader.
void check_data_count(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint8_t DATA_COUNT_SECTION = 12;
    std::size_t at = 8;  // the magic and the version
    while (at < size) {
        const std::uint8_t id = bytes[at++];
        const std::optional<std::uint32_t> length = read_u32(bytes, size, at);
        if (!length || *length > size - at) return;
        const std::size_t end = at + *length;
        if (id == DATA_COUNT_SECTION) {
            const std::optional<std::uint32_t> count = read_u32(bytes, end, at);
            if (count && *count > size) {
                throw Failure{Fault::compile, TrapCode::other,
                              "the data count section announces " + std::to_string(*count) +
                                  " data segments, more than a module of " + std::to_string(size) + " bytes holds"};
            }
        }
        at = end;
    }
}

}  // namespace

void validate_binary(const std::uint8_t* bytes, std::size_t size) {
    BodyShape shape;
    validate_binary(bytes, size, shape);
}

void validate_binary(const std::uint8_t* bytes, std::size_t size, BodyShape& shape) {
    check_data_count(bytes, size);
    const wabt::Features features;
    wabt::Errors errors;
    wi::ModuleDesc desc;
    if (wabt::Failed(wi::ReadBinaryInterp("", bytes, size, read_options(features), &errors, &desc))) {
        throw Failure{Fault::compile, TrapCode::other, describe(errors, false)};
    }
    if (wabt::Failed(wabt::ReadBinary(bytes, size, &shape, read_options(features)))) {
        throw Failure{Fault::compile, TrapCode::other,
                      shape.finding().empty() ? "the engine refused the module" : shape.finding()};
    }
}

std::vector<std::uint8_t> wat_to_binary(std::string_view wat) {
    const wabt::Features features;
    wabt::Errors errors;
    auto lexer = wabt::WastLexer::CreateBufferLexer("", wat.data(), wat.size(), &errors);
    std::unique_ptr<wabt::Module> ir;
    wabt::WastParseOptions parse_options(features);
    if (wabt::Failed(wabt::ParseWatModule(lexer.get(), &ir, &errors, &parse_options))) {
        throw Failure{Fault::compile, TrapCode::other, describe(errors, true)};
    }
    wabt::ValidateOptions validate_options(features);
    if (wabt::Failed(wabt::ValidateModule(ir.get(), &errors, validate_options))) {
        throw Failure{Fault::compile, TrapCode::other, describe(errors, true)};
    }
    wabt::MemoryStream stream;
    wabt::WriteBinaryOptions write_options(features, true, false, false);
    if (wabt::Failed(wabt::WriteBinaryModule(&stream, ir.get(), write_options))) {
        throw Failure{Fault::compile, TrapCode::other, "the module text could not be encoded"};
    }
    return stream.output_buffer().data;
}

std::string wabt_engine_version() { return std::string("wabt-interp ") + WABT_VERSION_STRING; }

}  // namespace wasm_rt::backend
