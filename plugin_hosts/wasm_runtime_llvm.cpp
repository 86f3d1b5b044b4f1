// The runtime of the compiling back end: stores, instances, the helpers generated code calls,
// and the one way into generated code.
//
// Entering the guest: every call from the host runs through `Store::enter`, which pushes an
// entry frame (a jmp_buf) and calls the function's invoke thunk. A trap, and a host function's
// exception, end the guest call by longjmp to the innermost entry frame: generated code keeps
// nothing that needs cleaning up, and a C++ exception must never unwind through it (it has no
// unwind tables). A host function's exception is held by the store meanwhile and rethrown from
// the entry, unchanged. The frames between an entry and the helper that jumps are generated code
// and the helper itself, whose C++ objects have all ended before it jumps.
//
// Linear memory is an anonymous mapping. With guard regions (CodeOptions::guard_regions) it sits
// at the start of a reservation of MEMORY_RESERVATION bytes, inaccessible but for the memory's
// own pages, which mprotect opens as it grows (it never moves); generated code then checks no
// access, and an access past the end faults in the reservation: the SIGSEGV handler below finds
// the fault in a memory of the store whose guest runs on the faulting thread and ends the guest
// call with the memory trap, as a helper's trap would. Without guard regions the mapping is
// grown with mremap (it may move: generated code reloads the base after every call, which is how
// the compiler treats every context field) and every access is checked.
//
// The store's shared block (StoreShared) lives in a shared page of its own where the store's
// engine has guard regions: each memory's reservation then starts with a second mapping of that
// same page SHARED_PAGE_OFFSET bytes below the memory's base, so that generated code reaches the
// fuel and the interruption request through the base it holds anyway.
#include "plugin_hosts/wasm_runtime_llvm.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace wasm_rt::backend {
namespace llvm_jit {
namespace {

constexpr std::uint64_t PAGE_BYTES = 65536;

/// Copies `bytes` of memory from `from`, an instance's memory on another back end that is never
/// run again, to `to`, a fresh memory (all zeros): only the pages holding something are written,
/// so the others stay uncommitted, and each stretch of `from` is given back to the system once
/// copied, so that a move never holds the memory twice over.
void take_memory(std::uint8_t* to, std::uint8_t* from, std::uint64_t bytes) {
    constexpr std::uint64_t STRETCH = std::uint64_t{1} << 20;
    constexpr std::uint64_t PAGE = 4096;
    static const auto system_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (std::uint64_t at = 0; at < bytes; at += STRETCH) {
        const std::uint64_t end = std::min(bytes, at + STRETCH);
        for (std::uint64_t page = at; page < end; page += PAGE) {
            const auto size = static_cast<std::size_t>(std::min(PAGE, end - page));
            const std::uint8_t* source = from + page;
            if (source[0] != 0 || std::memcmp(source, source + 1, size - 1) != 0) std::memcpy(to + page, source, size);
        }
        // The whole system pages inside the stretch; an edge page shared with the rest of the
        // buffer is kept.
        const auto first = (reinterpret_cast<std::uintptr_t>(from + at) + system_page - 1) & ~(system_page - 1);
        const auto last = reinterpret_cast<std::uintptr_t>(from + end) & ~(system_page - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}
/// The longjmp code of a host function's exception; trap codes travel as code + 1.
constexpr int HOST_EXCEPTION = 255;

std::string trap_message(TrapCode code) {
    switch (code) {
        case TrapCode::unreachable:
            return "unreachable executed";
        case TrapCode::integer_divide_by_zero:
            return "integer divide by zero";
        case TrapCode::integer_overflow:
            return "integer overflow";
        case TrapCode::bad_conversion_to_integer:
            return "invalid conversion to integer";
        case TrapCode::memory_out_of_bounds:
            return "out of bounds memory access";
        case TrapCode::table_out_of_bounds:
            return "out of bounds table access";
        case TrapCode::empty_table_slot:
            return "uninitialized table element";
        case TrapCode::indirect_call_type_mismatch:
            return "indirect call signature mismatch";
        case TrapCode::call_stack_exhausted:
            return "call stack exhausted";
        case TrapCode::out_of_fuel:
            return "all fuel consumed";
        case TrapCode::interrupted:
            return "interrupted";
        case TrapCode::other:
            break;
    }
    return "trap";
}

[[noreturn]] void fail(Fault fault, TrapCode code) { throw Failure{fault, code, trap_message(code)}; }

/// Whether [offset, offset + length) lies inside `size`, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return length <= size && offset <= size - length;
}

/// A module as the layer holds it.
class CompiledModuleCode : public ModuleCode {
public:
    std::shared_ptr<const CompiledModule> compiled;

    CodeCounts code_counts() const override { return compiled->code->counts(); }
    std::vector<std::uint32_t> functions_with_code() const override { return compiled->code->made(); }
    bool code_kept() const override { return compiled->code->all_kept(); }
    void make_all_code() const override { compiled->code->make_all(); }
    bool all_code_made() const override { return compiled->code->all_made(); }
    std::optional<std::string> code_failure() const override { return compiled->code->failure(); }
    std::optional<std::string> untold_code_failure() const override { return compiled->code->untold_failure(); }
};

class Store;

/// StoreShared with the way back to its store (generated code sees only the first part).
struct SharedBlock : StoreShared {
    Store* store = nullptr;
};

Store& store_of(InstanceContext* ctx) { return *static_cast<SharedBlock*>(ctx->shared)->store; }

/// A shared block for a store without guard regions.
std::shared_ptr<SharedBlock> heap_shared_block() { return std::make_shared<SharedBlock>(); }

/// The system's page size: the shared block's page.
std::size_t system_page_bytes() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

/// A shared block in a shared anonymous page of its own, which mremap can map again elsewhere
/// (MemoryRecord::reserve). Throws std::bad_alloc when the system has no page for it.
std::shared_ptr<SharedBlock> mapped_shared_block() {
    static_assert(sizeof(SharedBlock) <= 4096);
    void* mapped = ::mmap(nullptr, system_page_bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return std::shared_ptr<SharedBlock>(new (mapped) SharedBlock, [](SharedBlock* block) {
        block->~SharedBlock();
        ::munmap(block, system_page_bytes());
    });
}

struct HostBinding;

/// A function of the store. `ref` comes first: generated code and tables hold its address. One
/// per function of every instance, so it holds no more than a call needs: its type is its
/// module's.
struct FuncRecord {
    FuncRef ref;
    const Signature* signature = nullptr;  // in its module's types
    Ref self = 0;
    HostBinding* host = nullptr;             // set for a host function bound to an import
    const CompiledModule* module = nullptr;  // where its code comes from: module and index
    std::uint32_t index = 0;

    /// Makes the function's code unless its code cell holds some. Throws Failure. The cell is
    /// read as the compile thread writes it (a release store), so code found there is whole.
    void resolve() const {
        if (!__atomic_load_n(ref.code, __ATOMIC_ACQUIRE)) module->code->get(index);
    }
};

struct HostBinding {
    InstanceContext ctx;  // only `shared` and `runtime` are used
    std::shared_ptr<const HostCall> host;
    std::optional<Ref> caller;  // the importing instance
};

struct MemoryRecord {
    InstanceContext* owner = nullptr;  // the instance whose context holds base and size
    std::uint64_t max_bytes = 0;
    std::uint64_t capacity = 0;  // mapped bytes; in a reservation, the accessible ones
    bool reserved = false;       // lies at the start of a guard reservation

    ~MemoryRecord() {
        if (reserved) {
            ::munmap(owner->memory_base - SHARED_PAGE_OFFSET, SHARED_PAGE_OFFSET + MEMORY_RESERVATION);
        } else if (capacity > 0) {
            ::munmap(owner->memory_base, capacity);
        }
    }

    /// Takes the address space of a memory with guard regions, with a second mapping of the
    /// store's shared page `shared` (mapped_shared_block) at its start; false when the system
    /// refuses it.
    bool reserve(SharedBlock* shared) {
        void* mapped = ::mmap(nullptr, SHARED_PAGE_OFFSET + MEMORY_RESERVATION, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) return false;
        // An old size of 0 maps the same shared page again, here.
        if (::mremap(shared, 0, system_page_bytes(), MREMAP_MAYMOVE | MREMAP_FIXED, mapped) == MAP_FAILED) {
            ::munmap(mapped, SHARED_PAGE_OFFSET + MEMORY_RESERVATION);
            return false;
        }
        owner->memory_base = static_cast<std::uint8_t*>(mapped) + SHARED_PAGE_OFFSET;
        reserved = true;
        return true;
    }

    /// Whether `address` lies in this memory's reservation, the guard pages below its base
    /// included (an optimised access at a small negative displacement faults there).
    bool covers(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto start = reinterpret_cast<std::uintptr_t>(owner->memory_base) - SHARED_PAGE_OFFSET;
        return reserved && at >= start && at - start < SHARED_PAGE_OFFSET + MEMORY_RESERVATION;
    }

    /// Makes the memory `bytes` long; false when the system refuses the mapping.
    bool resize(std::uint64_t bytes) {
        if (bytes > capacity) {
            if (reserved) {
                if (::mprotect(owner->memory_base + capacity, bytes - capacity, PROT_READ | PROT_WRITE) != 0) {
                    return false;
                }
            } else {
                void* mapped = capacity == 0 ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                             : ::mremap(owner->memory_base, capacity, bytes, MREMAP_MAYMOVE);
                if (mapped == MAP_FAILED) return false;
                owner->memory_base = static_cast<std::uint8_t*>(mapped);
            }
            capacity = bytes;
        }
        owner->memory_size = bytes;
        return true;
    }
};

struct TableRecord {
    TableData* data = nullptr;  // in its instance's table array
    std::vector<void*> elements;
    std::uint64_t max = 0;

    void sync() {
        data->elements = elements.data();
        data->size = static_cast<std::uint32_t>(elements.size());
    }
};

struct InstanceRecord {
    std::shared_ptr<const CompiledModule> module;
    InstanceContext ctx;
    std::vector<FuncRef*> funcs;
    std::vector<TableData> tables;
    std::vector<TableRecord*> table_records;
    std::vector<std::uint64_t> globals;
    MemoryRecord* memory = nullptr;
    std::vector<std::vector<void*>> elems;  // emptied when dropped
    std::vector<const DataSegment*> datas;  // null when dropped
    std::vector<Ref> func_refs, table_refs, memory_refs, global_refs;
};

struct EntryFrame {
    std::jmp_buf jump;
};

/// Calls `invoke` behind the entry frame; 0 when it returned, otherwise the longjmp code.
/// Kept apart so that nothing of the caller lives across the setjmp.
int invoke_guarded(EntryFrame& frame, InvokeFn invoke, InstanceContext* ctx, const std::uint64_t* args,
                   std::uint64_t* results) {
    const int code = setjmp(frame.jump);
    if (code != 0) return code;
    invoke(ctx, args, results);
    return 0;
}

class Store;

/// The store whose guest code runs on this thread now (the innermost entry), for the fault handler.
thread_local Store* t_guest_store = nullptr;

void install_fault_handler();

class Store : public StoreState {
public:
    Store(bool metered, std::uint64_t fuel, std::uint64_t max_memory_pages, bool guard_regions)
        : metered_(metered),
          guard_regions_(guard_regions),
          max_memory_pages_(guard_regions ? std::min(max_memory_pages, MAX_GUARDED_MEMORY_PAGES) : max_memory_pages),
          budget_(max_memory_pages_) {
        shared_->store = this;
        set_fuel(fuel);
    }

    Ref instantiate(const ModuleCode& code, const std::vector<Binding>& bindings) override;
    InstanceImage image(Ref instance_ref) override;
    Ref adopt(const ModuleCode& code, const std::vector<Binding>& bindings, const InstanceImage& image) override;

    std::optional<Ref> find_export(Ref instance_ref, std::string_view name, Kind* kind) override {
        const InstanceRecord& instance = *static_cast<InstanceRecord*>(objects_[instance_ref].record);
        const CompiledModule& module = *instance.module;
        for (std::size_t i = 0; i < module.exports.size(); ++i) {
            if (module.exports[i].name != name) continue;
            *kind = module.exports[i].kind;
            const std::uint32_t index = module.export_entries[i].index;
            switch (module.exports[i].kind) {
                case Kind::func:
                    return instance.func_refs[index];
                case Kind::table:
                    return instance.table_refs[index];
                case Kind::memory:
                    return instance.memory_refs[index];
                case Kind::global:
                    return instance.global_refs[index];
                case Kind::tag:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    Signature signature(Ref func) override { return *func_record(func).signature; }

    void call(Ref func, const std::uint64_t* args, std::uint64_t* results) override {
        FuncRecord& record = func_record(func);
        if (record.host) {
            (*record.host->host)(std::nullopt, args, results);  // the host called it: no caller
            return;
        }
        enter(record, args, results);
    }

    std::uint64_t memory_size(Ref memory) override { return memory_record(memory).owner->memory_size; }
    std::uint8_t* memory_data(Ref memory) override { return memory_record(memory).owner->memory_base; }
    std::uint32_t table_size(Ref table) override { return table_record(table).data->size; }

    std::optional<Ref> table_get(Ref table, std::uint32_t index) override {
        void* element = table_record(table).elements[index];
        if (!element) return std::nullopt;
        return static_cast<FuncRecord*>(static_cast<FuncRef*>(element)->runtime)->self;
    }

    std::uint64_t fuel() const override {
        const std::int64_t left = shared_->fuel_left();
        return left > 0 ? static_cast<std::uint64_t>(left) : 0;
    }
    void set_fuel(std::uint64_t units) override {
        shared_->set_fuel_left(
            static_cast<std::int64_t>(std::min<std::uint64_t>(units, std::numeric_limits<std::int64_t>::max())));
    }
    std::shared_ptr<InterruptFlag> interrupt_flag() const override {
        return std::shared_ptr<InterruptFlag>(shared_, &shared_->interrupt);
    }

    /// Ends the guest call in progress: a trap, or HOST_EXCEPTION with the exception pending.
    [[noreturn]] void unwind(int code) { std::longjmp(top_->jump, code); }
    /// Whether `address` lies in the guard reservation of one of this store's memories. Called
    /// from the fault handler: reads only.
    bool guards(const void* address) const {
        for (const MemoryRecord& memory : memories_) {
            if (memory.covers(address)) return true;
        }
        return false;
    }
    [[noreturn]] void trap(TrapCode code) { unwind(static_cast<int>(code) + 1); }
    /// What the store's objects hold, for memory.grow and table.grow.
    StoreBudget& budget() { return budget_; }
    void hold(std::exception_ptr exception) { pending_ = std::move(exception); }
    /// After a host function: a request it made takes the caller's slice with it, so that the
    /// caller's next check of the slice sees the request (see wasm_runtime_llvm.h).
    void end_slice_if_interrupted() {
        if (shared_->interrupt.load() == 0) return;
        shared_->fuel_reserve += shared_->fuel;
        shared_->fuel = 0;
    }

private:
    struct Object {
        Kind kind;
        void* record;
    };

    /// Runs a defined function of the guest from the host: the only way into generated code.
    /// Its current code is made first where there is none (a failure to make it is thrown
    /// before anything runs).
    void enter(const FuncRecord& func, const std::uint64_t* args, std::uint64_t* results) {
        const InvokeFn invoke = func.module->code->get(func.index).invoke;
        EntryFrame frame;
        EntryFrame* const outer = top_;
        if (!outer) shared_->stack_limit = guest_stack_limit();
        top_ = &frame;
        Store* const outer_store = std::exchange(t_guest_store, this);
        const int code = invoke_guarded(frame, invoke, func.ref.ctx, args, results);
        t_guest_store = outer_store;
        top_ = outer;
        if (code == HOST_EXCEPTION) {
            clamp_fuel();
            std::rethrow_exception(std::exchange(pending_, nullptr));
        }
        if (code != 0) {
            clamp_fuel();
            const auto trap = static_cast<TrapCode>(code - 1);
            if (trap == TrapCode::interrupted) shared_->interrupt.store(0);  // used up by the call it ended
            fail(Fault::trap, trap);
        }
        // Fuel is checked at function entries and loop headers; the last straight run of a call
        // is checked here, so a call that overdrew still ends as out of fuel.
        if (metered_ && shared_->fuel_left() < 0) {
            clamp_fuel();
            fail(Fault::trap, TrapCode::out_of_fuel);
        }
    }

    void clamp_fuel() {
        if (shared_->fuel_left() < 0) shared_->set_fuel_left(0);
    }

    template <typename T>
    T& add(Kind kind, std::deque<T>& home, Ref* ref) {
        T& record = home.emplace_back();
        *ref = objects_.size();
        objects_.push_back({kind, &record});
        return record;
    }

    FuncRecord& func_record(Ref ref) { return *static_cast<FuncRecord*>(objects_[ref].record); }
    MemoryRecord& memory_record(Ref ref) { return *static_cast<MemoryRecord*>(objects_[ref].record); }
    TableRecord& table_record(Ref ref) { return *static_cast<TableRecord*>(objects_[ref].record); }

    /// A new instance with its functions, globals, tables and memory as their declarations
    /// make them, before its segments and start function.
    InstanceRecord& build(const ModuleCode& code, const std::vector<Binding>& bindings, Ref* self);
    void build_functions(InstanceRecord& instance, Ref self, const std::vector<Binding>& bindings);
    void build_tables(InstanceRecord& instance);
    void build_memory(InstanceRecord& instance);
    void build_globals(InstanceRecord& instance);
    std::uint64_t evaluate(const InstanceRecord& instance, const ConstExpr& expr) const;
    void apply_segments(InstanceRecord& instance);
    void run_start(InstanceRecord& instance);

    bool metered_;
    bool guard_regions_;              // the code's memory accesses are bounded by guard reservations
    std::uint64_t max_memory_pages_;  // of one memory, and of all together
    StoreBudget budget_;
    // Shared with the handles that interrupt the store, through its interruption request.
    std::shared_ptr<SharedBlock> shared_ = guard_regions_ ? mapped_shared_block() : heap_shared_block();
    EntryFrame* top_ = nullptr;    // the innermost entry into the guest, if any
    std::exception_ptr pending_;   // a host function's exception, until its entry rethrows it
    std::vector<Object> objects_;  // Ref -> record
    std::deque<InstanceRecord> instances_;
    std::deque<FuncRecord> funcs_;
    std::deque<HostBinding> bindings_;
    std::deque<MemoryRecord> memories_;
    std::deque<TableRecord> tables_;
};

// ---- instantiation ----

Ref Store::instantiate(const ModuleCode& code, const std::vector<Binding>& bindings) {
    Ref self = 0;
    InstanceRecord& instance = build(code, bindings, &self);
    apply_segments(instance);
    run_start(instance);
    return self;
}

InstanceRecord& Store::build(const ModuleCode& code, const std::vector<Binding>& bindings, Ref* self) {
    const std::shared_ptr<const CompiledModule>& module = static_cast<const CompiledModuleCode&>(code).compiled;
    StoreDemand demand;
    for (const Limits& memory : module->memories) demand.memory_pages += memory.initial;
    for (const TableDef& table : module->tables) demand.table_elements += table.limits.initial;
    demand.memories = module->memories.size();
    demand.tables = module->tables.size();
    demand.globals = module->globals.size();
    budget_.admit(demand);
    InstanceRecord& instance = add(Kind::tag, instances_, self);  // an instance has no extern kind
    instance.module = module;
    instance.ctx.shared = shared_.get();
    instance.ctx.runtime = &instance;
    instance.ctx.type_ids = instance.module->type_ids.data();
    instance.ctx.code = instance.module->code->cells();
    build_functions(instance, *self, bindings);
    build_globals(instance);
    build_tables(instance);
    build_memory(instance);
    return instance;
}

InstanceImage Store::image(Ref instance_ref) {
    const InstanceRecord& instance = *static_cast<InstanceRecord*>(objects_[instance_ref].record);
    InstanceImage image;
    image.funcs = instance.func_refs;
    image.tables = instance.table_refs;
    image.memories = instance.memory_refs;
    image.globals = instance.global_refs;
    std::map<const void*, std::uint32_t> function_index;
    for (std::size_t i = 0; i < instance.funcs.size(); ++i) {
        function_index.emplace(instance.funcs[i], static_cast<std::uint32_t>(i));
    }
    const auto reference = [&](const void* element) {
        const auto found = function_index.find(element);
        return found == function_index.end() ? InstanceImage::NO_FUNCTION : found->second;
    };
    for (const TableRecord* table : instance.table_records) {
        std::vector<std::uint32_t> elements;
        for (const void* element : table->elements) elements.push_back(reference(element));
        image.table_elements.push_back(std::move(elements));
    }
    if (instance.memory) {
        image.memory = instance.ctx.memory_base;
        image.memory_bytes = instance.ctx.memory_size;
    }
    const CompiledModule& module = *instance.module;
    for (std::size_t i = 0; i < module.globals.size(); ++i) {
        const std::uint64_t* cell = &instance.globals[i * GLOBAL_CELL_WORDS];
        const Type type = module.globals[i].type;
        const bool reference_type = type == Type::funcref || type == Type::externref;
        const void* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cell[0]));
        image.global_values.push_back(reference_type ? reference(pointer) : cell[0]);
        image.global_values.push_back(type == Type::v128 ? cell[1] : 0);
    }
    for (const auto& items : instance.elems) image.elems_dropped.push_back(items.empty());
    for (const DataSegment* segment : instance.datas) image.datas_dropped.push_back(!segment || segment->bytes.empty());
    return image;
}

Ref Store::adopt(const ModuleCode& code, const std::vector<Binding>& bindings, const InstanceImage& image) {
    Ref self = 0;
    InstanceRecord& instance = build(code, bindings, &self);
    const CompiledModule& module = *instance.module;
    const auto pointer = [&](std::uint32_t function) -> void* {
        return function == InstanceImage::NO_FUNCTION ? nullptr : instance.funcs[function];
    };
    for (std::size_t i = 0; i < module.globals.size(); ++i) {
        std::uint64_t* cell = &instance.globals[i * GLOBAL_CELL_WORDS];
        const Type type = module.globals[i].type;
        const std::uint64_t value = image.global_values[2 * i];
        cell[0] = type == Type::funcref || type == Type::externref
                      ? reinterpret_cast<std::uintptr_t>(pointer(static_cast<std::uint32_t>(value)))
                      : value;
        cell[1] = image.global_values[2 * i + 1];
    }
    for (std::size_t t = 0; t < instance.table_records.size(); ++t) {
        TableRecord& table = *instance.table_records[t];
        const std::uint64_t grown = image.table_elements[t].size() - table.elements.size();
        if (image.table_elements[t].size() > table.max || !budget_.grow_table(grown)) {
            throw Failure{
                Fault::instantiation_trap, TrapCode::other,
                "a table of " + std::to_string(image.table_elements[t].size()) + " elements could not be allocated"};
        }
        table.elements.clear();
        for (std::uint32_t function : image.table_elements[t]) table.elements.push_back(pointer(function));
        table.sync();
    }
    if (instance.memory && (image.memory_bytes > instance.memory->max_bytes ||
                            !budget_.grow_memory((image.memory_bytes - instance.ctx.memory_size) / PAGE_BYTES) ||
                            !instance.memory->resize(image.memory_bytes))) {
        throw Failure{Fault::instantiation_trap, TrapCode::other,
                      "memory of " + std::to_string(image.memory_bytes / PAGE_BYTES) + " pages could not be allocated"};
    }
    // The passive segments the other back end kept; the rest were dropped by instantiation.
    instance.elems.resize(module.elems.size());
    for (std::size_t i = 0; i < module.elems.size(); ++i) {
        if (module.elems[i].mode != ElemSegment::Mode::passive || image.elems_dropped[i]) continue;
        for (const auto& item : module.elems[i].items) {
            instance.elems[i].push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(evaluate(instance, item))));
        }
    }
    instance.datas.resize(module.datas.size(), nullptr);
    for (std::size_t i = 0; i < module.datas.size(); ++i) {
        if (module.datas[i].mode == DataSegment::Mode::passive && !image.datas_dropped[i]) {
            instance.datas[i] = &module.datas[i];
        }
    }
    // Last, for nothing after it may fail: the other back end's memory goes as it is copied.
    if (instance.memory) take_memory(instance.ctx.memory_base, image.memory, image.memory_bytes);
    return self;
}

void Store::build_functions(InstanceRecord& instance, Ref self, const std::vector<Binding>& bindings) {
    const CompiledModule& module = *instance.module;
    instance.funcs.resize(module.func_types.size());
    instance.func_refs.resize(module.func_types.size());
    for (std::size_t i = 0; i < module.func_types.size(); ++i) {
        const std::uint32_t type = module.func_types[i];
        if (i < module.imported_funcs) {
            const Binding& binding = bindings[i];
            std::shared_ptr<const HostCall> host = binding.host;
            if (!host) {
                FuncRecord& bound = func_record(binding.func);
                if (!bound.host) {
                    // A function of another instance: called with its own context.
                    instance.funcs[i] = &bound.ref;
                    instance.func_refs[i] = bound.self;
                    continue;
                }
                host = bound.host->host;  // a host function again: this instance is its caller
            }
            HostBinding& hb = bindings_.emplace_back();
            hb.ctx.shared = shared_.get();
            hb.ctx.runtime = &hb;
            hb.host = std::move(host);
            hb.caller = self;
            Ref ref = 0;
            FuncRecord& record = add(Kind::func, funcs_, &ref);
            record.ref = {&module.code->cells()[i], &hb.ctx, module.type_ids[type], 0, &record};
            record.signature = &module.types[type];
            record.self = ref;
            record.host = &hb;
            record.module = &module;
            record.index = static_cast<std::uint32_t>(i);
            instance.funcs[i] = &record.ref;
            instance.func_refs[i] = ref;
            continue;
        }
        Ref ref = 0;
        FuncRecord& record = add(Kind::func, funcs_, &ref);
        record.ref = {&module.code->cells()[i], &instance.ctx, module.type_ids[type], 0, &record};
        record.signature = &module.types[type];
        record.self = ref;
        record.module = &module;
        record.index = static_cast<std::uint32_t>(i);
        instance.funcs[i] = &record.ref;
        instance.func_refs[i] = ref;
    }
    instance.ctx.funcs = instance.funcs.data();
}

std::uint64_t Store::evaluate(const InstanceRecord& instance, const ConstExpr& expr) const {
    switch (expr.op) {
        case ConstExpr::Op::constant:
            return expr.value;
        case ConstExpr::Op::global_get:
            return instance.globals[expr.value * GLOBAL_CELL_WORDS];
        case ConstExpr::Op::ref_null:
            return 0;
        case ConstExpr::Op::ref_func:
            return reinterpret_cast<std::uintptr_t>(instance.funcs[expr.value]);
    }
    return 0;
}

void Store::build_globals(InstanceRecord& instance) {
    const CompiledModule& module = *instance.module;
    instance.globals.assign(module.globals.size() * GLOBAL_CELL_WORDS, 0);
    instance.global_refs.resize(module.globals.size());
    for (std::size_t i = 0; i < module.globals.size(); ++i) {
        std::uint64_t* cell = &instance.globals[i * GLOBAL_CELL_WORDS];
        // Imported globals never get here: the layer links only functions.
        if (i >= module.imported_globals) {
            const ConstExpr& init = module.globals[i].init;
            cell[0] = evaluate(instance, init);
            // A v128 takes the whole cell: a constant's high half, or the other global's.
            if (module.globals[i].type == Type::v128) {
                cell[1] = init.op == ConstExpr::Op::global_get ? instance.globals[init.value * GLOBAL_CELL_WORDS + 1]
                                                               : init.high;
            }
        }
        // A global's object is its cell: the layer only ever asks an export's kind of it.
        instance.global_refs[i] = objects_.size();
        objects_.push_back({Kind::global, cell});
    }
    instance.ctx.globals = instance.globals.data();
}

void Store::build_tables(InstanceRecord& instance) {
    const CompiledModule& module = *instance.module;
    instance.tables.resize(module.tables.size());
    instance.table_refs.resize(module.tables.size());
    for (std::size_t i = 0; i < module.tables.size(); ++i) {
        TableRecord& record = add(Kind::table, tables_, &instance.table_refs[i]);
        const Limits& limits = module.tables[i].limits;
        record.max = limits.max.value_or(std::numeric_limits<std::uint32_t>::max());
        record.data = &instance.tables[i];
        record.elements.assign(limits.initial, nullptr);
        record.sync();
        instance.table_records.push_back(&record);
    }
    instance.ctx.tables = instance.tables.data();
}

void Store::build_memory(InstanceRecord& instance) {
    const CompiledModule& module = *instance.module;
    instance.memory_refs.resize(module.memories.size());
    if (module.memories.empty()) return;
    MemoryRecord& record = add(Kind::memory, memories_, &instance.memory_refs[0]);
    record.owner = &instance.ctx;
    const Limits& limits = module.memories[0];
    record.max_bytes = std::min(limits.max.value_or(MAX_MEMORY_PAGES), max_memory_pages_) * PAGE_BYTES;
    instance.memory = &record;
    if (guard_regions_) {
        install_fault_handler();
        if (!record.reserve(shared_.get())) {
            throw Failure{Fault::instantiation_trap, TrapCode::other,
                          "the address space of a memory could not be reserved"};
        }
    }
    if (limits.initial > 0 && !record.resize(limits.initial * PAGE_BYTES)) {
        throw Failure{Fault::instantiation_trap, TrapCode::other,
                      "memory of " + std::to_string(limits.initial) + " pages could not be allocated"};
    }
}

void Store::apply_segments(InstanceRecord& instance) {
    const CompiledModule& module = *instance.module;
    instance.elems.resize(module.elems.size());
    for (std::size_t i = 0; i < module.elems.size(); ++i) {
        const ElemSegment& segment = module.elems[i];
        std::vector<void*> items;
        items.reserve(segment.items.size());
        for (const auto& item : segment.items) {
            items.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(evaluate(instance, item))));
        }
        if (segment.mode == ElemSegment::Mode::passive) {
            instance.elems[i] = std::move(items);
            continue;
        }
        if (segment.mode == ElemSegment::Mode::declared) continue;  // dropped from the start
        TableRecord& table = *instance.table_records[segment.table];
        const auto offset = static_cast<std::uint32_t>(evaluate(instance, segment.offset));
        if (!inside(offset, items.size(), table.elements.size())) {
            fail(Fault::instantiation_trap, TrapCode::table_out_of_bounds);
        }
        std::copy(items.begin(), items.end(), table.elements.begin() + offset);
    }
    instance.datas.resize(module.datas.size(), nullptr);
    for (std::size_t i = 0; i < module.datas.size(); ++i) {
        const DataSegment& segment = module.datas[i];
        if (segment.mode == DataSegment::Mode::passive) {
            instance.datas[i] = &segment;
            continue;
        }
        const auto offset = static_cast<std::uint32_t>(evaluate(instance, segment.offset));
        const std::uint64_t size = instance.memory ? instance.ctx.memory_size : 0;
        if (!inside(offset, segment.bytes.size(), size))
            fail(Fault::instantiation_trap, TrapCode::memory_out_of_bounds);
        if (!segment.bytes.empty())
            std::memcpy(instance.ctx.memory_base + offset, segment.bytes.data(), segment.bytes.size());
    }
}

void Store::run_start(InstanceRecord& instance) {
    const CompiledModule& module = *instance.module;
    if (!module.start) return;
    FuncRecord& start = *static_cast<FuncRecord*>(instance.funcs[*module.start]->runtime);
    if (start.host) {
        (*start.host->host)(start.host->caller, nullptr, nullptr);
        return;
    }
    start.resolve();  // outside the conversion below: failing to compile it is no trap
    try {
        enter(start, nullptr, nullptr);
    } catch (const Failure& failure) {
        throw Failure{Fault::instantiation_trap, failure.trap, failure.message};
    }
}

// ---- faults in guard regions ----

/// The handlers found in place when ours went in, one per time it went in (another handler may
/// have replaced it since: it goes in again, in front of that one); the latest is chained to.
constexpr int kMaxInstalls = 8;
struct sigaction g_previous[kMaxInstalls];
std::atomic<int> g_installs{0};

/// A guest's access past its memory ends the guest call as the memory trap; any other fault is
/// handed to whoever handled the signal before.
void on_fault(int signal, siginfo_t* info, void* context) {
    if (Store* store = t_guest_store; store && store->guards(info->si_addr)) {
        store->trap(TrapCode::memory_out_of_bounds);
    }
    const int installs = g_installs.load(std::memory_order_acquire);
    const struct sigaction& previous = g_previous[installs - 1];
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // The access faults again on return, and the default action ends the process.
        ::signal(signal, SIG_DFL);
    } else {
        previous.sa_handler(signal);
    }
}

/// Puts on_fault in front of the process's SIGSEGV handling unless it is there already. Every
/// memory with guard regions asks, so a handler installed in between (a crash reporter set up
/// later) comes after it.
void install_fault_handler() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    struct sigaction current {};
    ::sigaction(SIGSEGV, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &on_fault) return;
    const int installs = g_installs.load();
    if (installs == kMaxInstalls) return;
    struct sigaction action {};
    action.sa_sigaction = &on_fault;
    // Not blocked while handled: the handler leaves by longjmp, which restores no signal mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    g_previous[installs] = current;
    g_installs.store(installs + 1, std::memory_order_release);
    ::sigaction(SIGSEGV, &action, nullptr);
}

// ---- the helpers' operations ----

InstanceRecord& instance_of(InstanceContext* ctx) { return *static_cast<InstanceRecord*>(ctx->runtime); }

[[noreturn]] void trap(InstanceContext* ctx, TrapCode code) { store_of(ctx).trap(code); }

TableRecord& table_of(InstanceContext* ctx, std::uint32_t table) { return *instance_of(ctx).table_records[table]; }

// ---- engine ----

class Engine : public EngineCore {
public:
    Engine(const CompilerOptions& options, std::shared_ptr<CodeCache> cache)
        : max_memory_pages_(options.max_memory_pages), cache_(std::move(cache)) {
        code_options_.metered = options.consume_fuel;
        code_options_.quick_code = options.quick_code;
        code_options_.simd = options.simd;
        code_options_.guard_regions = options.guard_regions && guard_regions_available();
        code_options_.compile_ahead = options.compile_ahead;
    }

    bool consume_fuel() const override { return code_options_.metered; }
    bool guard_regions() const override { return code_options_.guard_regions; }

    std::unique_ptr<ModuleCode> compile(const std::uint8_t* bytes, std::size_t size) const override {
        auto code = std::make_unique<CompiledModuleCode>();
        code->compiled = compile_module(bytes, size, code_options_, cache_);
        code->imports = code->compiled->imports;
        code->exports = code->compiled->exports;
        return code;
    }

    std::unique_ptr<StoreState> new_store(std::uint64_t initial_fuel) const override {
        return std::make_unique<Store>(code_options_.metered, initial_fuel, max_memory_pages_,
                                       code_options_.guard_regions);
    }

private:
    CodeOptions code_options_;
    std::uint64_t max_memory_pages_;
    std::shared_ptr<CodeCache> cache_;
};

}  // namespace
}  // namespace llvm_jit

std::shared_ptr<const EngineCore> make_llvm_engine(const CompilerOptions& options, std::shared_ptr<CodeCache> cache) {
    return std::make_shared<llvm_jit::Engine>(options, std::move(cache));
}

bool guard_regions_available() {
    static const bool available = [] {
        if (sizeof(void*) < 8) return false;
        void* probe = ::mmap(nullptr, llvm_jit::MEMORY_RESERVATION, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (probe == MAP_FAILED) return false;
        ::munmap(probe, llvm_jit::MEMORY_RESERVATION);
        return true;
    }();
    return available;
}

std::string llvm_engine_version() { return llvm_jit::version_text(); }

bool llvm_jit_available() { return llvm_jit::jit_available(); }

}  // namespace wasm_rt::backend

// ---- the helpers generated code calls ----

using wasm_rt::backend::TrapCode;
using wasm_rt::backend::llvm_jit::InstanceContext;
namespace rt = wasm_rt::backend::llvm_jit;

extern "C" {

void tarkel_wasm_trap(InstanceContext* ctx, std::uint32_t code) { rt::trap(ctx, static_cast<TrapCode>(code)); }

std::int32_t tarkel_wasm_memory_grow(InstanceContext* ctx, std::uint32_t delta_pages) {
    rt::MemoryRecord* memory = rt::instance_of(ctx).memory;
    const std::uint64_t old_bytes = ctx->memory_size;
    const std::uint64_t bytes = old_bytes + std::uint64_t{delta_pages} * rt::PAGE_BYTES;
    if (bytes > memory->max_bytes) return -1;
    wasm_rt::backend::StoreBudget& budget = rt::store_of(ctx).budget();
    if (!budget.grow_memory(delta_pages)) return -1;
    if (delta_pages > 0 && !memory->resize(bytes)) {
        budget.shrink_memory(delta_pages);
        return -1;
    }
    return static_cast<std::int32_t>(old_bytes / rt::PAGE_BYTES);
}

void tarkel_wasm_memory_fill(InstanceContext* ctx, std::uint32_t dst, std::uint32_t value, std::uint32_t n) {
    if (!rt::inside(dst, n, ctx->memory_size)) rt::trap(ctx, TrapCode::memory_out_of_bounds);
    if (n > 0) std::memset(ctx->memory_base + dst, static_cast<int>(value & 0xff), n);
}

void tarkel_wasm_memory_copy(InstanceContext* ctx, std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
    if (!rt::inside(dst, n, ctx->memory_size) || !rt::inside(src, n, ctx->memory_size)) {
        rt::trap(ctx, TrapCode::memory_out_of_bounds);
    }
    if (n > 0) std::memmove(ctx->memory_base + dst, ctx->memory_base + src, n);
}

void tarkel_wasm_memory_init(InstanceContext* ctx, std::uint32_t segment, std::uint32_t dst, std::uint32_t src,
                             std::uint32_t n) {
    const rt::DataSegment* data = rt::instance_of(ctx).datas[segment];
    const std::uint64_t length = data ? data->bytes.size() : 0;
    if (!rt::inside(src, n, length) || !rt::inside(dst, n, ctx->memory_size)) {
        rt::trap(ctx, TrapCode::memory_out_of_bounds);
    }
    if (n > 0) std::memcpy(ctx->memory_base + dst, data->bytes.data() + src, n);
}

void tarkel_wasm_data_drop(InstanceContext* ctx, std::uint32_t segment) {
    rt::instance_of(ctx).datas[segment] = nullptr;
}

void* tarkel_wasm_table_get(InstanceContext* ctx, std::uint32_t table, std::uint32_t index) {
    rt::TableRecord& t = rt::table_of(ctx, table);
    if (index >= t.elements.size()) rt::trap(ctx, TrapCode::table_out_of_bounds);
    return t.elements[index];
}

void tarkel_wasm_table_set(InstanceContext* ctx, std::uint32_t table, std::uint32_t index, void* value) {
    rt::TableRecord& t = rt::table_of(ctx, table);
    if (index >= t.elements.size()) rt::trap(ctx, TrapCode::table_out_of_bounds);
    t.elements[index] = value;
}

std::uint32_t tarkel_wasm_table_size(InstanceContext* ctx, std::uint32_t table) {
    return static_cast<std::uint32_t>(rt::table_of(ctx, table).elements.size());
}

std::int32_t tarkel_wasm_table_grow(InstanceContext* ctx, std::uint32_t table, void* init, std::uint32_t delta) {
    rt::TableRecord& t = rt::table_of(ctx, table);
    const std::uint64_t old_size = t.elements.size();
    if (old_size + delta > t.max) return -1;
    wasm_rt::backend::StoreBudget& budget = rt::store_of(ctx).budget();
    if (!budget.grow_table(delta)) return -1;
    // Nothing may unwind through the generated code that called: a table the system has no
    // memory for stays as it is, as one past its limit does.
    try {
        t.elements.resize(old_size + delta, init);
    } catch (const std::bad_alloc&) {
        budget.shrink_table(delta);
        return -1;
    }
    t.sync();
    return static_cast<std::int32_t>(old_size);
}

void tarkel_wasm_table_fill(InstanceContext* ctx, std::uint32_t table, std::uint32_t index, void* value,
                            std::uint32_t n) {
    rt::TableRecord& t = rt::table_of(ctx, table);
    if (!rt::inside(index, n, t.elements.size())) rt::trap(ctx, TrapCode::table_out_of_bounds);
    std::fill_n(t.elements.begin() + index, n, value);
}

void tarkel_wasm_table_copy(InstanceContext* ctx, std::uint32_t dst_table, std::uint32_t src_table, std::uint32_t dst,
                            std::uint32_t src, std::uint32_t n) {
    rt::TableRecord& to = rt::table_of(ctx, dst_table);
    rt::TableRecord& from = rt::table_of(ctx, src_table);
    if (!rt::inside(dst, n, to.elements.size()) || !rt::inside(src, n, from.elements.size())) {
        rt::trap(ctx, TrapCode::table_out_of_bounds);
    }
    if (n > 0) std::memmove(to.elements.data() + dst, from.elements.data() + src, std::size_t{n} * sizeof(void*));
}

void tarkel_wasm_table_init(InstanceContext* ctx, std::uint32_t table, std::uint32_t segment, std::uint32_t dst,
                            std::uint32_t src, std::uint32_t n) {
    rt::TableRecord& t = rt::table_of(ctx, table);
    const std::vector<void*>& items = rt::instance_of(ctx).elems[segment];
    if (!rt::inside(src, n, items.size()) || !rt::inside(dst, n, t.elements.size())) {
        rt::trap(ctx, TrapCode::table_out_of_bounds);
    }
    std::copy_n(items.begin() + src, n, t.elements.begin() + dst);
}

void tarkel_wasm_elem_drop(InstanceContext* ctx, std::uint32_t segment) {
    std::vector<void*>().swap(rt::instance_of(ctx).elems[segment]);
}

void tarkel_wasm_host_call(InstanceContext* binding, const std::uint64_t* args, std::uint64_t* results) {
    auto* host = static_cast<rt::HostBinding*>(binding->runtime);
    rt::Store& store = rt::store_of(binding);
    // A host call is a check point as a function entry is: a request made while the guest ran
    // (the watchdog's) ends the call before the host does any work for it.
    if (binding->shared->interrupt.load(std::memory_order_relaxed) != 0) store.trap(TrapCode::interrupted);
    bool failed = false;
    try {
        (*host->host)(host->caller, args, results);
    } catch (...) {
        store.hold(std::current_exception());
        failed = true;
    }
    // Out of the handler before jumping: the exception object lives on in the pointer alone.
    if (failed) store.unwind(rt::HOST_EXCEPTION);
    store.end_slice_if_interrupted();
}

const void* tarkel_wasm_resolve(InstanceContext* ctx, rt::FuncRef* ref) {
    rt::Store& store = rt::store_of(ctx);
    bool failed = false;
    try {
        static_cast<rt::FuncRecord*>(ref->runtime)->resolve();
    } catch (...) {
        // A function the compiler could not compile: the call ends as a host function's error
        // would, and its entry rethrows the failure.
        store.hold(std::current_exception());
        failed = true;
    }
    if (failed) store.unwind(rt::HOST_EXCEPTION);
    return __atomic_load_n(ref->code, __ATOMIC_ACQUIRE);
}

void tarkel_wasm_hot(InstanceContext* ctx, std::uint32_t function) { rt::instance_of(ctx).module->code->hot(function); }

}  // extern "C"
