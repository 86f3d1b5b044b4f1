#pragma once
// The compiler's declarations shared by the files of its stages (wasm_runtime_llvm_compile.cpp
// describes the compiler): the runtime's structures and helpers as LLVM sees them, the lowering
// of one unit (ModuleLowering) and of one function (FunctionLowering). In a namespace of their
// own rather than an anonymous one, so that the stages' files share them; what only one stage
// uses stays in its file. C++17 with wabt's and LLVM's headers; nothing outside the compiler
// library includes it.
#include "plugin_hosts/wasm_runtime_llvm.h"
#include "plugin_hosts/wasm_runtime_llvm_reader.h"
#include "plugin_hosts/wasm_runtime_llvm_simd.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include "wabt/ir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wasm_rt::backend::llvm_jit::codegen {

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

/// Drops keep_loaded's use of each float load that an arithmetic operation of the load's own
/// block uses, in optimised code (see the definition for why it may): code generation then folds
/// the load into the operation.
void drop_needless_keeps(llvm::Function& fn);

/// Whether code is made for an x86 processor (defined with the machine, in wasm_runtime_llvm_compile.cpp).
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
    /// Charges the current run; `write`: writes the charge through to the store at once.
    void charge_now(bool write = true);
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
        if (run_write_ && !run_leaves_) {
            auto* written = llvm::dyn_cast<llvm::LoadInst>(run_write_->getValueOperand());
            run_write_->eraseFromParent();
            if (written && written->use_empty()) written->eraseFromParent();
        }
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
          functions(module.funcs.size(), nullptr) {
        add_stack_probe();
    }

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
    /// Reaches the arrays a loop steps through by the same small constant, each accessed on every
    /// turn, from one 64-bit cursor (the base plus the step times the turn) plus each array's start,
    /// in place of `base + zext(x)` with a 32-bit `x` of its own each (see the definition for why
    /// both fault alike), where that frees more 32-bit counters than the cursor costs.
    void reach_arrays_from_cursors(llvm::Function& fn, llvm::LoopInfo& loops, llvm::ScalarEvolution& se,
                                   llvm::DominatorTree& dominators) const;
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
        // A frame of a page or more is checked by its prologue before it is taken (add_stack_probe).
        f.addFnAttr("probe-stack", STACK_PROBE);
    }

    /// The function every prologue of a frame of a page or more calls, before it moves the stack
    /// pointer, with the frame's size: it traps "call stack exhausted" where the frame would reach
    /// below the store's stack limit. One copy in each unit's object, so that the prologue's direct
    /// call always reaches it.
    void add_stack_probe();
    static constexpr const char* STACK_PROBE = "tarkel_wasm_stack_probe";

    /// The slots a value of `type` takes: two for a v128, one for any other.
    static std::size_t slot_count(Type type) { return type == Type::v128 ? 2 : 1; }

    /// The value of `type` kept in `slots` from slot `at` on.
    llvm::Value* from_slots(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t at, Type type);
    /// Writes `value` of `type` into `slots` from slot `at` on.
    void to_slots(llvm::IRBuilder<>& b, llvm::Value* value, Type type, llvm::Value* slots, std::size_t at);
    void store_slot(llvm::IRBuilder<>& b, llvm::Value* value, llvm::Value* slots, std::size_t i);
    std::vector<llvm::Function*> functions;

    llvm::Value* load_slot(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t i);

    /// void invoke<i>(ctx, args, results): unpacks, calls f<i>, packs.
    void lower_invoke(std::uint32_t index);

    /// The native form of an imported function bound to a host function: packs its arguments
    /// and calls tarkel_wasm_host_call with its own context, the binding's.
    void lower_adapter(std::uint32_t index);
};

}  // namespace wasm_rt::backend::llvm_jit::codegen
