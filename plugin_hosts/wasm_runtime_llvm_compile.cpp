// The compiler of the compiling back end (contract: wasm_runtime_llvm.h): wabt decodes and
// validates, this file lowers wabt's IR to LLVM IR, optimises it and generates an object file.
// Compiled as C++17 for wabt's headers.
//
// Lowering keeps a compile-time value stack of llvm::Value* and a stack of control frames; each
// frame owns the block a branch to it lands in and one PHI per value the branch carries. Locals
// are entry-block allocas that mem2reg promotes. Generated code never caches the instance's
// memory base, table or globals across an instruction by hand: every access reloads the field,
// and distinct TBAA types for each runtime field, for globals and for guest memory let LLVM keep
// them in registers where nothing in between (a call) could change them.
//
// Fuel: each straight-line run charges its operator count with one subtraction, emitted when the
// run's first operator is lowered and patched with the count when the run ends (a branch target,
// a br_if's fall-through, an if's arm); function entries and loop headers charge at once and test
// the sign of the slice right after (see wasm_runtime_llvm.h), on a cold path when it is spent.
//
// This file is the compiler library (wasm_runtime_llvm_compiler.h): it turns one unit (a defined
// function's quick or optimised code with its invoke thunk, or the host adapters of all imports)
// into a relocatable object file, and the program links that file itself. Quick code is lowered
// and generated without optimisation, about ten times faster than optimised code (O2), so a
// module starts at once: dlmalloc alone, which every C kit module carries, takes some 0.3 s at
// O2. Functions that then run long get O2 code. Code is position-independent in LLVM's small
// code model: it reaches its own constants, data and functions by 32-bit offsets from the
// instruction (the linker keeps a unit within 2 GiB of itself), so a loop's constants are
// operands of the instructions that use them rather than 64-bit addresses loaded into registers
// of their own, and the invoke thunk calls its function directly. Helpers and the C library may
// lie anywhere in the address space: code calls them through the linker's table of their
// addresses (its GOT), never through a PLT stub, which the linker does not make.
//
// Code is tuned for a generic processor of the host's kind, with all of the host's features: the
// tuning for this machine's exact processor made LLVM unroll some kit functions several times
// over, and take six times as long on them, for no steady-state gain.
#include "plugin_hosts/wasm_runtime_llvm.h"
#include "plugin_hosts/wasm_runtime_llvm_compiler.h"
#include "plugin_hosts/wasm_runtime_llvm_reader.h"
#include "plugin_hosts/wasm_runtime_llvm_short_loops.h"
#include "plugin_hosts/wasm_runtime_llvm_simd.h"
#include "wabt/cast.h"
#include "wabt/ir.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APInt.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/CFG.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/LICM.h>
#include <llvm/Transforms/Scalar/LoopStrengthReduce.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace wasm_rt::backend::llvm_jit {
namespace {

namespace w = wabt;

// ---- the runtime's structures and helpers as LLVM sees them ----

/// Field indexes of the contract's structures.
enum CtxField : unsigned {
    ctx_memory_base,
    ctx_memory_size,
    ctx_shared,
    ctx_funcs,
    ctx_tables,
    ctx_globals,
    ctx_runtime,
    ctx_type_ids,
    ctx_code,
    ctx_field_count
};

/// The most a folded negative displacement reaches below a memory's base: the guard pages between
/// the store's shared page (SHARED_PAGE_OFFSET below the base, one 4 KiB page on x86) and the
/// memory.
constexpr std::int64_t NEGATIVE_DISPLACEMENT_LIMIT = SHARED_PAGE_OFFSET - 4096;
/// The most an access may be reached above another's address in place of its own: the room a
/// memory with guard regions leaves below 2^32 (MAX_GUARDED_MEMORY_PAGES; see
/// fold_neighbouring_displacements), MAX_MEMORY_PAGES pages making 2^32 bytes.
constexpr std::int64_t POSITIVE_DISPLACEMENT_LIMIT = static_cast<std::int64_t>(
    (MAX_MEMORY_PAGES - MAX_GUARDED_MEMORY_PAGES) * ((std::uint64_t{1} << 32) / MAX_MEMORY_PAGES));

enum SharedField : unsigned { shared_fuel, shared_stack_limit, shared_interrupt, shared_reserve, shared_field_count };
enum FuncRefField : unsigned { funcref_code, funcref_ctx, funcref_signature, funcref_field_count };
enum TableField : unsigned { table_elements, table_size, table_field_count };

/// Whether code is made for an x86 processor (defined with the machine, below).
bool target_is_x86();

/// Types, helper declarations and alias tags shared by every function of one LLVM module.
struct RuntimeDecls {
    explicit RuntimeDecls(llvm::Module& module);

    llvm::LLVMContext& context;
    llvm::Type* i8;
    llvm::Type* i32;
    llvm::Type* i64;
    llvm::Type* f32;
    llvm::Type* f64;
    llvm::FixedVectorType* v128;  // every v128 value, as <2 x i64>
    llvm::PointerType* ptr;       // i8*: references and raw addresses
    llvm::StructType* ctx_type;
    llvm::StructType* shared_type;
    llvm::StructType* funcref_type;
    llvm::StructType* table_type;
    llvm::PointerType* ctx_ptr;
    std::array<llvm::FunctionCallee, helper_count> helpers;

    llvm::MDNode* tbaa_root;
    std::array<llvm::MDNode*, ctx_field_count> tbaa_ctx{};
    std::array<llvm::MDNode*, shared_field_count> tbaa_shared{};
    std::array<llvm::MDNode*, funcref_field_count> tbaa_funcref{};
    std::array<llvm::MDNode*, table_field_count> tbaa_table{};
    llvm::MDNode* tbaa_funcs_slot;            // an entry of InstanceContext::funcs
    llvm::MDNode* tbaa_table_slot;            // an element of TableData::elements
    llvm::MDNode* tbaa_memory;                // guest linear memory
    llvm::MDNode* tbaa_slots;                 // the 64-bit argument and result slots of thunks and adapters
    llvm::MDNode* tbaa_type_id;               // an entry of InstanceContext::type_ids
    llvm::MDNode* tbaa_code_cell;             // a code cell (of InstanceContext::code or FuncRef::code)
    std::vector<llvm::MDNode*> tbaa_globals;  // one per global cell, made on demand
    llvm::MDNode* unlikely;

    llvm::MDNode* tag(const char* name) {
        llvm::MDBuilder md(context);
        llvm::MDNode* type = md.createTBAAScalarTypeNode(name, tbaa_root);
        return md.createTBAAStructTagNode(type, type, 0);
    }

    llvm::MDNode* global_tag(std::uint32_t index) {
        if (tbaa_globals.size() <= index) tbaa_globals.resize(index + 1, nullptr);
        if (!tbaa_globals[index]) tbaa_globals[index] = tag(("global " + std::to_string(index)).c_str());
        return tbaa_globals[index];
    }

    llvm::Type* value_type(Type type) const {
        switch (type) {
            case Type::i32:
                return i32;
            case Type::i64:
                return i64;
            case Type::f32:
                return f32;
            case Type::f64:
                return f64;
            case Type::funcref:
            case Type::externref:
                return ptr;
            case Type::v128:
                return v128;
        }
        return i32;
    }
    llvm::Type* value_type(w::Type type) const { return value_type(to_type(type)); }

    llvm::Type* result_type(const std::vector<llvm::Type*>& results) const {
        if (results.empty()) return llvm::Type::getVoidTy(context);
        if (results.size() == 1) return results.front();
        return llvm::StructType::get(context, results);
    }

    /// The native form: R f(InstanceContext*, P...).
    llvm::FunctionType* native_type(const Signature& sig) const {
        std::vector<llvm::Type*> params{ctx_ptr};
        for (auto t : sig.params) params.push_back(value_type(t));
        std::vector<llvm::Type*> results;
        for (auto t : sig.results) results.push_back(value_type(t));
        return llvm::FunctionType::get(result_type(results), params, false);
    }

    llvm::FunctionType* invoke_type() const {
        llvm::Type* slots = llvm::PointerType::getUnqual(i64);
        return llvm::FunctionType::get(llvm::Type::getVoidTy(context), {ctx_ptr, slots, slots}, false);
    }
};

RuntimeDecls::RuntimeDecls(llvm::Module& module) : context(module.getContext()) {
    llvm::LLVMContext& c = context;
    i8 = llvm::Type::getInt8Ty(c);
    i32 = llvm::Type::getInt32Ty(c);
    i64 = llvm::Type::getInt64Ty(c);
    f32 = llvm::Type::getFloatTy(c);
    f64 = llvm::Type::getDoubleTy(c);
    v128 = SimdLowering::v128_type(c);
    ptr = llvm::PointerType::getUnqual(i8);

    ctx_type = llvm::StructType::create(c, "InstanceContext");
    shared_type = llvm::StructType::create(c, {i64, i64, i64, i64}, "StoreShared");
    llvm::Type* cell_ptr = llvm::PointerType::getUnqual(ptr);
    funcref_type =
        llvm::StructType::create(c, {cell_ptr, llvm::PointerType::getUnqual(ctx_type), i32, i32, ptr}, "FuncRef");
    table_type = llvm::StructType::create(c, {llvm::PointerType::getUnqual(ptr), i32, i32}, "TableData");
    ctx_ptr = llvm::PointerType::getUnqual(ctx_type);
    llvm::Type* funcref_ptr = llvm::PointerType::getUnqual(funcref_type);
    ctx_type->setBody({ptr, i64, llvm::PointerType::getUnqual(shared_type), llvm::PointerType::getUnqual(funcref_ptr),
                       llvm::PointerType::getUnqual(table_type), llvm::PointerType::getUnqual(i64), ptr,
                       llvm::PointerType::getUnqual(i32), cell_ptr});

    llvm::Type* void_type = llvm::Type::getVoidTy(c);
    llvm::Type* slots = llvm::PointerType::getUnqual(i64);
    auto declare = [&](Helper h, llvm::Type* result, std::vector<llvm::Type*> params) {
        params.insert(params.begin(), ctx_ptr);
        auto* type = llvm::FunctionType::get(result, params, false);
        helpers[h] = module.getOrInsertFunction(HELPER_NAMES[h], type);
        auto* f = llvm::cast<llvm::Function>(helpers[h].getCallee());
        // Traps leave by longjmp, which is not an unwind: nothing here needs cleaning up.
        f->addFnAttr(llvm::Attribute::NoUnwind);
        // Called through the GOT, as the C library's functions are (see the file's opening notes).
        f->addFnAttr(llvm::Attribute::NonLazyBind);
    };
    declare(h_trap, void_type, {i32});
    declare(h_memory_grow, i32, {i32});
    declare(h_memory_fill, void_type, {i32, i32, i32});
    declare(h_memory_copy, void_type, {i32, i32, i32});
    declare(h_memory_init, void_type, {i32, i32, i32, i32});
    declare(h_data_drop, void_type, {i32});
    declare(h_table_get, ptr, {i32, i32});
    declare(h_table_set, void_type, {i32, i32, ptr});
    declare(h_table_size, i32, {i32});
    declare(h_table_grow, i32, {i32, ptr, i32});
    declare(h_table_fill, void_type, {i32, i32, ptr, i32});
    declare(h_table_copy, void_type, {i32, i32, i32, i32, i32});
    declare(h_table_init, void_type, {i32, i32, i32, i32, i32});
    declare(h_elem_drop, void_type, {i32});
    declare(h_host_call, void_type, {slots, slots});
    declare(h_resolve, ptr, {funcref_ptr});
    declare(h_hot, void_type, {i32});
    llvm::cast<llvm::Function>(helpers[h_hot].getCallee())->addFnAttr(llvm::Attribute::Cold);
    auto* trap = llvm::cast<llvm::Function>(helpers[h_trap].getCallee());
    trap->addFnAttr(llvm::Attribute::NoReturn);
    trap->addFnAttr(llvm::Attribute::Cold);

    llvm::MDBuilder md(c);
    tbaa_root = md.createTBAARoot("tarkel wasm");
    const char* ctx_names[ctx_field_count] = {"ctx memory_base", "ctx memory_size", "ctx shared",
                                              "ctx funcs",       "ctx tables",      "ctx globals",
                                              "ctx runtime",     "ctx type_ids",    "ctx code"};
    for (unsigned i = 0; i < ctx_field_count; ++i) tbaa_ctx[i] = tag(ctx_names[i]);
    tbaa_shared[shared_fuel] = tag("shared fuel");
    tbaa_shared[shared_stack_limit] = tag("shared stack_limit");
    tbaa_shared[shared_interrupt] = tag("shared interrupt");
    tbaa_shared[shared_reserve] = tag("shared fuel_reserve");
    tbaa_funcref[funcref_code] = tag("funcref code");
    tbaa_funcref[funcref_ctx] = tag("funcref ctx");
    tbaa_funcref[funcref_signature] = tag("funcref signature");
    tbaa_table[table_elements] = tag("table elements");
    tbaa_table[table_size] = tag("table size");
    tbaa_funcs_slot = tag("funcs slot");
    tbaa_table_slot = tag("table slot");
    tbaa_memory = tag("linear memory");
    tbaa_slots = tag("value slots");
    tbaa_type_id = tag("type id");
    tbaa_code_cell = tag("code cell");
    unlikely = md.createBranchWeights(1, 1u << 20);
}

// ---- lowering of one function ----

/// A structured control construct being lowered (the function body is the outermost).
struct Frame {
    enum class Kind : std::uint8_t { function, block, loop, if_ };
    explicit Frame(Kind k) : kind(k) {}
    Kind kind;
    std::vector<llvm::Type*> params{};
    std::vector<llvm::Type*> results{};
    std::size_t height = 0;              // value stack height below the parameters
    llvm::BasicBlock* target = nullptr;  // where a branch to this frame lands
    std::vector<llvm::PHINode*> phis;    // what a branch carries: loop parameters, else results

    const std::vector<llvm::Type*>& branch_types() const { return kind == Kind::loop ? params : results; }
};

class ModuleLowering;

class FunctionLowering {
public:
    FunctionLowering(ModuleLowering& module, std::uint32_t func_index);
    void lower();

private:
    using Op = w::Opcode;

    // ---- values ----
    llvm::Value* pop() {
        llvm::Value* v = stack_.back();
        stack_.pop_back();
        return v;
    }
    void push(llvm::Value* v) { stack_.push_back(v); }
    std::vector<llvm::Value*> pop_n(std::size_t n) {
        std::vector<llvm::Value*> out(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
        stack_.resize(stack_.size() - n);
        return out;
    }
    llvm::Value* c32(std::uint32_t v) { return llvm::ConstantInt::get(d_.i32, v); }
    llvm::Value* c64(std::uint64_t v) { return llvm::ConstantInt::get(d_.i64, v); }
    llvm::Value* bool_to_i32(llvm::Value* v) { return b_.CreateZExt(v, d_.i32); }
    llvm::Value* is_true(llvm::Value* v) { return b_.CreateICmpNE(v, llvm::ConstantInt::get(v->getType(), 0)); }

    llvm::BasicBlock* new_block() { return llvm::BasicBlock::Create(d_.context, "", fn_); }

    // ---- runtime structures ----
    llvm::Value* load(llvm::Type* type, llvm::Value* address, llvm::MDNode* tbaa) {
        llvm::LoadInst* l = b_.CreateLoad(type, address);
        l->setMetadata(llvm::LLVMContext::MD_tbaa, tbaa);
        return l;
    }
    void store(llvm::Value* value, llvm::Value* address, llvm::MDNode* tbaa) {
        llvm::StoreInst* s = b_.CreateStore(value, address);
        s->setMetadata(llvm::LLVMContext::MD_tbaa, tbaa);
    }
    llvm::Value* ctx_field(CtxField field);
    llvm::Value* shared_field_address(SharedField field);
    llvm::Value* global_address(std::uint32_t index, llvm::Type* type) {
        llvm::Value* cell =
            b_.CreateInBoundsGEP(d_.i64, ctx_field(ctx_globals), c64(std::uint64_t{index} * GLOBAL_CELL_WORDS));
        return b_.CreateBitCast(cell, llvm::PointerType::getUnqual(type));
    }
    llvm::Value* call_helper(Helper h, std::vector<llvm::Value*> args) {
        may_leave();
        args.insert(args.begin(), ctx_);
        llvm::Value* result = b_.CreateCall(d_.helpers[h], args);
        reload_fuel();
        return result;
    }

    // ---- traps ----
    llvm::BasicBlock* trap_block(TrapCode code) {
        auto& block = trap_blocks_[static_cast<std::size_t>(code)];
        if (!block) {
            block = new_block();
            llvm::IRBuilder<> tb(block);
            tb.CreateCall(d_.helpers[h_trap], {ctx_, llvm::ConstantInt::get(d_.i32, static_cast<std::uint32_t>(code))});
            tb.CreateUnreachable();
        }
        return block;
    }
    void trap_if(llvm::Value* condition, TrapCode code) {
        may_leave();
        llvm::BasicBlock* ok = new_block();
        b_.CreateCondBr(condition, trap_block(code), ok, d_.unlikely);
        b_.SetInsertPoint(ok);
    }

    // ---- fuel ----
    /// Begins a straight-line run. An eager run charges at once (function entry, loop headers,
    /// where the tank is checked right after); a lazy one when its first operator is counted.
    void start_run(bool eager);
    /// Counts one executed operator in the current run.
    void count();
    void charge_now();
    /// Tests the slice the current run's charge left: when it is spent, a cold path traps out of
    /// fuel or interrupted, or else cuts the next slice from the reserve.
    void check_slice();
    /// Generated code keeps the store's slice in a local of its own, which LLVM holds in a
    /// register, and writes it through to the store at the start of every run that may leave (a
    /// trap, a fault, a call), at a return, and on the cold path of a spent slice, so the store's
    /// figure is exact wherever the code may leave. Only code that runs elsewhere changes the
    /// store's slice: after any call the local is read again.
    void reload_fuel() {
        if (!fuel_local_) return;
        b_.CreateStore(load(d_.i64, shared_field_address(shared_fuel), d_.tbaa_shared[shared_fuel]), fuel_local_);
    }
    void finish_run() {
        if (run_charge_) run_charge_->setOperand(1, c64(run_count_));
        // A run that cannot leave need not write its charge: the next write carries it.
        if (run_write_ && !run_leaves_) run_write_->eraseFromParent();
        run_charge_ = nullptr;
        run_write_ = nullptr;
        run_leaves_ = false;
        run_count_ = 0;
        run_pending_ = false;
    }
    /// Marks the current run as one that may leave the code: its charge is written to the store.
    void may_leave() { run_leaves_ = true; }
    /// Writes `fuel` through to the store. Volatile: a memory access that faults in a guard
    /// region leaves from the middle of a run, which LLVM cannot know, so it must neither sink the
    /// write out of a loop nor drop it for a later one, nor the code generator move it past a
    /// later access.
    llvm::StoreInst* write_fuel(llvm::Value* fuel) {
        llvm::StoreInst* s = b_.CreateStore(fuel, shared_field_address(shared_fuel), /*isVolatile=*/true);
        s->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_shared[shared_fuel]);
        return s;
    }

    // ---- control ----
    Frame& frame_at(std::uint32_t depth) { return frames_[frames_.size() - 1 - depth]; }
    std::uint32_t depth_of(const w::Var& var) const { return var.index(); }
    /// Adds the current block's edge (top-of-stack values) to the frame's PHIs.
    void add_incoming(Frame& frame) {
        const std::size_t n = frame.phis.size();
        for (std::size_t i = 0; i < n; ++i) {
            frame.phis[i]->addIncoming(stack_[stack_.size() - n + i], b_.GetInsertBlock());
        }
    }
    void branch(Frame& frame) {
        add_incoming(frame);
        b_.CreateBr(frame.target);
    }
    std::vector<llvm::PHINode*> make_phis(llvm::BasicBlock* block, const std::vector<llvm::Type*>& types) {
        std::vector<llvm::PHINode*> phis;
        llvm::IRBuilder<> pb(block);
        for (llvm::Type* t : types) phis.push_back(pb.CreatePHI(t, 2));
        return phis;
    }
    void block_signature(const w::BlockDeclaration& decl, Frame& frame);
    /// Ends a block or if at its merge block: what follows is reachable if anything reached it.
    void merge(Frame& frame);

    void lower_list(const w::ExprList& list) {
        for (const w::Expr& expr : list) {
            if (!reachable_) return;
            lower_expr(expr);
        }
    }
    void lower_expr(const w::Expr& expr);
    [[gnu::noinline]] void lower_plain(const w::Expr& expr);
    void lower_block(const w::Block& block);
    void lower_loop(const w::Block& block);
    void lower_if(const w::IfExpr& expr);
    void lower_br_table(const w::BrTableExpr& expr);
    void lower_call(std::uint32_t func_index);
    void lower_call_indirect(const w::CallIndirectExpr& expr);
    void emit_call(llvm::FunctionType* type, llvm::Value* callee, llvm::Value* callee_ctx, std::size_t nparams);
    /// The code in the cell of the FuncRef `ref`, resolved through the runtime while it is null.
    llvm::Value* callee_code(llvm::Value* ref);
    /// `code`, read from a code cell, or while it is null the code resolved for the FuncRef that
    /// `ref` loads (only on that path).
    llvm::Value* callee_code(llvm::Value* code, const std::function<llvm::Value*()>& ref);
    /// Quick code only: counts one call or loop iteration and asks for optimised code at HOT_TICKS.
    void tick();
    /// Traps "interrupted" when the store's interruption request is set (function entry; loop headers in quick code,
    /// see ModuleLowering::check_interrupt_where_code_turns_back for optimised code).
    void check_interrupt();
    /// The store's interruption request, read afresh wherever it is asked for.
    llvm::Value* interrupt_request();
    void lower_load(const w::LoadExpr& expr);
    void lower_store(const w::StoreExpr& expr);
    /// A SIMD load of any form (a lane load reads the vector it fills first); a SIMD store.
    void lower_simd_load(w::Opcode op, std::uint64_t offset, std::optional<unsigned> lane);
    void lower_simd_store(w::Opcode op, std::uint64_t offset, std::optional<unsigned> lane);
    llvm::Value* effective_address(llvm::Value* address, std::uint64_t offset, unsigned bytes);
    /// With guard regions a load checks nothing, and LLVM would drop one whose value goes unused,
    /// with the trap it must raise: the value is handed to an empty instruction LLVM may not drop.
    void keep_loaded(llvm::Value* loaded);
    void lower_numeric(Op op, bool binary);
    /// An operator on v128 values that reads no memory, its operands on the stack.
    void lower_simd(Op op);
    llvm::Value* lower_unary(Op op, llvm::Value* a);
    llvm::Value* lower_binary(Op op, llvm::Value* a, llvm::Value* b);
    llvm::Value* lower_convert(Op op, llvm::Value* a);
    llvm::Value* division(Op op, llvm::Value* a, llvm::Value* b);
    llvm::Value* min_max(bool is_min, llvm::Value* a, llvm::Value* b);
    llvm::Value* float_bits(llvm::Value* v) { return b_.CreateBitCast(v, v->getType()->isFloatTy() ? d_.i32 : d_.i64); }
    /// What a global's cell holds for a value of `type`: floats as their bits.
    llvm::Type* global_cell_type(llvm::Type* type) const {
        if (type->isFloatTy()) return d_.i32;
        if (type->isDoubleTy()) return d_.i64;
        return type;
    }
    llvm::Value* trapping_truncation(Op op, llvm::Value* a);
    /// LLVM folds x - 0, x * 1, x / -1 and the like to x or a sign flip, which in WebAssembly
    /// must still quieten a signalling NaN: such a constant operand goes through a fence that
    /// hides its value from the folds (and costs nothing in the generated code).
    llvm::Value* opaque_identity(llvm::Value* v) {
        auto* c = llvm::dyn_cast<llvm::ConstantFP>(v);
        if (!c) return v;
        const llvm::APFloat& x = c->getValueAPF();
        if (x.isZero() || x.isExactlyValue(1.0) || x.isExactlyValue(-1.0))
            return b_.CreateArithmeticFence(v, v->getType());
        return v;
    }

    ModuleLowering& m_;
    RuntimeDecls& d_;
    const w::Module& module_;
    const w::Func& func_;
    bool metered_;
    llvm::Function* fn_;
    llvm::IRBuilder<> b_;
    SimdLowering simd_;
    llvm::Value* ctx_ = nullptr;
    std::vector<llvm::AllocaInst*> locals_;
    std::vector<llvm::Type*> local_types_;
    std::vector<llvm::Value*> stack_;
    std::vector<Frame> frames_;
    bool reachable_ = true;
    std::array<llvm::BasicBlock*, static_cast<std::size_t>(TrapCode::other) + 1> trap_blocks_{};
    llvm::AllocaInst* fuel_local_ = nullptr;  // metered code only, see reload_fuel
    llvm::BinaryOperator* run_charge_ = nullptr;
    llvm::StoreInst* run_write_ = nullptr;  // the run's write of its charge to the store
    bool run_leaves_ = false;               // see may_leave
    std::uint64_t run_count_ = 0;
    bool run_pending_ = false;               // a lazy run started whose charge is not emitted yet
    std::uint32_t index_;                    // the function's index
    llvm::GlobalVariable* ticks_ = nullptr;  // quick code's count of calls and iterations
};

/// Lowers one unit of a module into one LLVM module: a defined function with its invoke thunk, as
/// quick code (`quick`: counting how long it runs, see wasm_runtime_llvm.h) or to be optimised,
/// or the host adapters of all imports. Calls reach other functions through their code cells.
class ModuleLowering {
public:
    ModuleLowering(const w::Module& module, const CompiledModule& meta, const CodeOptions& options, bool quick,
                   bool pshufb, llvm::Module& llvm_module)
        : module(module),
          meta(meta),
          metered(options.metered),
          guard_regions(options.guard_regions),
          shared_below_base(options.guard_regions && !meta.memories.empty()),
          quick(quick),
          pshufb(pshufb),
          llvm_module(llvm_module),
          decls(llvm_module),
          functions(module.funcs.size(), nullptr) {}

    void lower_function(std::uint32_t index) {
        FunctionLowering(*this, index).lower();
        lower_invoke(index);
    }

    void lower_adapters() {
        for (std::uint32_t i = 0; i < meta.imported_funcs; ++i) lower_adapter(i);
    }

    /// The instance context `ctx`'s `field`, read at `b`.
    llvm::Value* ctx_field(llvm::IRBuilder<>& b, llvm::Value* ctx, CtxField field) const;
    /// The address of the store's shared `field`, from the instance context `ctx` (or, below the
    /// base, from the memory base `base` when one was read already), at `b`.
    llvm::Value* shared_field_address(llvm::IRBuilder<>& b, llvm::Value* ctx, SharedField field,
                                      llvm::Value* base = nullptr) const;
    /// The store's interruption request, read afresh at `b`.
    llvm::Value* interrupt_request(llvm::IRBuilder<>& b, llvm::Value* ctx, llvm::Value* base = nullptr) const;
    /// The memory base an optimised function reads in its entry block, if it does.
    llvm::Value* entry_memory_base(llvm::Function& fn) const;
    /// Optimised code that is not metered checks the interruption request where its control flow
    /// turns back: at the target of every retreating edge of a depth-first walk, which every cycle
    /// has, reducible or not, so a runaway loop still stops; a short innermost loop goes without
    /// (short_loops_left_unchecked). Added once the function is optimised: a volatile load in a
    /// loop's header before that keeps LLVM from vectorising and unrolling the loop, which cost
    /// the kit kernels a tenth of their speed.
    /// Returns whether the checks read a memory base of their own, which
    /// share_interruption_check_reads then merges with the function's.
    bool check_interrupt_where_code_turns_back(llvm::Function& fn) const;
    /// Lets an access at `x + c` for a small negative `c` and no offset reach `base + x + c`,
    /// where code generation folds `c` into the access, in place of `base + zext(x + c)`: see the
    /// definition for why both fault alike.
    void fold_negative_displacements(llvm::Function& fn) const;
    /// Lets an access whose address is another access's address in the same block plus a small
    /// constant (the next element of an unrolled loop, the array beside) reach it from that
    /// address: see the definition for why both fault alike.
    void fold_neighbouring_displacements(llvm::Function& fn, llvm::ScalarEvolution& se) const;
    /// Whether `zext`, a widened address, is only ever `base + zext` as the address of loads and
    /// stores: an access with no offset of its own.
    bool accessed_without_offset(llvm::ZExtInst* zext, llvm::Value* base) const;

    /// The native function of index `index` in this LLVM module, declared on first use.
    llvm::Function* function(std::uint32_t index) {
        if (!functions[index]) {
            auto* type = decls.native_type(meta.types[meta.func_types[index]]);
            functions[index] = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage,
                                                      code_symbol(index, quick), llvm_module);
            set_attributes(*functions[index]);
            // The context is always a whole InstanceContext, so its fields may be read ahead of a
            // branch that leaves the loop (a loop header's fuel and interruption checks): LLVM then
            // keeps the memory base in a register across a loop that neither calls nor grows memory,
            // instead of reloading it after every header.
            const auto ctx_bytes = llvm_module.getDataLayout().getTypeAllocSize(decls.ctx_type).getFixedSize();
            functions[index]->addParamAttr(0, llvm::Attribute::getWithDereferenceableBytes(decls.context, ctx_bytes));
            functions[index]->addParamAttr(
                0, llvm::Attribute::getWithAlignment(decls.context,
                                                     llvm_module.getDataLayout().getABITypeAlign(decls.ctx_type)));
        }
        return functions[index];
    }

    const w::Module& module;
    const CompiledModule& meta;
    bool metered;
    bool guard_regions;  // see CodeOptions::guard_regions
    /// Code reaches the store's StoreShared SHARED_PAGE_OFFSET below the memory's base, not
    /// through InstanceContext::shared (wasm_runtime_llvm.cpp maps it there).
    bool shared_below_base;
    bool quick;
    bool pshufb;  // the target has SSSE3's byte shuffle
    llvm::Module& llvm_module;
    RuntimeDecls decls;

private:
    static void set_attributes(llvm::Function& f) {
        // Nothing takes the place of a unit's own functions: it calls them, and takes their
        // addresses, without the GOT.
        f.setDSOLocal(true);
        f.addFnAttr(llvm::Attribute::NoUnwind);
        // Every WebAssembly call takes stack: a recursion turned into a loop, or a sibling call
        // reusing its caller's frame, would never exhaust it as the guest's recursion must.
        f.addFnAttr("disable-tail-calls", "true");
    }

    /// The slots a value of `type` takes: two for a v128, one for any other.
    static std::size_t slot_count(Type type) { return type == Type::v128 ? 2 : 1; }

    /// The value of `type` kept in `slots` from slot `at` on.
    llvm::Value* from_slots(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t at, Type type) {
        if (type == Type::v128) {
            llvm::Value* v = llvm::UndefValue::get(decls.v128);
            v = b.CreateInsertElement(v, load_slot(b, slots, at), b.getInt32(0));
            return b.CreateInsertElement(v, load_slot(b, slots, at + 1), b.getInt32(1));
        }
        llvm::Value* slot = load_slot(b, slots, at);
        switch (type) {
            case Type::i64:
                return slot;
            case Type::f64:
                return b.CreateBitCast(slot, decls.f64);
            case Type::f32:
                return b.CreateBitCast(b.CreateTrunc(slot, decls.i32), decls.f32);
            case Type::funcref:
            case Type::externref:
                return b.CreateIntToPtr(slot, decls.ptr);
            default:
                return b.CreateTrunc(slot, decls.i32);
        }
    }
    /// Writes `value` of `type` into `slots` from slot `at` on.
    void to_slots(llvm::IRBuilder<>& b, llvm::Value* value, Type type, llvm::Value* slots, std::size_t at) {
        switch (type) {
            case Type::v128:
                store_slot(b, b.CreateExtractElement(value, b.getInt32(0)), slots, at);
                store_slot(b, b.CreateExtractElement(value, b.getInt32(1)), slots, at + 1);
                return;
            case Type::i64:
                store_slot(b, value, slots, at);
                return;
            case Type::f64:
                store_slot(b, b.CreateBitCast(value, decls.i64), slots, at);
                return;
            case Type::f32:
                store_slot(b, b.CreateZExt(b.CreateBitCast(value, decls.i32), decls.i64), slots, at);
                return;
            case Type::funcref:
            case Type::externref:
                store_slot(b, b.CreatePtrToInt(value, decls.i64), slots, at);
                return;
            default:
                store_slot(b, b.CreateZExt(value, decls.i64), slots, at);
                return;
        }
    }
    void store_slot(llvm::IRBuilder<>& b, llvm::Value* value, llvm::Value* slots, std::size_t i) {
        llvm::StoreInst* s = b.CreateStore(value, b.CreateInBoundsGEP(decls.i64, slots, b.getInt64(i)));
        s->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_slots);
    }
    std::vector<llvm::Function*> functions;

    llvm::Value* load_slot(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t i) {
        llvm::LoadInst* l = b.CreateLoad(decls.i64, b.CreateInBoundsGEP(decls.i64, slots, b.getInt64(i)));
        l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_slots);
        return l;
    }

    /// void invoke<i>(ctx, args, results): unpacks, calls f<i>, packs.
    void lower_invoke(std::uint32_t index) {
        const Signature& sig = meta.types[meta.func_types[index]];
        auto* f = llvm::Function::Create(decls.invoke_type(), llvm::GlobalValue::ExternalLinkage,
                                         invoke_symbol(index, quick), llvm_module);
        set_attributes(*f);
        llvm::IRBuilder<> b(llvm::BasicBlock::Create(decls.context, "", f));
        std::vector<llvm::Value*> args{f->getArg(0)};
        std::size_t at = 0;
        for (Type type : sig.params) {
            args.push_back(from_slots(b, f->getArg(1), at, type));
            at += slot_count(type);
        }
        llvm::Value* result = b.CreateCall(function(index), args);
        at = 0;
        for (std::size_t i = 0; i < sig.results.size(); ++i) {
            llvm::Value* v =
                sig.results.size() == 1 ? result : b.CreateExtractValue(result, {static_cast<unsigned>(i)});
            to_slots(b, v, sig.results[i], f->getArg(2), at);
            at += slot_count(sig.results[i]);
        }
        b.CreateRetVoid();
    }

    /// The native form of an imported function bound to a host function: packs its arguments
    /// and calls tarkel_wasm_host_call with its own context, the binding's.
    void lower_adapter(std::uint32_t index) {
        const Signature& sig = meta.types[meta.func_types[index]];
        llvm::Function* f = function(index);
        llvm::BasicBlock* entry = llvm::BasicBlock::Create(decls.context, "", f);
        llvm::IRBuilder<> b(entry);
        llvm::Value* ctx = f->getArg(0);
        auto slots = [&](const std::vector<Type>& types) {
            std::size_t n = 0;
            for (Type type : types) n += slot_count(type);
            return b.CreateAlloca(decls.i64, b.getInt32(static_cast<std::uint32_t>(std::max<std::size_t>(n, 1))));
        };
        llvm::Value* args = slots(sig.params);
        llvm::Value* results = slots(sig.results);
        if (metered) {
            llvm::Value* shared = b.CreateLoad(decls.ctx_type->getElementType(ctx_shared),
                                               b.CreateStructGEP(decls.ctx_type, ctx, ctx_shared));
            llvm::cast<llvm::Instruction>(shared)->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_ctx[ctx_shared]);
            auto shared_load = [&](SharedField field) {
                llvm::LoadInst* l = b.CreateLoad(decls.i64, b.CreateStructGEP(decls.shared_type, shared, field));
                l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_shared[field]);
                return l;
            };
            llvm::Value* fuel = b.CreateAdd(shared_load(shared_fuel), shared_load(shared_reserve));
            llvm::BasicBlock* dry = llvm::BasicBlock::Create(decls.context, "", f);
            llvm::BasicBlock* go = llvm::BasicBlock::Create(decls.context, "", f);
            b.CreateCondBr(b.CreateICmpSLT(fuel, b.getInt64(0)), dry, go, decls.unlikely);
            llvm::IRBuilder<> db(dry);
            db.CreateCall(decls.helpers[h_trap], {ctx, db.getInt32(static_cast<std::uint32_t>(TrapCode::out_of_fuel))});
            db.CreateUnreachable();
            b.SetInsertPoint(go);
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < sig.params.size(); ++i) {
            to_slots(b, f->getArg(static_cast<unsigned>(i + 1)), sig.params[i], args, at);
            at += slot_count(sig.params[i]);
        }
        b.CreateCall(decls.helpers[h_host_call], {ctx, args, results});
        std::vector<llvm::Value*> values;
        at = 0;
        for (Type type : sig.results) {
            values.push_back(from_slots(b, results, at, type));
            at += slot_count(type);
        }
        if (values.empty()) {
            b.CreateRetVoid();
        } else if (values.size() == 1) {
            b.CreateRet(values.front());
        } else {
            llvm::Value* agg = llvm::UndefValue::get(f->getReturnType());
            for (std::size_t i = 0; i < values.size(); ++i) {
                agg = b.CreateInsertValue(agg, values[i], {static_cast<unsigned>(i)});
            }
            b.CreateRet(agg);
        }
    }
};

FunctionLowering::FunctionLowering(ModuleLowering& module, std::uint32_t func_index)
    : m_(module),
      d_(module.decls),
      module_(module.module),
      func_(*module.module.funcs[func_index]),
      metered_(module.metered),
      fn_(module.function(func_index)),
      b_(module.decls.context),
      simd_(b_, module.pshufb),
      index_(func_index) {}

void FunctionLowering::lower() {
    llvm::BasicBlock* entry = new_block();
    b_.SetInsertPoint(entry);
    ctx_ = fn_->getArg(0);

    const w::Index nparams = func_.GetNumParams();
    const w::Index nlocals = func_.GetNumParamsAndLocals();
    for (w::Index i = 0; i < nlocals; ++i) {
        llvm::Type* type = d_.value_type(func_.GetLocalType(i));
        local_types_.push_back(type);
        locals_.push_back(b_.CreateAlloca(type));
    }
    for (w::Index i = 0; i < nlocals; ++i) {
        llvm::Value* init =
            i < nparams ? static_cast<llvm::Value*>(fn_->getArg(i + 1)) : llvm::Constant::getNullValue(local_types_[i]);
        b_.CreateStore(init, locals_[i]);
    }
    if (metered_) {
        fuel_local_ = b_.CreateAlloca(d_.i64);
        reload_fuel();
    }

    // Call depth: the address of this frame's return address is the stack position at entry.
    llvm::Value* here =
        b_.CreatePtrToInt(b_.CreateIntrinsic(llvm::Intrinsic::addressofreturnaddress, {d_.ptr}, {}), d_.i64);
    llvm::Value* limit = load(d_.i64, shared_field_address(shared_stack_limit), d_.tbaa_shared[shared_stack_limit]);
    trap_if(b_.CreateICmpULT(here, limit), TrapCode::call_stack_exhausted);
    tick();
    check_interrupt();

    Frame body{Frame::Kind::function};
    const w::FuncSignature& sig = signature_of(module_, func_.decl);
    for (auto t : sig.result_types) body.results.push_back(d_.value_type(t));
    llvm::BasicBlock* exit = new_block();
    body.target = exit;
    body.phis = make_phis(exit, body.results);
    frames_.push_back(body);

    if (metered_) start_run(true);
    lower_list(func_.exprs);
    if (reachable_) branch(frames_.back());
    finish_run();

    Frame& frame = frames_.back();
    if (llvm::pred_empty(exit)) {
        for (llvm::PHINode* phi : frame.phis) phi->eraseFromParent();
        exit->eraseFromParent();
    } else {
        b_.SetInsertPoint(exit);
        if (metered_) write_fuel(b_.CreateLoad(d_.i64, fuel_local_));
        if (frame.phis.empty()) {
            b_.CreateRetVoid();
        } else if (frame.phis.size() == 1) {
            b_.CreateRet(frame.phis.front());
        } else {
            llvm::Value* agg = llvm::UndefValue::get(fn_->getReturnType());
            for (std::size_t i = 0; i < frame.phis.size(); ++i) {
                agg = b_.CreateInsertValue(agg, frame.phis[i], {static_cast<unsigned>(i)});
            }
            b_.CreateRet(agg);
        }
    }
    frames_.clear();
}

llvm::Value* FunctionLowering::ctx_field(CtxField field) { return m_.ctx_field(b_, ctx_, field); }

llvm::Value* FunctionLowering::shared_field_address(SharedField field) {
    return m_.shared_field_address(b_, ctx_, field);
}

llvm::Value* ModuleLowering::ctx_field(llvm::IRBuilder<>& b, llvm::Value* ctx, CtxField field) const {
    llvm::LoadInst* l =
        b.CreateLoad(decls.ctx_type->getElementType(field), b.CreateStructGEP(decls.ctx_type, ctx, field));
    l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_ctx[field]);
    // A memory with guard regions never moves once its instance is made, before any of its code
    // runs: its base is read once, not again after every call and every interruption check.
    if (field == ctx_memory_base && guard_regions)
        l->setMetadata(llvm::LLVMContext::MD_invariant_load, llvm::MDNode::get(b.getContext(), {}));
    return l;
}

llvm::Value* ModuleLowering::shared_field_address(llvm::IRBuilder<>& b, llvm::Value* ctx, SharedField field,
                                                  llvm::Value* base) const {
    if (!shared_below_base) return b.CreateStructGEP(decls.shared_type, ctx_field(b, ctx, ctx_shared), field);
    const std::uint64_t field_offset =
        llvm_module.getDataLayout().getStructLayout(decls.shared_type)->getElementOffset(field);
    if (!base) base = ctx_field(b, ctx, ctx_memory_base);
    llvm::Value* address = b.CreateGEP(decls.i8, base, b.getInt64(field_offset - SHARED_PAGE_OFFSET));
    return b.CreateBitCast(address, llvm::PointerType::getUnqual(decls.shared_type->getElementType(field)));
}

llvm::Value* ModuleLowering::interrupt_request(llvm::IRBuilder<>& b, llvm::Value* ctx, llvm::Value* base) const {
    // Another thread sets it: a volatile load, which LLVM keeps in the loop instead of hoisting,
    // and which x86 folds into the comparison that reads it (an atomic load it would not). An
    // aligned 8-byte load is one access on the 64-bit targets the engine runs on.
    llvm::LoadInst* request =
        b.CreateAlignedLoad(decls.i64, shared_field_address(b, ctx, shared_interrupt, base), llvm::Align(8));
    request->setVolatile(true);
    request->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_shared[shared_interrupt]);
    return request;
}

llvm::Value* ModuleLowering::entry_memory_base(llvm::Function& fn) const {
    for (llvm::Instruction& instruction : fn.getEntryBlock())
        if (auto* load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
            load && load->getMetadata(llvm::LLVMContext::MD_invariant_load) &&
            load->getMetadata(llvm::LLVMContext::MD_tbaa) == decls.tbaa_ctx[ctx_memory_base])
            return load;
    return nullptr;
}

bool ModuleLowering::accessed_without_offset(llvm::ZExtInst* zext, llvm::Value* base) const {
    // Whether `pointer` is only ever a load's or a store's address.
    std::function<bool(llvm::Value*)> only_accessed = [&](llvm::Value* pointer) {
        for (llvm::User* user : pointer->users()) {
            if (auto* cast = llvm::dyn_cast<llvm::BitCastInst>(user)) {
                if (!only_accessed(cast)) return false;
            } else if (auto* load = llvm::dyn_cast<llvm::LoadInst>(user)) {
                if (load->getPointerOperand() != pointer) return false;
            } else if (auto* store = llvm::dyn_cast<llvm::StoreInst>(user)) {
                if (store->getPointerOperand() != pointer) return false;
            } else {
                return false;
            }
        }
        return true;
    };
    if (!zext->getSrcTy()->isIntegerTy(32) || !zext->getDestTy()->isIntegerTy(64) || zext->use_empty()) return false;
    for (llvm::User* user : zext->users()) {
        auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(user);
        if (!gep || gep->getNumIndices() != 1 || gep->getOperand(1) != zext ||
            !gep->getSourceElementType()->isIntegerTy(8) || gep->getPointerOperand() != base || !only_accessed(gep))
            return false;
    }
    return true;
}

// Where `x + c` does not wrap (x >= -c) the two addresses are one. Where it wraps, the address
// is 2^32 + x + c, at least 2^32 - NEGATIVE_DISPLACEMENT_LIMIT, past the end of any memory of a
// guard reservation (MAX_GUARDED_MEMORY_PAGES), so the access traps; the folded one reaches
// base + x + c, below the base, inside the guard pages between the shared page and the memory,
// and faults there. Only an access with no offset of its own: one with an offset might land back
// inside the memory.
void ModuleLowering::fold_negative_displacements(llvm::Function& fn) const {
    llvm::Value* const base = entry_memory_base(fn);
    if (!base) return;
    std::vector<llvm::ZExtInst*> folds;
    for (llvm::BasicBlock& block : fn)
        for (llvm::Instruction& instruction : block) {
            auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
            if (!zext) continue;
            auto* sum = llvm::dyn_cast<llvm::BinaryOperator>(zext->getOperand(0));
            if (!sum || sum->getOpcode() != llvm::Instruction::Add || !sum->getType()->isIntegerTy(32)) continue;
            auto* c = llvm::dyn_cast<llvm::ConstantInt>(sum->getOperand(1));
            if (!c || c->getSExtValue() >= 0 || -c->getSExtValue() > NEGATIVE_DISPLACEMENT_LIMIT) continue;
            if (accessed_without_offset(zext, base)) folds.push_back(zext);
        }
    for (llvm::ZExtInst* zext : folds) {
        auto* sum = llvm::cast<llvm::BinaryOperator>(zext->getOperand(0));
        llvm::IRBuilder<> b(zext);
        llvm::Value* wide = b.CreateZExt(sum->getOperand(0), b.getInt64Ty());
        llvm::Value* folded =
            b.CreateAdd(wide, b.getInt64(llvm::cast<llvm::ConstantInt>(sum->getOperand(1))->getSExtValue()));
        zext->replaceAllUsesWith(folded);
        zext->eraseFromParent();
        if (sum->use_empty()) sum->eraseFromParent();
    }
}

/// `value` as a sum of something and a constant (0 where it has none); for a loop's counter, its
/// start's constant.
std::pair<const llvm::SCEV*, std::int64_t> split_constant(const llvm::SCEV* value, llvm::ScalarEvolution& se) {
    const auto constant_of = [](const llvm::SCEV* sum) -> const llvm::SCEVConstant* {
        auto* add = llvm::dyn_cast<llvm::SCEVAddExpr>(sum);
        return add ? llvm::dyn_cast<llvm::SCEVConstant>(add->getOperand(0)) : nullptr;
    };
    if (const llvm::SCEVConstant* c = constant_of(value))
        return {se.getMinusSCEV(value, c), c->getAPInt().getSExtValue()};
    if (auto* steps = llvm::dyn_cast<llvm::SCEVAddRecExpr>(value); steps && steps->isAffine())
        if (const llvm::SCEVConstant* c = constant_of(steps->getStart()))
            return {se.getAddRecExpr(se.getMinusSCEV(steps->getStart(), c), steps->getStepRecurrence(se),
                                     steps->getLoop(), llvm::SCEV::FlagAnyWrap),
                    c->getAPInt().getSExtValue()};
    return {value, 0};
}

// The two addresses are one where `b + c` does not wrap. A negative `c` that wraps makes both
// accesses fault, for the reason fold_negative_displacements gives. A positive `c` never wraps:
// the access at `b` came first in the block and did not fault, so `b` lies below the end of the
// memory, at least a page below 2^32 (MAX_GUARDED_MEMORY_PAGES). Within one block, values that
// scalar evolution finds a constant apart are that far apart in every run of the block.
void ModuleLowering::fold_neighbouring_displacements(llvm::Function& fn, llvm::ScalarEvolution& se) const {
    llvm::Value* const base = entry_memory_base(fn);
    if (!base) return;
    // An address to reach others from: less its constant, the constant, and whether an access at
    // it has been made.
    struct Neighbour {
        const llvm::SCEV* rest;
        std::int64_t constant;
        llvm::Value* address;
        bool accessed;
    };
    std::vector<std::tuple<llvm::ZExtInst*, llvm::Value*, std::int64_t>> folds;
    for (llvm::BasicBlock& block : fn) {
        std::vector<Neighbour> neighbours;
        std::map<llvm::Value*, std::size_t> by_widening;  // each neighbour, by its widened address
        for (llvm::Instruction& instruction : block) {
            llvm::Value* pointer = nullptr;
            if (auto* load = llvm::dyn_cast<llvm::LoadInst>(&instruction)) pointer = load->getPointerOperand();
            if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) pointer = store->getPointerOperand();
            if (auto* gep = pointer ? llvm::dyn_cast<llvm::GetElementPtrInst>(pointer->stripPointerCasts()) : nullptr)
                if (auto found = by_widening.find(gep->getOperand(gep->getNumOperands() - 1));
                    found != by_widening.end() && gep->getPointerOperand() == base)
                    neighbours[found->second].accessed = true;
            auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
            if (!zext || !accessed_without_offset(zext, base)) continue;
            const std::pair<const llvm::SCEV*, std::int64_t> split =
                split_constant(se.getSCEV(zext->getOperand(0)), se);
            const llvm::SCEV* rest = split.first;
            const std::int64_t constant = split.second;
            const auto near = std::find_if(neighbours.begin(), neighbours.end(), [&](const Neighbour& other) {
                const std::int64_t c = constant - other.constant;
                return other.rest == rest && ((c < 0 && -c <= NEGATIVE_DISPLACEMENT_LIMIT) ||
                                              (c > 0 && c <= POSITIVE_DISPLACEMENT_LIMIT && other.accessed));
            });
            if (near != neighbours.end()) {
                folds.emplace_back(zext, near->address, constant - near->constant);
            } else {
                by_widening[zext] = neighbours.size();
                neighbours.push_back({rest, constant, zext->getOperand(0), false});
            }
        }
    }
    for (const auto& [zext, from, c] : folds) {
        llvm::IRBuilder<> b(zext);
        llvm::Value* narrow = zext->getOperand(0);
        zext->replaceAllUsesWith(b.CreateAdd(b.CreateZExt(from, b.getInt64Ty()), b.getInt64(c)));
        zext->eraseFromParent();
        llvm::RecursivelyDeleteTriviallyDeadInstructions(narrow);
    }
}

bool ModuleLowering::check_interrupt_where_code_turns_back(llvm::Function& fn) const {
    const std::set<const llvm::BasicBlock*> unchecked = short_loops_left_unchecked(fn);
    llvm::SmallVector<std::pair<const llvm::BasicBlock*, const llvm::BasicBlock*>, 16> back_edges;
    llvm::FindFunctionBackedges(fn, back_edges);
    std::vector<llvm::BasicBlock*> turns;  // the edges' targets, each once
    for (const auto& [from, to] : back_edges) {
        auto* target = const_cast<llvm::BasicBlock*>(to);  // a block of `fn`, which this may change
        if (!unchecked.count(target) && std::find(turns.begin(), turns.end(), target) == turns.end())
            turns.push_back(target);
    }
    llvm::Value* ctx = fn.getArg(0);
    // From the function's own base, each check's address is made in the block that reads it and
    // folds into the comparison there. A base read of the checks' own was not merged with the
    // function's (the optimiser had rewritten that read's address), and with the checks' reads
    // shared afterwards, their one address was hoisted to the entry. Either way an address stayed
    // live through every loop, and a loop short of registers reloaded it from the stack each turn.
    llvm::Value* base = shared_below_base ? entry_memory_base(fn) : nullptr;
    for (llvm::BasicBlock* turn : turns) {
        llvm::IRBuilder<> b(&*turn->getFirstInsertionPt());
        llvm::Value* requested = b.CreateICmpNE(interrupt_request(b, ctx, base), b.getInt64(0));
        llvm::Instruction* trap =
            llvm::SplitBlockAndInsertIfThen(requested, &*b.GetInsertPoint(), /*Unreachable=*/true, decls.unlikely);
        llvm::IRBuilder<> tb(trap);
        tb.CreateCall(decls.helpers[h_trap], {ctx, tb.getInt32(static_cast<std::uint32_t>(TrapCode::interrupted))});
    }
    return !base && !turns.empty();
}

// ---- fuel ----

void FunctionLowering::start_run(bool eager) {
    if (!metered_) return;
    finish_run();
    run_pending_ = true;
    if (eager) {
        charge_now();
        check_slice();
    }
}

void FunctionLowering::count() {
    if (!metered_) return;
    if (run_pending_) charge_now();
    ++run_count_;
}

void FunctionLowering::charge_now() {
    run_pending_ = false;
    llvm::Value* fuel = b_.CreateLoad(d_.i64, fuel_local_);
    // The amount is patched in when the run ends; the builder must not fold the placeholder.
    run_charge_ = llvm::BinaryOperator::CreateSub(fuel, c64(0));
    b_.Insert(run_charge_);
    b_.CreateStore(run_charge_, fuel_local_);
    run_write_ = write_fuel(run_charge_);
}

void FunctionLowering::check_slice() {
    llvm::BasicBlock* spent = new_block();
    llvm::BasicBlock* go = new_block();
    b_.CreateCondBr(b_.CreateICmpSLT(run_charge_, c64(0)), spent, go, d_.unlikely);
    b_.SetInsertPoint(spent);
    // Written here, not by the run, which need not write a charge that cannot leave: the traps
    // below leave with the exact figure.
    write_fuel(run_charge_);
    llvm::Value* reserve_address = shared_field_address(shared_reserve);
    llvm::Value* fuel = b_.CreateAdd(run_charge_, load(d_.i64, reserve_address, d_.tbaa_shared[shared_reserve]));
    llvm::BasicBlock* request = new_block();
    b_.CreateCondBr(b_.CreateICmpSLT(fuel, c64(0)), trap_block(TrapCode::out_of_fuel), request, d_.unlikely);
    b_.SetInsertPoint(request);
    llvm::BasicBlock* refill = new_block();
    b_.CreateCondBr(b_.CreateICmpNE(interrupt_request(), c64(0)), trap_block(TrapCode::interrupted), refill,
                    d_.unlikely);
    b_.SetInsertPoint(refill);
    llvm::Value* slice = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, fuel, c64(FUEL_SLICE));
    // Volatile as write_fuel's: a fault later in the run must find the new reserve.
    llvm::StoreInst* reserve = b_.CreateStore(b_.CreateSub(fuel, slice), reserve_address, /*isVolatile=*/true);
    reserve->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_shared[shared_reserve]);
    write_fuel(slice);
    b_.CreateStore(slice, fuel_local_);
    b_.CreateBr(go);
    b_.SetInsertPoint(go);
}

void FunctionLowering::tick() {
    if (!m_.quick) return;
    if (!ticks_) {
        ticks_ = new llvm::GlobalVariable(m_.llvm_module, d_.i32, false, llvm::GlobalValue::InternalLinkage,
                                          llvm::ConstantInt::get(d_.i32, 0), "ticks");
    }
    // Counted process-wide, by every instance and thread: a lost count in a race changes nothing.
    llvm::Value* count = b_.CreateAdd(b_.CreateLoad(d_.i32, ticks_), c32(1));
    b_.CreateStore(count, ticks_);
    llvm::BasicBlock* hot = new_block();
    llvm::BasicBlock* next = new_block();
    b_.CreateCondBr(b_.CreateICmpEQ(count, c32(HOT_TICKS)), hot, next, d_.unlikely);
    b_.SetInsertPoint(hot);
    call_helper(h_hot, {c32(index_)});
    b_.CreateBr(next);
    b_.SetInsertPoint(next);
}

llvm::Value* FunctionLowering::interrupt_request() { return m_.interrupt_request(b_, ctx_); }

void FunctionLowering::check_interrupt() {
    trap_if(b_.CreateICmpNE(interrupt_request(), c64(0)), TrapCode::interrupted);
}

// ---- control ----

void FunctionLowering::block_signature(const w::BlockDeclaration& decl, Frame& frame) {
    const w::FuncSignature& sig = signature_of(module_, decl);
    for (auto t : sig.param_types) frame.params.push_back(d_.value_type(t));
    for (auto t : sig.result_types) frame.results.push_back(d_.value_type(t));
    frame.height = stack_.size() - frame.params.size();
}

void FunctionLowering::merge(Frame& frame) {
    stack_.resize(frame.height);
    llvm::BasicBlock* end = frame.target;
    if (llvm::pred_empty(end)) {
        for (llvm::PHINode* phi : frame.phis) phi->eraseFromParent();
        end->eraseFromParent();
        reachable_ = false;
        return;
    }
    b_.SetInsertPoint(end);
    for (llvm::PHINode* phi : frame.phis) push(phi);
    reachable_ = true;
    start_run(false);
}

void FunctionLowering::lower_block(const w::Block& block) {
    Frame frame{Frame::Kind::block};
    block_signature(block.decl, frame);
    frame.target = new_block();
    frame.phis = make_phis(frame.target, frame.results);
    frames_.push_back(frame);
    lower_list(block.exprs);
    if (reachable_) branch(frames_.back());
    Frame done = frames_.back();
    frames_.pop_back();
    merge(done);
}

void FunctionLowering::lower_loop(const w::Block& block) {
    Frame frame{Frame::Kind::loop};
    block_signature(block.decl, frame);
    llvm::BasicBlock* header = new_block();
    frame.target = header;
    frame.phis = make_phis(header, frame.params);
    add_incoming(frame);
    b_.CreateBr(header);
    stack_.resize(frame.height);
    for (llvm::PHINode* phi : frame.phis) push(phi);
    frames_.push_back(frame);
    b_.SetInsertPoint(header);
    if (metered_) {
        start_run(true);
    } else if (m_.quick) {
        check_interrupt();  // optimised code gets its loops' checks once optimised
    }
    tick();
    lower_list(block.exprs);
    // Only falling off the end leaves a loop: the results are already on the stack.
    const std::size_t height = frames_.back().height;
    frames_.pop_back();
    if (!reachable_) stack_.resize(height);
}

void FunctionLowering::lower_if(const w::IfExpr& expr) {
    llvm::Value* condition = is_true(pop());
    Frame frame{Frame::Kind::if_};
    block_signature(expr.true_.decl, frame);
    frame.target = new_block();
    frame.phis = make_phis(frame.target, frame.results);
    const std::vector<llvm::Value*> params(stack_.end() - static_cast<std::ptrdiff_t>(frame.params.size()),
                                           stack_.end());
    llvm::BasicBlock* then_block = new_block();
    llvm::BasicBlock* else_block = new_block();
    b_.CreateCondBr(condition, then_block, else_block);
    frames_.push_back(frame);

    b_.SetInsertPoint(then_block);
    start_run(false);
    lower_list(expr.true_.exprs);
    if (reachable_) branch(frames_.back());

    stack_.resize(frames_.back().height);
    for (llvm::Value* v : params) push(v);
    reachable_ = true;
    b_.SetInsertPoint(else_block);
    start_run(false);
    lower_list(expr.false_);
    if (reachable_) branch(frames_.back());

    Frame done = frames_.back();
    frames_.pop_back();
    merge(done);
}

void FunctionLowering::lower_br_table(const w::BrTableExpr& expr) {
    llvm::Value* index = pop();
    Frame& fallback = frame_at(depth_of(expr.default_target));
    llvm::SwitchInst* sw = b_.CreateSwitch(index, fallback.target, static_cast<unsigned>(expr.targets.size()));
    add_incoming(fallback);
    // One PHI entry per edge: a target named twice is two edges from this block.
    for (std::size_t i = 0; i < expr.targets.size(); ++i) {
        Frame& target = frame_at(depth_of(expr.targets[i]));
        sw->addCase(b_.getInt32(static_cast<std::uint32_t>(i)), target.target);
        add_incoming(target);
    }
    reachable_ = false;
}

void FunctionLowering::emit_call(llvm::FunctionType* type, llvm::Value* callee, llvm::Value* callee_ctx,
                                 std::size_t nparams) {
    may_leave();
    std::vector<llvm::Value*> args = pop_n(nparams);
    args.insert(args.begin(), callee_ctx);
    llvm::Value* result = b_.CreateCall(type, callee, args);
    reload_fuel();
    llvm::Type* rt = type->getReturnType();
    if (rt->isVoidTy()) return;
    if (auto* st = llvm::dyn_cast<llvm::StructType>(rt)) {
        for (unsigned i = 0; i < st->getNumElements(); ++i) push(b_.CreateExtractValue(result, {i}));
    } else {
        push(result);
    }
}

void FunctionLowering::lower_call(std::uint32_t func_index) {
    llvm::FunctionType* type = d_.native_type(m_.meta.types[m_.meta.func_types[func_index]]);
    const std::size_t nparams = type->getNumParams() - 1;
    llvm::Type* ref_type = llvm::PointerType::getUnqual(d_.funcref_type);
    auto own_ref = [&] {
        llvm::Value* slot = b_.CreateInBoundsGEP(ref_type, ctx_field(ctx_funcs), c64(func_index));
        return load(ref_type, slot, d_.tbaa_funcs_slot);
    };
    if (func_index >= m_.meta.imported_funcs) {
        // A function of this module: its cell in the module's cells, called with this context.
        llvm::Value* cell = b_.CreateInBoundsGEP(d_.ptr, ctx_field(ctx_code), c64(func_index));
        llvm::Value* code = callee_code(load(d_.ptr, cell, d_.tbaa_code_cell), own_ref);
        emit_call(type, b_.CreateBitCast(code, llvm::PointerType::getUnqual(type)), ctx_, nparams);
        return;
    }
    llvm::Value* ref = own_ref();
    llvm::Value* code = callee_code(ref);
    llvm::Value* callee_ctx =
        load(d_.ctx_ptr, b_.CreateStructGEP(d_.funcref_type, ref, funcref_ctx), d_.tbaa_funcref[funcref_ctx]);
    emit_call(type, b_.CreateBitCast(code, llvm::PointerType::getUnqual(type)), callee_ctx, nparams);
}

llvm::Value* FunctionLowering::callee_code(llvm::Value* ref) {
    llvm::Value* cell = load(llvm::PointerType::getUnqual(d_.ptr),
                             b_.CreateStructGEP(d_.funcref_type, ref, funcref_code), d_.tbaa_funcref[funcref_code]);
    return callee_code(load(d_.ptr, cell, d_.tbaa_code_cell), [ref] { return ref; });
}

llvm::Value* FunctionLowering::callee_code(llvm::Value* code, const std::function<llvm::Value*()>& ref) {
    llvm::BasicBlock* here = b_.GetInsertBlock();
    llvm::BasicBlock* lazy = new_block();
    llvm::BasicBlock* ready = new_block();
    b_.CreateCondBr(b_.CreateICmpEQ(code, llvm::ConstantPointerNull::get(d_.ptr)), lazy, ready, d_.unlikely);
    b_.SetInsertPoint(lazy);
    llvm::Value* resolved = call_helper(h_resolve, {ref()});
    b_.CreateBr(ready);
    b_.SetInsertPoint(ready);
    llvm::PHINode* phi = b_.CreatePHI(d_.ptr, 2);
    phi->addIncoming(code, here);
    phi->addIncoming(resolved, lazy);
    return phi;
}

void FunctionLowering::lower_call_indirect(const w::CallIndirectExpr& expr) {
    const w::Index type_index = module_.GetFuncTypeIndex(expr.decl);
    const Signature& sig = m_.meta.types[type_index];
    llvm::FunctionType* type = d_.native_type(sig);
    const w::Index table = module_.GetTableIndex(expr.table);
    llvm::Value* index = pop();
    llvm::Value* data = b_.CreateInBoundsGEP(d_.table_type, ctx_field(ctx_tables), c64(table));
    llvm::Value* size = load(d_.i32, b_.CreateStructGEP(d_.table_type, data, table_size), d_.tbaa_table[table_size]);
    trap_if(b_.CreateICmpUGE(index, size), TrapCode::table_out_of_bounds);
    llvm::Value* elements =
        load(llvm::PointerType::getUnqual(d_.ptr), b_.CreateStructGEP(d_.table_type, data, table_elements),
             d_.tbaa_table[table_elements]);
    llvm::Value* element =
        load(d_.ptr, b_.CreateInBoundsGEP(d_.ptr, elements, b_.CreateZExt(index, d_.i64)), d_.tbaa_table_slot);
    trap_if(b_.CreateICmpEQ(element, llvm::ConstantPointerNull::get(d_.ptr)), TrapCode::empty_table_slot);
    llvm::Value* ref = b_.CreateBitCast(element, llvm::PointerType::getUnqual(d_.funcref_type));
    llvm::Value* signature =
        load(d_.i32, b_.CreateStructGEP(d_.funcref_type, ref, funcref_signature), d_.tbaa_funcref[funcref_signature]);
    llvm::Value* expected =
        load(d_.i32, b_.CreateInBoundsGEP(d_.i32, ctx_field(ctx_type_ids), c64(type_index)), d_.tbaa_type_id);
    trap_if(b_.CreateICmpNE(signature, expected), TrapCode::indirect_call_type_mismatch);
    llvm::Value* code = callee_code(ref);
    llvm::Value* callee_ctx =
        load(d_.ctx_ptr, b_.CreateStructGEP(d_.funcref_type, ref, funcref_ctx), d_.tbaa_funcref[funcref_ctx]);
    emit_call(type, b_.CreateBitCast(code, llvm::PointerType::getUnqual(type)), callee_ctx, sig.params.size());
}

// ---- memory ----

llvm::Value* FunctionLowering::effective_address(llvm::Value* address, std::uint64_t offset, unsigned bytes) {
    may_leave();
    // 33 bits of address plus offset cannot overflow 64.
    llvm::Value* ea = b_.CreateAdd(b_.CreateZExt(address, d_.i64), c64(offset));
    // In a guard reservation every such address lies inside it: one past the memory faults there.
    if (m_.guard_regions) return b_.CreateGEP(d_.i8, ctx_field(ctx_memory_base), ea);
    llvm::Value* end = b_.CreateAdd(ea, c64(bytes));
    trap_if(b_.CreateICmpUGT(end, ctx_field(ctx_memory_size)), TrapCode::memory_out_of_bounds);
    return b_.CreateInBoundsGEP(d_.i8, ctx_field(ctx_memory_base), ea);
}

void FunctionLowering::keep_loaded(llvm::Value* loaded) {
    if (!m_.guard_regions) return;
    llvm::Type* type = loaded->getType();
    std::vector<llvm::Value*> words;
    std::string constraints;
    const unsigned bits = static_cast<unsigned>(type->getPrimitiveSizeInBits().getFixedSize());
    if (target_is_x86() && (type->isFloatingPointTy() || (type->isVectorTy() && bits == 128))) {
        // Floats and whole vectors are used where they were loaded, in an SSE register: a move to
        // a general-purpose register per load would cost as much as the load.
        words.push_back(loaded);
        constraints = "x";
    } else {
        // Elsewhere in general-purpose registers, a v128 as its two halves.
        if (!type->isVectorTy()) {
            words.push_back(loaded);
        } else if (bits <= 64) {
            words.push_back(b_.CreateBitCast(loaded, b_.getIntNTy(bits)));
        } else {
            llvm::Value* halves = b_.CreateBitCast(loaded, d_.v128);
            words.push_back(b_.CreateExtractElement(halves, b_.getInt32(0)));
            words.push_back(b_.CreateExtractElement(halves, b_.getInt32(1)));
        }
        constraints = words.size() == 1 ? "r" : "r,r";
    }
    // Every byte read stays needed, so that a load whose value is dropped still faults.
    std::vector<llvm::Type*> types;
    for (llvm::Value* word : words) types.push_back(word->getType());
    auto* use = llvm::InlineAsm::get(llvm::FunctionType::get(b_.getVoidTy(), types, false), "", constraints,
                                     /*hasSideEffects=*/true);
    // Told that it touches no memory the code can see, the empty use no longer reads as a call that
    // may write anything: the memory base and the loaded values stay in registers across it, and
    // loads and stores of other addresses may still be scheduled and combined around it.
    llvm::CallInst* call = b_.CreateCall(use, words);
    call->addFnAttr(llvm::Attribute::InaccessibleMemOnly);
    call->addFnAttr(llvm::Attribute::NoUnwind);
    call->addFnAttr(llvm::Attribute::WillReturn);
}

void FunctionLowering::lower_load(const w::LoadExpr& expr) {
    if (simd_.memory_access(expr.opcode).type) return lower_simd_load(expr.opcode, expr.offset, std::nullopt);
    struct Form {
        llvm::Type* memory;  // what is read
        llvm::Type* result;
        bool is_signed;
    };
    Form form{};
    llvm::Type* i8 = d_.i8;
    llvm::Type* i16 = llvm::Type::getInt16Ty(d_.context);
    switch (expr.opcode) {
        case Op::I32Load:
            form = {d_.i32, d_.i32, false};
            break;
        case Op::I64Load:
            form = {d_.i64, d_.i64, false};
            break;
        case Op::F32Load:
            form = {d_.i32, d_.f32, false};
            break;
        case Op::F64Load:
            form = {d_.i64, d_.f64, false};
            break;
        case Op::I32Load8S:
            form = {i8, d_.i32, true};
            break;
        case Op::I32Load8U:
            form = {i8, d_.i32, false};
            break;
        case Op::I32Load16S:
            form = {i16, d_.i32, true};
            break;
        case Op::I32Load16U:
            form = {i16, d_.i32, false};
            break;
        case Op::I64Load8S:
            form = {i8, d_.i64, true};
            break;
        case Op::I64Load8U:
            form = {i8, d_.i64, false};
            break;
        case Op::I64Load16S:
            form = {i16, d_.i64, true};
            break;
        case Op::I64Load16U:
            form = {i16, d_.i64, false};
            break;
        case Op::I64Load32S:
            form = {d_.i32, d_.i64, true};
            break;
        case Op::I64Load32U:
            form = {d_.i32, d_.i64, false};
            break;
        default:
            throw Unsupported{std::string("the compiling engine does not compile ") + expr.opcode.GetName()};
    }
    const unsigned bytes = form.memory->getPrimitiveSizeInBits() / 8;
    llvm::Value* address = effective_address(pop(), expr.offset, bytes);
    address = b_.CreateBitCast(address, llvm::PointerType::getUnqual(form.memory));
    llvm::LoadInst* raw = b_.CreateAlignedLoad(form.memory, address, llvm::Align(1));
    raw->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_memory);
    llvm::Value* v = raw;
    // Floats are read as integers so that no NaN is ever quietened on the way.
    if (form.result->isFloatingPointTy()) {
        v = b_.CreateBitCast(v, form.result);
        // On x86 kept as the float, which keep_loaded holds in an SSE register: the load is then
        // made into the register that uses it, not into a general-purpose one and moved over
        // (which also took general-purpose registers a loop needed for its invariants).
        keep_loaded(target_is_x86() ? v : raw);
    } else {
        keep_loaded(raw);
        if (form.memory != form.result)
            v = form.is_signed ? b_.CreateSExt(v, form.result) : b_.CreateZExt(v, form.result);
    }
    push(v);
}

void FunctionLowering::lower_store(const w::StoreExpr& expr) {
    if (simd_.memory_access(expr.opcode).type) return lower_simd_store(expr.opcode, expr.offset, std::nullopt);
    llvm::Type* memory = nullptr;
    switch (expr.opcode) {
        case Op::I32Store:
        case Op::F32Store:
        case Op::I64Store32:
            memory = d_.i32;
            break;
        case Op::I64Store:
        case Op::F64Store:
            memory = d_.i64;
            break;
        case Op::I32Store8:
        case Op::I64Store8:
            memory = d_.i8;
            break;
        case Op::I32Store16:
        case Op::I64Store16:
            memory = llvm::Type::getInt16Ty(d_.context);
            break;
        default:
            throw Unsupported{std::string("the compiling engine does not compile ") + expr.opcode.GetName()};
    }
    llvm::Value* value = pop();
    if (value->getType()->isFloatingPointTy()) value = float_bits(value);
    if (value->getType() != memory) value = b_.CreateTrunc(value, memory);
    const unsigned bytes = memory->getPrimitiveSizeInBits() / 8;
    llvm::Value* address = effective_address(pop(), expr.offset, bytes);
    address = b_.CreateBitCast(address, llvm::PointerType::getUnqual(memory));
    llvm::StoreInst* s = b_.CreateAlignedStore(value, address, llvm::Align(1));
    s->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_memory);
}

void FunctionLowering::lower_simd_load(w::Opcode op, std::uint64_t offset, std::optional<unsigned> lane) {
    const SimdLowering::MemoryAccess access = simd_.memory_access(op);
    llvm::Value* vector = lane ? pop() : nullptr;
    llvm::Value* address = effective_address(pop(), offset, access.bytes);
    address = b_.CreateBitCast(address, llvm::PointerType::getUnqual(access.type));
    llvm::LoadInst* raw = b_.CreateAlignedLoad(access.type, address, llvm::Align(1));
    raw->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_memory);
    // Every loaded byte lands in the resulting vector, so keeping the vector keeps the load: and
    // the splatting or extending load is then made by one instruction from memory instead of a
    // load into a general-purpose register and a move into the vector.
    llvm::Value* result = simd_.loaded(op, raw, vector, lane.value_or(0));
    keep_loaded(result);
    push(result);
}

void FunctionLowering::lower_simd_store(w::Opcode op, std::uint64_t offset, std::optional<unsigned> lane) {
    const SimdLowering::MemoryAccess access = simd_.memory_access(op);
    llvm::Value* value = simd_.stored(op, pop(), lane.value_or(0));
    llvm::Value* address = effective_address(pop(), offset, access.bytes);
    address = b_.CreateBitCast(address, llvm::PointerType::getUnqual(access.type));
    llvm::StoreInst* s = b_.CreateAlignedStore(value, address, llvm::Align(1));
    s->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_memory);
}

void FunctionLowering::lower_simd(Op op) {
    // The operands the operator's table entry lists: one to three, a v128 or a scalar each.
    std::size_t n = 0;
    for (w::Type t : {op.GetParamType1(), op.GetParamType2(), op.GetParamType3()}) {
        if (t != w::Type::Void) ++n;
    }
    llvm::Value* r = simd_.compute(op, pop_n(n));
    if (!r) throw Unsupported{std::string("the compiling engine does not compile ") + op.GetName()};
    push(r);
}

// ---- numeric ----

llvm::Value* FunctionLowering::division(Op op, llvm::Value* a, llvm::Value* b) {
    llvm::Type* t = a->getType();
    llvm::Value* zero = llvm::ConstantInt::get(t, 0);
    trap_if(b_.CreateICmpEQ(b, zero), TrapCode::integer_divide_by_zero);
    llvm::Value* minus_one = llvm::ConstantInt::getSigned(t, -1);
    switch (op) {
        case Op::I32DivS:
        case Op::I64DivS: {
            llvm::Value* min = llvm::ConstantInt::get(t, llvm::APInt::getSignedMinValue(t->getIntegerBitWidth()));
            trap_if(b_.CreateAnd(b_.CreateICmpEQ(a, min), b_.CreateICmpEQ(b, minus_one)), TrapCode::integer_overflow);
            return b_.CreateSDiv(a, b);
        }
        case Op::I32RemS:
        case Op::I64RemS: {
            // x rem_s -1 is 0; dividing by 1 instead keeps INT_MIN rem_s -1 defined.
            llvm::Value* divisor = b_.CreateSelect(b_.CreateICmpEQ(b, minus_one), llvm::ConstantInt::get(t, 1), b);
            return b_.CreateSRem(a, divisor);
        }
        case Op::I32DivU:
        case Op::I64DivU:
            return b_.CreateUDiv(a, b);
        default:
            return b_.CreateURem(a, b);
    }
}

llvm::Value* FunctionLowering::min_max(bool is_min, llvm::Value* a, llvm::Value* b) {
    // Written out: LLVM 14 cannot lower llvm.minimum/maximum on x86. A NaN operand gives a NaN
    // (a + b propagates it, quietened), and equal operands are ±0 or equal: OR-ing the bits makes
    // min(-0, +0) = -0, AND-ing makes max(-0, +0) = +0.
    llvm::Type* t = a->getType();
    llvm::Value* unordered = b_.CreateFCmpUNO(a, b);
    llvm::Value* equal = b_.CreateFCmpOEQ(a, b);
    llvm::Value* pick =
        is_min ? b_.CreateSelect(b_.CreateFCmpOLT(a, b), a, b) : b_.CreateSelect(b_.CreateFCmpOGT(a, b), a, b);
    llvm::Value* ab = float_bits(a);
    llvm::Value* bb = float_bits(b);
    llvm::Value* zeros = b_.CreateBitCast(is_min ? b_.CreateOr(ab, bb) : b_.CreateAnd(ab, bb), t);
    llvm::Value* r = b_.CreateSelect(equal, zeros, pick);
    return b_.CreateSelect(unordered, b_.CreateFAdd(a, b), r);
}

llvm::Value* FunctionLowering::lower_unary(Op op, llvm::Value* a) {
    using llvm::Intrinsic::ID;
    auto intrinsic = [&](ID id) { return b_.CreateUnaryIntrinsic(id, a); };
    switch (op) {
        case Op::I32Eqz:
        case Op::I64Eqz:
            return bool_to_i32(b_.CreateICmpEQ(a, llvm::ConstantInt::get(a->getType(), 0)));
        case Op::I32Clz:
        case Op::I64Clz:
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::ctlz, a, b_.getFalse());
        case Op::I32Ctz:
        case Op::I64Ctz:
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::cttz, a, b_.getFalse());
        case Op::I32Popcnt:
        case Op::I64Popcnt:
            return intrinsic(llvm::Intrinsic::ctpop);
        case Op::I32Extend8S:
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i8), d_.i32);
        case Op::I32Extend16S:
            return b_.CreateSExt(b_.CreateTrunc(a, b_.getInt16Ty()), d_.i32);
        case Op::I64Extend8S:
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i8), d_.i64);
        case Op::I64Extend16S:
            return b_.CreateSExt(b_.CreateTrunc(a, b_.getInt16Ty()), d_.i64);
        case Op::I64Extend32S:
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i32), d_.i64);
        // LLVM's fabs, fneg and copysign touch only the sign bit, NaN payloads included, as
        // WebAssembly's do, and stay in the vector registers floating-point values live in.
        case Op::F32Abs:
        case Op::F64Abs:
            return intrinsic(llvm::Intrinsic::fabs);
        case Op::F32Neg:
        case Op::F64Neg:
            return b_.CreateFNeg(a);
        case Op::F32Ceil:
        case Op::F64Ceil:
            return intrinsic(llvm::Intrinsic::ceil);
        case Op::F32Floor:
        case Op::F64Floor:
            return intrinsic(llvm::Intrinsic::floor);
        case Op::F32Trunc:
        case Op::F64Trunc:
            return intrinsic(llvm::Intrinsic::trunc);
        case Op::F32Nearest:
        case Op::F64Nearest:
            return intrinsic(llvm::Intrinsic::roundeven);
        case Op::F32Sqrt:
        case Op::F64Sqrt:
            return intrinsic(llvm::Intrinsic::sqrt);
        default:
            return nullptr;
    }
}

llvm::Value* FunctionLowering::lower_binary(Op op, llvm::Value* a, llvm::Value* b) {
    auto cmp = [&](llvm::CmpInst::Predicate p) { return bool_to_i32(b_.CreateCmp(p, a, b)); };
    auto shift_count = [&]() {
        const unsigned width = a->getType()->getIntegerBitWidth();
        return b_.CreateAnd(b, llvm::ConstantInt::get(a->getType(), width - 1));
    };
    using P = llvm::CmpInst::Predicate;
    switch (op) {
        case Op::I32Eq:
        case Op::I64Eq:
            return cmp(P::ICMP_EQ);
        case Op::I32Ne:
        case Op::I64Ne:
            return cmp(P::ICMP_NE);
        case Op::I32LtS:
        case Op::I64LtS:
            return cmp(P::ICMP_SLT);
        case Op::I32LtU:
        case Op::I64LtU:
            return cmp(P::ICMP_ULT);
        case Op::I32GtS:
        case Op::I64GtS:
            return cmp(P::ICMP_SGT);
        case Op::I32GtU:
        case Op::I64GtU:
            return cmp(P::ICMP_UGT);
        case Op::I32LeS:
        case Op::I64LeS:
            return cmp(P::ICMP_SLE);
        case Op::I32LeU:
        case Op::I64LeU:
            return cmp(P::ICMP_ULE);
        case Op::I32GeS:
        case Op::I64GeS:
            return cmp(P::ICMP_SGE);
        case Op::I32GeU:
        case Op::I64GeU:
            return cmp(P::ICMP_UGE);
        // An unordered operand makes every comparison false except ne.
        case Op::F32Eq:
        case Op::F64Eq:
            return cmp(P::FCMP_OEQ);
        case Op::F32Ne:
        case Op::F64Ne:
            return cmp(P::FCMP_UNE);
        case Op::F32Lt:
        case Op::F64Lt:
            return cmp(P::FCMP_OLT);
        case Op::F32Gt:
        case Op::F64Gt:
            return cmp(P::FCMP_OGT);
        case Op::F32Le:
        case Op::F64Le:
            return cmp(P::FCMP_OLE);
        case Op::F32Ge:
        case Op::F64Ge:
            return cmp(P::FCMP_OGE);
        case Op::I32Add:
        case Op::I64Add:
            return b_.CreateAdd(a, b);
        case Op::I32Sub:
        case Op::I64Sub:
            return b_.CreateSub(a, b);
        case Op::I32Mul:
        case Op::I64Mul:
            return b_.CreateMul(a, b);
        case Op::I32DivS:
        case Op::I64DivS:
        case Op::I32DivU:
        case Op::I64DivU:
        case Op::I32RemS:
        case Op::I64RemS:
        case Op::I32RemU:
        case Op::I64RemU:
            return division(op, a, b);
        case Op::I32And:
        case Op::I64And:
            return b_.CreateAnd(a, b);
        case Op::I32Or:
        case Op::I64Or:
            return b_.CreateOr(a, b);
        case Op::I32Xor:
        case Op::I64Xor:
            return b_.CreateXor(a, b);
        case Op::I32Shl:
        case Op::I64Shl:
            return b_.CreateShl(a, shift_count());
        case Op::I32ShrS:
        case Op::I64ShrS:
            return b_.CreateAShr(a, shift_count());
        case Op::I32ShrU:
        case Op::I64ShrU:
            return b_.CreateLShr(a, shift_count());
        case Op::I32Rotl:
        case Op::I64Rotl:
            return b_.CreateIntrinsic(llvm::Intrinsic::fshl, {a->getType()}, {a, a, b});
        case Op::I32Rotr:
        case Op::I64Rotr:
            return b_.CreateIntrinsic(llvm::Intrinsic::fshr, {a->getType()}, {a, a, b});
        case Op::F32Add:
        case Op::F64Add:
            return b_.CreateFAdd(opaque_identity(a), opaque_identity(b));
        case Op::F32Sub:
        case Op::F64Sub:
            return b_.CreateFSub(opaque_identity(a), opaque_identity(b));
        case Op::F32Mul:
        case Op::F64Mul:
            return b_.CreateFMul(opaque_identity(a), opaque_identity(b));
        case Op::F32Div:
        case Op::F64Div:
            return b_.CreateFDiv(opaque_identity(a), opaque_identity(b));
        case Op::F32Min:
        case Op::F64Min:
            return min_max(true, a, b);
        case Op::F32Max:
        case Op::F64Max:
            return min_max(false, a, b);
        case Op::F32Copysign:
        case Op::F64Copysign:
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::copysign, a, b);
        default:
            return nullptr;
    }
}

llvm::Value* FunctionLowering::trapping_truncation(Op op, llvm::Value* a) {
    // The open interval (low, high) of values whose truncation fits, exact in the source type:
    // every bound is a power of two or one less than a negative power of two.
    struct Bounds {
        double low;
        double high;
        bool low_inclusive;
        bool is_signed;
        llvm::Type* result;
    };
    Bounds bounds{};
    switch (op) {
        case Op::I32TruncF32S:
            bounds = {-2147483648.0, 2147483648.0, true, true, d_.i32};
            break;
        case Op::I32TruncF64S:
            bounds = {-2147483649.0, 2147483648.0, false, true, d_.i32};
            break;
        case Op::I32TruncF32U:
        case Op::I32TruncF64U:
            bounds = {-1.0, 4294967296.0, false, false, d_.i32};
            break;
        case Op::I64TruncF32S:
        case Op::I64TruncF64S:
            bounds = {-9223372036854775808.0, 9223372036854775808.0, true, true, d_.i64};
            break;
        case Op::I64TruncF32U:
        case Op::I64TruncF64U:
            bounds = {-1.0, 18446744073709551616.0, false, false, d_.i64};
            break;
        default:
            return nullptr;
    }
    trap_if(b_.CreateFCmpUNO(a, a), TrapCode::bad_conversion_to_integer);
    llvm::Value* low = llvm::ConstantFP::get(a->getType(), bounds.low);
    llvm::Value* high = llvm::ConstantFP::get(a->getType(), bounds.high);
    llvm::Value* above = bounds.low_inclusive ? b_.CreateFCmpOGE(a, low) : b_.CreateFCmpOGT(a, low);
    llvm::Value* fits = b_.CreateAnd(above, b_.CreateFCmpOLT(a, high));
    trap_if(b_.CreateNot(fits), TrapCode::integer_overflow);
    return bounds.is_signed ? b_.CreateFPToSI(a, bounds.result) : b_.CreateFPToUI(a, bounds.result);
}

llvm::Value* FunctionLowering::lower_convert(Op op, llvm::Value* a) {
    if (llvm::Value* v = trapping_truncation(op, a)) return v;
    auto saturating = [&](llvm::Intrinsic::ID id, llvm::Type* result) {
        return b_.CreateIntrinsic(id, {result, a->getType()}, {a});
    };
    switch (op) {
        case Op::I32WrapI64:
            return b_.CreateTrunc(a, d_.i32);
        case Op::I64ExtendI32S:
            return b_.CreateSExt(a, d_.i64);
        case Op::I64ExtendI32U:
            return b_.CreateZExt(a, d_.i64);
        case Op::F32ConvertI32S:
        case Op::F32ConvertI64S:
            return b_.CreateSIToFP(a, d_.f32);
        case Op::F32ConvertI32U:
        case Op::F32ConvertI64U:
            return b_.CreateUIToFP(a, d_.f32);
        case Op::F64ConvertI32S:
        case Op::F64ConvertI64S:
            return b_.CreateSIToFP(a, d_.f64);
        case Op::F64ConvertI32U:
        case Op::F64ConvertI64U:
            return b_.CreateUIToFP(a, d_.f64);
        case Op::F32DemoteF64:
            // demote(promote x) would fold to x, keeping a signalling NaN signalling.
            if (llvm::isa<llvm::FPExtInst>(a)) a = b_.CreateArithmeticFence(a, a->getType());
            return b_.CreateFPTrunc(a, d_.f32);
        case Op::F64PromoteF32:
            return b_.CreateFPExt(a, d_.f64);
        case Op::I32ReinterpretF32:
            return b_.CreateBitCast(a, d_.i32);
        case Op::I64ReinterpretF64:
            return b_.CreateBitCast(a, d_.i64);
        case Op::F32ReinterpretI32:
            return b_.CreateBitCast(a, d_.f32);
        case Op::F64ReinterpretI64:
            return b_.CreateBitCast(a, d_.f64);
        case Op::I32TruncSatF32S:
        case Op::I32TruncSatF64S:
            return saturating(llvm::Intrinsic::fptosi_sat, d_.i32);
        case Op::I32TruncSatF32U:
        case Op::I32TruncSatF64U:
            return saturating(llvm::Intrinsic::fptoui_sat, d_.i32);
        case Op::I64TruncSatF32S:
        case Op::I64TruncSatF64S:
            return saturating(llvm::Intrinsic::fptosi_sat, d_.i64);
        case Op::I64TruncSatF32U:
        case Op::I64TruncSatF64U:
            return saturating(llvm::Intrinsic::fptoui_sat, d_.i64);
        default:
            return nullptr;
    }
}

void FunctionLowering::lower_numeric(Op op, bool binary) {
    // wabt's opcode table lists a second operand for some unary scalar operators, so their arity
    // comes from the expression kind; a vector operator's entry is exact.
    if (op.GetResultType() == w::Type::V128 || op.GetParamType1() == w::Type::V128) return lower_simd(op);
    llvm::Value* r = nullptr;
    if (binary && op != Op::I32Eqz && op != Op::I64Eqz) {
        llvm::Value* b = pop();
        llvm::Value* a = pop();
        r = lower_binary(op, a, b);
    } else {
        llvm::Value* a = pop();
        r = lower_unary(op, a);
        if (!r) r = lower_convert(op, a);
    }
    if (!r) throw Unsupported{std::string("the compiling engine does not compile ") + op.GetName()};
    push(r);
}

void FunctionLowering::lower_expr(const w::Expr& expr) {
    count();
    // Structured operators recurse; everything else lowers in a frame of its own, so that the
    // recursion's frames stay small.
    switch (expr.type()) {
        case w::ExprType::Block:
            lower_block(w::cast<w::BlockExpr>(&expr)->block);
            break;
        case w::ExprType::Loop:
            lower_loop(w::cast<w::LoopExpr>(&expr)->block);
            break;
        case w::ExprType::If:
            lower_if(*w::cast<w::IfExpr>(&expr));
            break;
        default:
            lower_plain(expr);
            break;
    }
}

void FunctionLowering::lower_plain(const w::Expr& expr) {
    switch (expr.type()) {
        case w::ExprType::Nop:
            break;
        case w::ExprType::Unreachable:
            may_leave();
            b_.CreateBr(trap_block(TrapCode::unreachable));
            reachable_ = false;
            break;
        case w::ExprType::Br:
            branch(frame_at(depth_of(w::cast<w::BrExpr>(&expr)->var)));
            reachable_ = false;
            break;
        case w::ExprType::BrIf: {
            llvm::Value* condition = is_true(pop());
            Frame& target = frame_at(depth_of(w::cast<w::BrIfExpr>(&expr)->var));
            llvm::BasicBlock* next = new_block();
            add_incoming(target);
            b_.CreateCondBr(condition, target.target, next);
            b_.SetInsertPoint(next);
            start_run(false);
            break;
        }
        case w::ExprType::BrTable:
            lower_br_table(*w::cast<w::BrTableExpr>(&expr));
            break;
        case w::ExprType::Return:
            branch(frames_.front());
            reachable_ = false;
            break;
        case w::ExprType::Call:
            lower_call(module_.GetFuncIndex(w::cast<w::CallExpr>(&expr)->var));
            break;
        case w::ExprType::CallIndirect:
            lower_call_indirect(*w::cast<w::CallIndirectExpr>(&expr));
            break;
        case w::ExprType::Drop:
            pop();
            break;
        case w::ExprType::Select: {
            llvm::Value* condition = is_true(pop());
            llvm::Value* second = pop();
            llvm::Value* first = pop();
            push(b_.CreateSelect(condition, first, second));
            break;
        }
        case w::ExprType::LocalGet: {
            const w::Index i = func_.GetLocalIndex(w::cast<w::LocalGetExpr>(&expr)->var);
            push(b_.CreateLoad(local_types_[i], locals_[i]));
            break;
        }
        case w::ExprType::LocalSet: {
            const w::Index i = func_.GetLocalIndex(w::cast<w::LocalSetExpr>(&expr)->var);
            b_.CreateStore(pop(), locals_[i]);
            break;
        }
        case w::ExprType::LocalTee: {
            const w::Index i = func_.GetLocalIndex(w::cast<w::LocalTeeExpr>(&expr)->var);
            b_.CreateStore(stack_.back(), locals_[i]);
            break;
        }
        case w::ExprType::GlobalGet: {
            const w::Index i = module_.GetGlobalIndex(w::cast<w::GlobalGetExpr>(&expr)->var);
            llvm::Type* type = d_.value_type(module_.globals[i]->type);
            llvm::Type* cell = global_cell_type(type);
            llvm::Value* v = load(cell, global_address(i, cell), d_.global_tag(i));
            push(cell == type ? v : b_.CreateBitCast(v, type));
            break;
        }
        case w::ExprType::GlobalSet: {
            const w::Index i = module_.GetGlobalIndex(w::cast<w::GlobalSetExpr>(&expr)->var);
            llvm::Value* v = pop();
            if (v->getType()->isFloatingPointTy()) v = float_bits(v);
            store(v, global_address(i, v->getType()), d_.global_tag(i));
            break;
        }
        case w::ExprType::Const: {
            const w::Const& c = w::cast<w::ConstExpr>(&expr)->const_;
            switch (c.type()) {
                case w::Type::I32:
                    push(c32(c.u32()));
                    break;
                case w::Type::I64:
                    push(c64(c.u64()));
                    break;
                case w::Type::F32:
                    push(llvm::ConstantFP::get(
                        d_.context, llvm::APFloat(llvm::APFloat::IEEEsingle(), llvm::APInt(32, c.f32_bits()))));
                    break;
                case w::Type::F64:
                    push(llvm::ConstantFP::get(
                        d_.context, llvm::APFloat(llvm::APFloat::IEEEdouble(), llvm::APInt(64, c.f64_bits()))));
                    break;
                default:
                    push(simd_.constant(c.vec128()));
                    break;
            }
            break;
        }
        case w::ExprType::Load:
            lower_load(*w::cast<w::LoadExpr>(&expr));
            break;
        case w::ExprType::Store:
            lower_store(*w::cast<w::StoreExpr>(&expr));
            break;
        case w::ExprType::LoadSplat: {
            const auto* load = w::cast<w::LoadSplatExpr>(&expr);
            lower_simd_load(load->opcode, load->offset, std::nullopt);
            break;
        }
        case w::ExprType::LoadZero: {
            const auto* load = w::cast<w::LoadZeroExpr>(&expr);
            lower_simd_load(load->opcode, load->offset, std::nullopt);
            break;
        }
        case w::ExprType::SimdLoadLane: {
            const auto* load = w::cast<w::SimdLoadLaneExpr>(&expr);
            lower_simd_load(load->opcode, load->offset, static_cast<unsigned>(load->val));
            break;
        }
        case w::ExprType::SimdStoreLane: {
            const auto* store = w::cast<w::SimdStoreLaneExpr>(&expr);
            lower_simd_store(store->opcode, store->offset, static_cast<unsigned>(store->val));
            break;
        }
        case w::ExprType::SimdLaneOp: {
            const auto* lane = w::cast<w::SimdLaneOpExpr>(&expr);
            // extract_lane takes the vector, replace_lane the vector and the new lane's value.
            const std::size_t n = lane->opcode.GetParamType2() == w::Type::Void ? 1 : 2;
            push(simd_.lane(lane->opcode, pop_n(n), static_cast<unsigned>(lane->val)));
            break;
        }
        case w::ExprType::SimdShuffleOp: {
            llvm::Value* second = pop();
            llvm::Value* first = pop();
            push(simd_.shuffle(first, second, w::cast<w::SimdShuffleOpExpr>(&expr)->val));
            break;
        }
        case w::ExprType::Ternary:
            lower_simd(w::cast<w::TernaryExpr>(&expr)->opcode);
            break;
        case w::ExprType::Unary:
            lower_numeric(w::cast<w::UnaryExpr>(&expr)->opcode, false);
            break;
        case w::ExprType::Binary:
            lower_numeric(w::cast<w::BinaryExpr>(&expr)->opcode, true);
            break;
        case w::ExprType::Compare:
            lower_numeric(w::cast<w::CompareExpr>(&expr)->opcode, true);
            break;
        case w::ExprType::Convert:
            lower_numeric(w::cast<w::ConvertExpr>(&expr)->opcode, false);
            break;
        case w::ExprType::MemorySize:
            push(b_.CreateTrunc(b_.CreateLShr(ctx_field(ctx_memory_size), c64(16)), d_.i32));
            break;
        case w::ExprType::MemoryGrow:
            push(call_helper(h_memory_grow, {pop()}));
            break;
        case w::ExprType::MemoryFill: {
            auto args = pop_n(3);
            call_helper(h_memory_fill, args);
            break;
        }
        case w::ExprType::MemoryCopy: {
            auto args = pop_n(3);
            call_helper(h_memory_copy, args);
            break;
        }
        case w::ExprType::MemoryInit: {
            auto args = pop_n(3);
            const w::Index segment = module_.GetDataSegmentIndex(w::cast<w::MemoryInitExpr>(&expr)->var);
            args.insert(args.begin(), c32(segment));
            call_helper(h_memory_init, args);
            break;
        }
        case w::ExprType::DataDrop:
            call_helper(h_data_drop, {c32(module_.GetDataSegmentIndex(w::cast<w::DataDropExpr>(&expr)->var))});
            break;
        case w::ExprType::RefNull:
            push(llvm::ConstantPointerNull::get(d_.ptr));
            break;
        case w::ExprType::RefIsNull:
            push(bool_to_i32(b_.CreateICmpEQ(pop(), llvm::ConstantPointerNull::get(d_.ptr))));
            break;
        case w::ExprType::RefFunc: {
            const w::Index f = module_.GetFuncIndex(w::cast<w::RefFuncExpr>(&expr)->var);
            llvm::Type* slot_type = llvm::PointerType::getUnqual(d_.funcref_type);
            llvm::Value* slot = b_.CreateInBoundsGEP(slot_type, ctx_field(ctx_funcs), c64(f));
            push(b_.CreateBitCast(load(slot_type, slot, d_.tbaa_funcs_slot), d_.ptr));
            break;
        }
        case w::ExprType::TableGet: {
            const w::Index t = module_.GetTableIndex(w::cast<w::TableGetExpr>(&expr)->var);
            llvm::Value* index = pop();
            push(call_helper(h_table_get, {c32(t), index}));
            break;
        }
        case w::ExprType::TableSet: {
            const w::Index t = module_.GetTableIndex(w::cast<w::TableSetExpr>(&expr)->var);
            llvm::Value* value = pop();
            llvm::Value* index = pop();
            call_helper(h_table_set, {c32(t), index, value});
            break;
        }
        case w::ExprType::TableSize:
            push(call_helper(h_table_size, {c32(module_.GetTableIndex(w::cast<w::TableSizeExpr>(&expr)->var))}));
            break;
        case w::ExprType::TableGrow: {
            const w::Index t = module_.GetTableIndex(w::cast<w::TableGrowExpr>(&expr)->var);
            llvm::Value* delta = pop();
            llvm::Value* init = pop();
            push(call_helper(h_table_grow, {c32(t), init, delta}));
            break;
        }
        case w::ExprType::TableFill: {
            const w::Index t = module_.GetTableIndex(w::cast<w::TableFillExpr>(&expr)->var);
            auto args = pop_n(3);
            call_helper(h_table_fill, {c32(t), args[0], args[1], args[2]});
            break;
        }
        case w::ExprType::TableCopy: {
            const auto* copy = w::cast<w::TableCopyExpr>(&expr);
            auto args = pop_n(3);
            call_helper(h_table_copy, {c32(module_.GetTableIndex(copy->dst_table)),
                                       c32(module_.GetTableIndex(copy->src_table)), args[0], args[1], args[2]});
            break;
        }
        case w::ExprType::TableInit: {
            const auto* init = w::cast<w::TableInitExpr>(&expr);
            auto args = pop_n(3);
            call_helper(h_table_init,
                        {c32(module_.GetTableIndex(init->table_index)),
                         c32(module_.GetElemSegmentIndex(init->segment_index)), args[0], args[1], args[2]});
            break;
        }
        case w::ExprType::ElemDrop:
            call_helper(h_elem_drop, {c32(module_.GetElemSegmentIndex(w::cast<w::ElemDropExpr>(&expr)->var))});
            break;
        default:
            // Validation and BodyCheck refused every other operator when the module was loaded.
            throw Unsupported{std::string("the compiling engine does not compile ") + w::GetExprTypeName(expr)};
    }
}

// ---- optimisation and the machine ----

std::once_flag g_target_once;
bool g_target_ok = false;
// Set once by init_target: how code is made for this machine.
llvm::orc::JITTargetMachineBuilder* g_machine = nullptr;

void init_target() {
    std::call_once(g_target_once, [] {
        if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter()) return;
        auto host = llvm::orc::JITTargetMachineBuilder::detectHost();
        if (!host) {
            llvm::consumeError(host.takeError());
            return;
        }
        // Every feature of the host, tuned for its processor family in general (see the file's
        // opening notes). Lives as long as the process, like LLVM's own registries.
        host->setCPU("generic");
        // Optimised code has its loops strength-reduced before code generation, by
        // widen_loop_addresses: a second run in code generation gains nothing and made a cold
        // start's compiles a quarter slower. An LLVM without the switch runs both.
        // Checked, not assumed: a first compile that starts while the process exits may find
        // LLVM's options already torn down.
        auto& switches = llvm::cl::getRegisteredOptions();
        if (auto found = switches.find("disable-lsr"); found != switches.end())
            if (auto* disable = dynamic_cast<llvm::cl::opt<bool>*>(found->second)) disable->setValue(true);
        g_machine = new llvm::orc::JITTargetMachineBuilder(std::move(*host));
        g_target_ok = true;
    });
}

[[noreturn]] void internal_error(const std::string& what) {
    throw Failure{Fault::compile, TrapCode::other, "internal compiler error: " + what};
}

std::string error_text(llvm::Error error) {
    std::string text = llvm::toString(std::move(error));
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

/// This thread's target machine for quick code (no optimisation) or for optimised code, made on
/// first use. A target machine serves one thread at a time; each compile thread keeps its two.
llvm::TargetMachine& thread_machine(bool quick) {
    thread_local std::unique_ptr<llvm::TargetMachine> machines[2];
    std::unique_ptr<llvm::TargetMachine>& machine = machines[quick ? 1 : 0];
    if (!machine) {
        llvm::orc::JITTargetMachineBuilder builder = *g_machine;
        builder.setCodeGenOptLevel(quick ? llvm::CodeGenOpt::None : llvm::CodeGenOpt::Default);
        builder.setCodeModel(llvm::CodeModel::Small);
        builder.setRelocationModel(llvm::Reloc::PIC_);
        auto made = builder.createTargetMachine();
        if (!made) internal_error(error_text(made.takeError()));
        machine = std::move(*made);
    }
    return *machine;
}

/// Runs the module passes `make` builds over `module`, with the target's analyses.
template <class Make>
void run_passes(llvm::Module& module, llvm::TargetMachine& machine, Make&& make) {
    llvm::LoopAnalysisManager lam;
    llvm::FunctionAnalysisManager fam;
    llvm::CGSCCAnalysisManager cgam;
    llvm::ModuleAnalysisManager mam;
    llvm::PassBuilder builder(&machine);
    fam.registerPass([&] { return builder.buildDefaultAAPipeline(); });
    builder.registerModuleAnalyses(mam);
    builder.registerCGSCCAnalyses(cgam);
    builder.registerFunctionAnalyses(fam);
    builder.registerLoopAnalyses(lam);
    builder.crossRegisterProxies(lam, fam, cgam, mam);
    llvm::ModulePassManager passes = make(builder);
    passes.run(module, mam);
}

void optimise(llvm::Module& module, llvm::TargetMachine& machine) {
    run_passes(module, machine, [](llvm::PassBuilder& builder) {
        return builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
    });
}

/// Gives the interruption checks added after optimisation the memory base the function already
/// holds (with guard regions it is read once), and hoists out of the loops what else they read
/// that the loop does not change.
void share_interruption_check_reads(llvm::Module& module, llvm::TargetMachine& machine) {
    run_passes(module, machine, [](llvm::PassBuilder&) {
        llvm::ModulePassManager passes;
        llvm::FunctionPassManager function_passes;
        function_passes.addPass(llvm::EarlyCSEPass(/*UseMemorySSA=*/true));
        function_passes.addPass(llvm::createFunctionToLoopPassAdaptor(llvm::LICMPass(), /*UseMemorySSA=*/true));
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(function_passes)));
        return passes;
    });
}

/// Whether `value` can be computed at `at` without a division that might trap: it is safe to
/// compute anew there, or is a value already computed, or is made of such parts.
bool computable_at(const llvm::SCEV* value, llvm::Instruction* at, llvm::Loop& loop, llvm::ScalarEvolution& se,
                   llvm::SCEVExpander& expander) {
    if (llvm::isSafeToExpandAt(value, at, se)) return true;
    // The step of a loop over a transform's stages, say, is a quotient the loop's entry holds.
    if (expander.getRelatedExistingExpansion(value, at, &loop)) return true;
    if (auto* nary = llvm::dyn_cast<llvm::SCEVNAryExpr>(value); nary && !llvm::isa<llvm::SCEVAddRecExpr>(value))
        return std::all_of(nary->op_begin(), nary->op_end(),
                           [&](const llvm::SCEV* operand) { return computable_at(operand, at, loop, se, expander); });
    if (auto* cast = llvm::dyn_cast<llvm::SCEVCastExpr>(value))
        return computable_at(cast->getOperand(), at, loop, se, expander);
    return false;
}

/// Gives each address that an innermost loop makes anew every turn from its counter times a step
/// fixed on entry but not a constant (`twiddle[k * stride]`) a 32-bit counter of its own, stepped
/// by addition. Loop strength reduction leaves such an address to a multiplication and a sum each
/// turn. The counter holds the address's value at every turn, in the same 32-bit arithmetic, so
/// an address that wraps wraps as before.
struct StepAddressesByAddition : llvm::PassInfoMixin<StepAddressesByAddition> {
    llvm::PreservedAnalyses run(llvm::Function& fn, llvm::FunctionAnalysisManager& analyses) {
        auto& loops = analyses.getResult<llvm::LoopAnalysis>(fn);
        auto& se = analyses.getResult<llvm::ScalarEvolutionAnalysis>(fn);
        llvm::SCEVExpander expander(se, fn.getParent()->getDataLayout(), "step");
        llvm::Type* i32 = llvm::Type::getInt32Ty(fn.getContext());
        std::vector<llvm::WeakTrackingVH> unused;
        for (llvm::Loop* loop : loops.getLoopsInPreorder()) {
            llvm::BasicBlock* preheader = loop->getLoopPreheader();
            llvm::BasicBlock* latch = loop->getLoopLatch();
            if (!loop->isInnermost() || !preheader || !latch) continue;
            llvm::Instruction* entry = preheader->getTerminator();
            // The steps the loop's counters take already: an address with one of them is a
            // counter plus something fixed.
            std::vector<const llvm::SCEV*> taken;
            for (llvm::PHINode& phi : loop->getHeader()->phis())
                if (auto* steps = llvm::dyn_cast<llvm::SCEVAddRecExpr>(se.getSCEV(&phi)); steps && steps->isAffine())
                    taken.push_back(steps->getStepRecurrence(se));
            std::map<const llvm::SCEV*, llvm::PHINode*> counters;
            for (llvm::BasicBlock* block : loop->blocks())
                for (llvm::Instruction& instruction : *block) {
                    auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
                    auto* address = zext ? llvm::dyn_cast<llvm::Instruction>(zext->getOperand(0)) : nullptr;
                    if (!address || !address->getType()->isIntegerTy(32) || !zext->getDestTy()->isIntegerTy(64) ||
                        llvm::isa<llvm::PHINode>(address) || !loop->contains(address))
                        continue;
                    auto* steps = llvm::dyn_cast<llvm::SCEVAddRecExpr>(se.getSCEV(address));
                    if (!steps || steps->getLoop() != loop || !steps->isAffine()) continue;
                    const llvm::SCEV* step = steps->getStepRecurrence(se);
                    if (llvm::isa<llvm::SCEVConstant>(step) || !se.isLoopInvariant(step, loop) ||
                        std::find(taken.begin(), taken.end(), step) != taken.end() ||
                        !computable_at(steps->getStart(), entry, *loop, se, expander) ||
                        !computable_at(step, entry, *loop, se, expander))
                        continue;
                    llvm::PHINode*& counter = counters[steps];
                    if (!counter) {
                        counter = llvm::PHINode::Create(i32, 2, "", &loop->getHeader()->front());
                        counter->addIncoming(expander.expandCodeFor(steps->getStart(), i32, entry), preheader);
                        llvm::Value* by = expander.expandCodeFor(step, i32, entry);
                        counter->addIncoming(llvm::BinaryOperator::CreateAdd(counter, by, "", latch->getTerminator()),
                                             latch);
                    }
                    // The loop's header, where the counter is made, comes before every use.
                    address->replaceAllUsesWith(counter);
                    unused.push_back(address);
                }
        }
        for (llvm::Value* address : unused)
            if (address) llvm::RecursivelyDeleteTriviallyDeadInstructions(address);
        return unused.empty() ? llvm::PreservedAnalyses::all() : llvm::PreservedAnalyses::none();
    }
};

/// Gives every 32-bit value that some other block widens to 64 bits (an address: `base +
/// zext(a)`) a 64-bit twin made where the value is made, and a 32-bit phi a 64-bit phi in its
/// place. Code generation only knows that a 32-bit operation cleared the upper half of its
/// register when the operation and the widening share a block: otherwise it clears it again with
/// a move of its own, and a loop paid one such move for every array its counters index.
void widen_where_made(llvm::Function& fn) {
    llvm::Type* i32 = llvm::Type::getInt32Ty(fn.getContext());
    llvm::Type* i64 = llvm::Type::getInt64Ty(fn.getContext());
    std::vector<llvm::ZExtInst*> widenings;
    for (llvm::BasicBlock& block : fn)
        for (llvm::Instruction& instruction : block) {
            auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
            if (!zext || zext->getSrcTy() != i32 || zext->getDestTy() != i64) continue;
            auto* made = llvm::dyn_cast<llvm::Instruction>(zext->getOperand(0));
            const bool made_here = made && made->getParent() == zext->getParent() && !llvm::isa<llvm::PHINode>(made);
            if (!made_here && !llvm::isa<llvm::Constant>(zext->getOperand(0))) widenings.push_back(zext);
        }
    // Generated code calls and never invokes: every value but a constant or an argument is made
    // by an instruction with a place after it.
    std::map<llvm::Value*, llvm::Value*> wide;  // each 32-bit value's twin
    std::vector<llvm::PHINode*> replaced;
    std::function<llvm::Value*(llvm::Value*)> twin = [&](llvm::Value* value) -> llvm::Value* {
        if (auto found = wide.find(value); found != wide.end()) return found->second;
        if (auto* constant = llvm::dyn_cast<llvm::Constant>(value)) return llvm::ConstantExpr::getZExt(constant, i64);
        if (auto* phi = llvm::dyn_cast<llvm::PHINode>(value)) {
            llvm::PHINode* phi64 = llvm::PHINode::Create(i64, phi->getNumIncomingValues(), "", phi);
            wide[value] = phi64;  // before the incoming values, which may lead back to it
            for (unsigned k = 0; k < phi->getNumIncomingValues(); ++k)
                phi64->addIncoming(twin(phi->getIncomingValue(k)), phi->getIncomingBlock(k));
            replaced.push_back(phi);
            return phi64;
        }
        llvm::Instruction* at = llvm::isa<llvm::Argument>(value) ? &*fn.getEntryBlock().getFirstInsertionPt()
                                                                 : llvm::cast<llvm::Instruction>(value)->getNextNode();
        return wide[value] = new llvm::ZExtInst(value, i64, "", at);
    };
    for (llvm::ZExtInst* zext : widenings) {
        zext->replaceAllUsesWith(twin(zext->getOperand(0)));
        zext->eraseFromParent();
    }
    // A phi's other users take the low half of its twin, so that one register carries both.
    for (llvm::PHINode* phi : replaced)
        if (!phi->use_empty())
            phi->replaceAllUsesWith(new llvm::TruncInst(wide[phi], i32, "", &*phi->getParent()->getFirstInsertionPt()));
    for (llvm::PHINode* phi : replaced) phi->eraseFromParent();
}

/// Runs `folds`' displacement folds over a function (fold_neighbouring_displacements, then
/// fold_negative_displacements).
struct FoldDisplacements : llvm::PassInfoMixin<FoldDisplacements> {
    const ModuleLowering* folds;
    llvm::PreservedAnalyses run(llvm::Function& fn, llvm::FunctionAnalysisManager& analyses) {
        folds->fold_neighbouring_displacements(fn, analyses.getResult<llvm::ScalarEvolutionAnalysis>(fn));
        folds->fold_negative_displacements(fn);
        return llvm::PreservedAnalyses::none();
    }
};

/// Reaches accesses as displacements where `folds` is given (optimised code with guard regions on
/// x86: FoldDisplacements), strength-reduces optimised code's loops (StepAddressesByAddition
/// first, for the addresses loop strength reduction leaves to a multiplication), then widens
/// their addresses where they are made (widen_where_made). Loop strength reduction runs here
/// rather than in code generation, which init_target keeps from running it: run there, after the
/// widening, it gave each array of a loop a 32-bit counter of its own again. After optimisation,
/// which would fold the 64-bit phis back; the passes share one run, as each run sets up LLVM's
/// analyses anew.
void widen_loop_addresses(llvm::Module& module, llvm::TargetMachine& machine, const ModuleLowering* folds) {
    run_passes(module, machine, [&](llvm::PassBuilder&) {
        llvm::ModulePassManager passes;
        llvm::FunctionPassManager function_passes;
        if (folds) function_passes.addPass(FoldDisplacements{{}, folds});
        function_passes.addPass(llvm::LoopSimplifyPass());
        function_passes.addPass(StepAddressesByAddition());
        function_passes.addPass(llvm::createFunctionToLoopPassAdaptor(llvm::LoopStrengthReducePass()));
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(function_passes)));
        return passes;
    });
    for (llvm::Function& defined : module)
        if (!defined.isDeclaration()) widen_where_made(defined);
}

bool target_is_x86() { return g_machine->getTargetTriple().isX86(); }

/// Whether the code's target has SSSE3's byte shuffle (i8x16.swizzle's quick form).
bool target_has_pshufb() {
    static const bool has = [] {
        const std::string features = g_machine->getFeatures().getString();
        return g_machine->getTargetTriple().isX86() && features.find("+ssse3") != std::string::npos;
    }();
    return has;
}

// ---- one unit ----

std::string compile_unit(const w::Module& module, const CompiledModule& meta, const CodeOptions& options,
                         std::uint32_t function, bool quick) {
    llvm::TargetMachine& machine = thread_machine(quick);
    llvm::LLVMContext context;
    llvm::Module llvm_module("wasm code", context);
    llvm_module.setDataLayout(machine.createDataLayout());
    llvm_module.setTargetTriple(machine.getTargetTriple().str());
    // The functions code generation calls on its own (memcpy, rounding) through the GOT too.
    llvm_module.setRtLibUseGOT();
    ModuleLowering lowering(module, meta, options, quick, target_has_pshufb(), llvm_module);
    try {
        if (function == ADAPTERS_UNIT) {
            lowering.lower_adapters();
        } else {
            lowering.lower_function(function);
        }
    } catch (const Invalid& invalid) {
        throw Failure{Fault::compile, TrapCode::other, invalid.message};
    } catch (const Unsupported& unsupported) {
        throw Failure{Fault::unsupported, TrapCode::other, unsupported.message};
    }
    std::string problems;
    llvm::raw_string_ostream problem_stream(problems);
    if (llvm::verifyModule(llvm_module, &problem_stream)) {
        problem_stream.flush();
        internal_error(problems.substr(0, problems.find('\n')));
    }
    if (!quick) {
        optimise(llvm_module, machine);
        // The function and its invoke thunk, into which the function may have been inlined.
        if (!options.metered && function != ADAPTERS_UNIT) {
            // Each function's entry traps on an exhausted stack, so the optimiser keeps the
            // helper the checks call declared.
            if (!llvm_module.getFunction(HELPER_NAMES[h_trap])) internal_error("the trap helper was optimised away");
            bool own_reads = false;
            for (llvm::Function& defined : llvm_module)
                if (!defined.isDeclaration()) own_reads |= lowering.check_interrupt_where_code_turns_back(defined);
            if (own_reads) share_interruption_check_reads(llvm_module, machine);
        }
        widen_loop_addresses(llvm_module, machine, lowering.guard_regions && target_is_x86() ? &lowering : nullptr);
    }
    llvm::orc::SimpleCompiler compiler(machine);
    auto object = compiler(llvm_module);
    if (!object) internal_error(error_text(object.takeError()));
    return (*object)->getBuffer().str();
}

// ---- the library's entry ----

std::string start_compiler() {
    init_target();
    return g_target_ok ? std::string() : std::string("LLVM has no JIT for this machine");
}

bool compile(const w::Module& module, const CompiledModule& meta, const CodeOptions& options, std::uint32_t function,
             bool quick, std::string& object, Failure& failure) {
    // Nothing may escape into the program, whose side of this call knows only the result.
    try {
        object = compile_unit(module, meta, options, function, quick);
        return true;
    } catch (const Failure& caught) {
        failure = caught;
    } catch (const std::exception& error) {
        failure = Failure{Fault::compile, TrapCode::other, std::string("internal compiler error: ") + error.what()};
    }
    return false;
}

const CompilerEntry g_entry{TARKEL_WASM_CODEGEN_VERSION, &start_compiler, &compile};

}  // namespace
}  // namespace wasm_rt::backend::llvm_jit

extern "C" __attribute__((visibility("default"))) const wasm_rt::backend::llvm_jit::CompilerEntry*
tarkel_wasm_compiler_entry() {
    return &wasm_rt::backend::llvm_jit::g_entry;
}
