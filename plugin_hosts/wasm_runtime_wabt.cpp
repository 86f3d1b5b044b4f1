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
          budget_(max_memory_pages) {}

    ~WabtStore() override {
        // Threads unregister from the store in their destructor, so they go first.
        idle_.reset();
    }

    Ref instantiate(const ModuleCode& code, const std::vector<Binding>& bindings) override {
        const auto& module = static_cast<const WabtModule&>(code);
        follow_growth();
        StoreDemand demand;
        for (const auto& table : module.desc.tables) demand.table_elements += table.type.limits.initial;
        for (const auto& memory : module.desc.memories) demand.memory_pages += memory.type.limits.initial;
        demand.tables = module.desc.tables.size();
        demand.memories = module.desc.memories.size();
        demand.globals = module.desc.globals.size();
        budget_.admit(demand);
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
        // Each function made keeps its own description; the store's copy of them, some 150 bytes
        // a function, has served (nothing reads it after instantiation).
        std::vector<wi::FuncDesc>().swap(const_cast<wi::ModuleDesc&>(mod->desc()).funcs);
        instances_.push_back(instance);
        for (std::size_t i = 0; i < instance->tables().size(); ++i) {
            wi::Table::Ptr table = store_.UnsafeGet<wi::Table>(instance->tables()[i]);
            const wabt::Limits& declared = module.desc.tables[i].type.limits;
            const std::uint64_t size = table->size();
            tables_.push_back({std::move(table), declared.has_max ? declared.max : UINT32_MAX, size});
        }
        for (std::size_t i = 0; i < instance->memories().size(); ++i) {
            wi::Memory::Ptr memory = store_.UnsafeGet<wi::Memory>(instance->memories()[i]);
            const std::uint64_t pages = memory->PageSize();
            memories_.push_back({std::move(memory), module.desc.memories[i].type.limits.max, pages});
        }
        share_room();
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
                                     if (stops_at_host_call(out_trap)) return wabt::Result::Error;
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

    /// A host call is a check point as a slice's end is: a request made while the guest ran (the
    /// watchdog's) ends the call before the host does any work; true then, the trap set.
    bool stops_at_host_call(wi::Trap::Ptr* out_trap) {
        if (interrupt_->load(std::memory_order_relaxed) == 0) return false;
        interrupt_->store(0);  // used up by the call it ends
        pending_ = std::make_exception_ptr(Failure{Fault::trap, TrapCode::interrupted, "interrupted"});
        *out_trap = wi::Trap::New(store_, "interrupted");
        return true;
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
                std::uint32_t steps = within_room();
                if (steps == 0) return wi::RunResult::Trap;
                if (watch_growth_) steps = 1;  // the maxima follow each growth (share_room)
                const wi::RunResult result = thread.Run(static_cast<int>(steps), trap);
                if (result != wi::RunResult::Ok) return result;
                if (watch_growth_) follow_growth();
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
            if (watch_growth_) follow_growth();
        }
    }

    // ---- the store's budget (StoreBudget) ----
    //
    // wabt grows a memory or a table up to the maximum in its type, which the store sets to what
    // its budget leaves: the object's size and the room left in its pool (memory pages, table
    // elements), within its declared maximum. An object that grows takes that room with it, so
    // while it is the only one of its pool that can grow the maxima stay right. With two that can,
    // one growing leaves the other's too high: then the guest runs an instruction at a time and
    // the maxima follow each growth before the next instruction, which can grow only one object.

    /// A memory or table of the store, with its declared maximum and the size the budget counts.
    template <typename Object>
    struct Held {
        typename Object::Ptr object;
        std::uint64_t declared_max;
        std::uint64_t counted;
    };

    static std::uint64_t size_of(wi::Table& table) { return table.size(); }
    static std::uint64_t size_of(wi::Memory& memory) { return memory.PageSize(); }

    /// Counts what the objects grew by since they were last counted; sets the maxima again when
    /// something grew.
    void follow_growth() {
        bool grew = false;
        for (Held<wi::Table>& table : tables_) {
            const std::uint64_t size = size_of(*table.object);
            if (size == table.counted) continue;
            (void)budget_.grow_table(size - table.counted);  // within the room its maximum gave
            table.counted = size;
            grew = true;
        }
        for (Held<wi::Memory>& memory : memories_) {
            const std::uint64_t pages = size_of(*memory.object);
            if (pages == memory.counted) continue;
            (void)budget_.grow_memory(pages - memory.counted);
            memory.counted = pages;
            grew = true;
        }
        if (grew) share_room();
    }

    /// Sets each object's maximum to its size and the room left in its pool; notes whether two or
    /// more of one pool can grow.
    void share_room() {
        const auto share = [](auto& held, std::uint64_t room) {
            std::size_t growing = 0;
            for (auto& one : held) {
                const std::uint64_t size = size_of(*one.object);
                // wabt reads the maximum from the object's own type, which it keeps for this.
                auto& limits = const_cast<wabt::Limits&>(one.object->type().limits);
                limits.has_max = true;
                limits.max = std::max(size, std::min(one.declared_max, size + room));
                if (limits.max > size) ++growing;
            }
            return growing;
        };
        const std::size_t tables = share(tables_, budget_.table_room());
        const std::size_t memories = share(memories_, budget_.memory_room());
        watch_growth_ = tables > 1 || memories > 1;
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
    StoreBudget budget_;
    std::vector<Held<wi::Table>> tables_;
    std::vector<Held<wi::Memory>> memories_;
    bool watch_growth_ = false;         // two objects of one pool can grow: each instruction is followed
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
        // The engine's memory limit: a memory.grow past it fails as it would at a declared
        // maximum. Each store lowers the maxima of its objects to what its budget leaves.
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

/// A reader over the bytes of one section; each read is none where the bytes end first or do not
/// hold what was asked for.
struct Cursor {
    const std::uint8_t* bytes;
    std::size_t end;
    std::size_t at;

    std::optional<std::uint64_t> leb(int bits) {
        std::uint64_t value = 0;
        for (int shift = 0; shift < bits + 7 && at < end; shift += 7) {
            const std::uint8_t byte = bytes[at++];
            if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80u)) {
                if (bits < 64 && value >> bits != 0) return std::nullopt;
                return value;
            }
        }
        return std::nullopt;
    }
    std::optional<std::uint32_t> u32() {
        const std::optional<std::uint64_t> value = leb(32);
        if (!value) return std::nullopt;
        return static_cast<std::uint32_t>(*value);
    }
    std::optional<std::uint8_t> byte() {
        if (at >= end) return std::nullopt;
        return bytes[at++];
    }
    bool skip(std::uint64_t count) {
        if (count > end - at) return false;
        at += static_cast<std::size_t>(count);
        return true;
    }
    /// A name: its length, then its bytes.
    bool skip_name() {
        const std::optional<std::uint32_t> length = u32();
        return length && skip(*length);
    }
    /// Limits (a table's or a memory's): the initial size, or none.
    std::optional<std::uint64_t> limits() {
        const std::optional<std::uint8_t> flags = byte();
        if (!flags || (*flags & ~std::uint8_t{0x07}) != 0) return std::nullopt;
        const int bits = (*flags & 0x04) ? 64 : 32;
        const std::optional<std::uint64_t> initial = leb(bits);
        if (!initial || ((*flags & 0x01) && !leb(bits))) return std::nullopt;
        return initial;
    }
};

/// Refuses the module for `count`, said between `before` and `after`, past `limit`.
[[noreturn]] void past_limit(std::size_t at, const std::string& before, std::uint64_t count, const char* after,
                             std::uint64_t limit) {
    throw Failure{Fault::compile, TrapCode::other,
                  "at byte " + std::to_string(at) + ": " + before + std::to_string(count) + after +
                      ", more than the limit of " + std::to_string(limit)};
}

/// Refuses `count` things of the module (`what`, plural) past `limit`.
void hold_count(std::size_t at, const char* what, std::uint64_t count, std::uint64_t limit) {
    if (count > limit) past_limit(at, "the module declares ", count, what, limit);
}

bool is_value_type(std::uint8_t type) { return (type >= 0x7B && type <= 0x7F) || type == 0x70 || type == 0x6F; }

/// The module limits (wasm_runtime_backend.h), held as the sections are walked before either
/// reader sees them: the interpreter's reader sets room aside for every function, global or
/// segment a section announces before it reads one (a 124-byte module's data count section asked
/// for 17 GB), and both keep a record of every function a module declares. So only the counts
/// are read here, and of each function body its size and its locals; a section that does not walk
/// as expected is left to the readers, which find it malformed.
class LimitWalk {
public:
    LimitWalk(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    void run() {
        constexpr std::size_t PREAMBLE = 8;  // the magic and the version
        Cursor sections{bytes_, size_, PREAMBLE};
        while (sections.at < size_) {
            const std::uint8_t id = bytes_[sections.at++];
            const std::optional<std::uint32_t> length = sections.u32();
            if (!length || *length > size_ - sections.at) return;
            Cursor section{bytes_, sections.at + *length, sections.at};
            this->section(id, section);
            sections.at = section.end;
        }
    }

private:
    enum Section : std::uint8_t {
        TYPE = 1,
        IMPORT,
        FUNCTION,
        TABLE,
        MEMORY,
        GLOBAL,
        EXPORT,
        START,
        ELEMENT,
        CODE,
        DATA,
        DATA_COUNT,
    };

    void section(std::uint8_t id, Cursor& in) {
        const std::size_t at = in.at;
        const std::optional<std::uint32_t> count = in.u32();
        if (!count) return;
        switch (id) {
            case TYPE:
                hold_count(at, " types", *count, MAX_TYPES);
                return types(in, *count);
            case IMPORT:
                hold_count(at, " imports", *count, MAX_IMPORTS);
                return imports(in, *count);
            case FUNCTION:
                hold_count(at, " functions", std::uint64_t{functions_} + *count, MAX_FUNCTIONS);
                return function_types(in, *count);
            case TABLE:
                hold_count(at, " tables", std::uint64_t{tables_} + *count, MAX_TABLES);
                for (std::uint32_t i = 0; i < *count; ++i) {
                    if (!in.byte() || !table(in)) return;  // its element type, then its limits
                }
                return;
            case MEMORY:
                return hold_count(at, " memories", std::uint64_t{memories_} + *count, MAX_MEMORIES);
            case GLOBAL:
                return hold_count(at, " globals", std::uint64_t{globals_} + *count, MAX_GLOBALS);
            case EXPORT:
                return hold_count(at, " exports", *count, MAX_EXPORTS);
            case ELEMENT:
                return hold_count(at, " element segments", *count, MAX_ELEMENT_SEGMENTS);
            case CODE:
                return bodies(in, *count);
            case DATA:
                return hold_count(at, " data segments", *count, MAX_DATA_SEGMENTS);
            case DATA_COUNT:
                // Each segment takes at least one byte of the module.
                if (*count > size_) {
                    throw Failure{Fault::compile, TrapCode::other,
                                  "the data count section announces " + std::to_string(*count) +
                                      " data segments, more than a module of " + std::to_string(size_) +
                                      " bytes holds"};
                }
                return hold_count(at, " data segments", *count, MAX_DATA_SEGMENTS);
            default:
                return;
        }
    }

    void types(Cursor& in, std::uint32_t count) {
        params_.reserve(std::min<std::size_t>(count, in.end - in.at));
        for (std::uint32_t i = 0; i < count; ++i) {
            if (in.byte() != std::optional<std::uint8_t>(0x60)) return;  // a function type
            const std::size_t at = in.at;
            const std::optional<std::uint32_t> params = in.u32();
            if (!params) return;
            if (*params > MAX_FUNCTION_PARAMS) {
                past_limit(at, "type " + std::to_string(i) + " takes ", *params, " parameters", MAX_FUNCTION_PARAMS);
            }
            if (!value_types(in, *params)) return;
            const std::size_t results_at = in.at;
            const std::optional<std::uint32_t> results = in.u32();
            if (!results) return;
            if (*results > MAX_FUNCTION_RESULTS) {
                past_limit(results_at, "type " + std::to_string(i) + " returns ", *results, " results",
                           MAX_FUNCTION_RESULTS);
            }
            if (!value_types(in, *results)) return;
            params_.push_back(*params);
        }
    }

    static bool value_types(Cursor& in, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::optional<std::uint8_t> type = in.byte();
            if (!type || !is_value_type(*type)) return false;
        }
        return true;
    }

    void imports(Cursor& in, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!in.skip_name() || !in.skip_name()) return;
            const std::optional<std::uint8_t> kind = in.byte();
            if (!kind) return;
            switch (*kind) {
                case 0:  // a function: its type
                    if (!in.u32()) return;
                    ++functions_;
                    break;
                case 1:  // a table: its element type, its limits
                    if (!in.byte() || !table(in)) return;
                    break;
                case 2:
                    if (!in.limits()) return;
                    ++memories_;
                    break;
                case 3:  // a global: its type, its mutability
                    if (!in.byte() || !in.byte()) return;
                    ++globals_;
                    break;
                case 4:  // a tag: its attribute, its type
                    if (!in.byte() || !in.u32()) return;
                    break;
                default:
                    return;
            }
        }
    }

    /// A table's limits, imported or defined; false where they do not read.
    bool table(Cursor& in) {
        const std::size_t at = in.at;
        const std::optional<std::uint64_t> initial = in.limits();
        if (!initial) return false;
        if (*initial > MAX_TABLE_INITIAL_ELEMENTS) {
            past_limit(at, "table " + std::to_string(tables_) + " starts with ", *initial, " elements",
                       MAX_TABLE_INITIAL_ELEMENTS);
        }
        ++tables_;
        return true;
    }

    void function_types(Cursor& in, std::uint32_t count) {
        defined_types_.reserve(std::min<std::size_t>(count, in.end - in.at));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::optional<std::uint32_t> type = in.u32();
            if (!type) return;
            defined_types_.push_back(*type);
        }
    }

    void bodies(Cursor& in, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto function = [&] { return "function " + std::to_string(std::uint64_t{functions_} + i); };
            const std::size_t at = in.at;
            const std::optional<std::uint32_t> size = in.u32();
            if (!size) return;
            if (*size > MAX_FUNCTION_BODY_BYTES) {
                past_limit(at, function() + " has a body of ", *size, " bytes", MAX_FUNCTION_BODY_BYTES);
            }
            if (*size > in.end - in.at) return;
            Cursor body{bytes_, in.at + *size, in.at};
            in.at = body.end;
            // The parameters are the first locals.
            std::uint64_t locals = 0;
            if (i < defined_types_.size() && defined_types_[i] < params_.size()) locals = params_[defined_types_[i]];
            const std::optional<std::uint32_t> groups = body.u32();
            for (std::uint32_t g = 0; groups && g < *groups; ++g) {
                const std::optional<std::uint32_t> n = body.u32();
                if (!n || !body.byte()) break;
                locals += *n;
                if (locals > MAX_FUNCTION_LOCALS) {
                    past_limit(at, function() + " has ", locals, " locals", MAX_FUNCTION_LOCALS);
                }
            }
        }
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    // Imported, then defined.
    std::uint32_t functions_ = 0, tables_ = 0, memories_ = 0, globals_ = 0;
    std::vector<std::uint32_t> params_;         // by type: its parameters
    std::vector<std::uint32_t> defined_types_;  // by defined function: its type
};

}  // namespace

void validate_binary(const std::uint8_t* bytes, std::size_t size) {
    BodyShape shape;
    validate_binary(bytes, size, shape);
}

void validate_binary(const std::uint8_t* bytes, std::size_t size, BodyShape& shape) {
    LimitWalk(bytes, size).run();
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
