// The lowering of one function's body (FunctionLowering, wasm_runtime_llvm_lowering.h): its
// entry and exit, the dispatch of its operators and those that are neither memory accesses nor
// numeric, fuel, and structured control with calls. Memory accesses and numeric operators have
// files of their own beside it: each a long table of cases that none of this reads.
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"

#include <llvm/ADT/APInt.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Intrinsics.h>
#include "wabt/cast.h"

#include <string>
#include <utility>

namespace wasm_rt::backend::llvm_jit::codegen {

// Construction emits no code: it binds the lowering to one function of the module and to the LLVM
// function that stands for it. The builder is made on the context of module.decls, so the types
// held in d_ can be used with it. The references borrow from the ModuleLowering, which must
// outlive this object.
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

// Emits the function in a fixed order: stack slots, depth check, locals, fuel, tick, interrupt
// check, then the body. All returns meet in one exit block, because a return is lowered as a
// branch to the outermost frame.
void FunctionLowering::lower() {
    llvm::BasicBlock* entry = new_block();
    b_.SetInsertPoint(entry);
    // Argument 0 is the context, so wasm parameter i is LLVM argument i + 1.
    ctx_ = fn_->getArg(0);

    // Wasm numbers parameters and declared locals in one sequence, parameters first. With 2
    // parameters and 3 locals, slots 0 and 1 are filled from arguments 1 and 2, and slots 2 to 4
    // start as zero.
    const w::Index nparams = func_.GetNumParams();
    const w::Index nlocals = func_.GetNumParamsAndLocals();
    for (w::Index i = 0; i < nlocals; ++i) {
        llvm::Type* type = d_.value_type(func_.GetLocalType(i));
        local_types_.push_back(type);
        // The slots are made in the entry block, where LLVM treats them as part of the fixed frame
        // and can promote them to registers. An alloca inside a loop would take more stack on each
        // pass.
        locals_.push_back(b_.CreateAlloca(type));
    }
    if (metered_) fuel_local_ = b_.CreateAlloca(d_.i64);

    // Call depth, before anything is written into the frame: the address of this frame's return
    // address is the stack position at entry. A frame of a page or more was held to the limit by
    // its prologue already (ModuleLowering::add_stack_probe); a smaller one ends within the margin
    // the limit leaves above the end of the stack.
    llvm::Value* here =
        b_.CreatePtrToInt(b_.CreateIntrinsic(llvm::Intrinsic::addressofreturnaddress, {d_.ptr}, {}), d_.i64);
    // The stack grows down, so an entry address below the limit means too deep. The comparison is
    // unsigned, and an address equal to the limit still passes.
    llvm::Value* limit = load(d_.i64, shared_field_address(shared_stack_limit), d_.tbaa_shared[shared_stack_limit]);
    trap_if(b_.CreateICmpULT(here, limit), TrapCode::call_stack_exhausted);

    for (w::Index i = 0; i < nlocals; ++i) {
        // Wasm defines declared locals to start at zero. The null value covers all the value
        // types: integer 0, +0.0, a zero vector and the null reference.
        llvm::Value* init =
            i < nparams ? static_cast<llvm::Value*>(fn_->getArg(i + 1)) : llvm::Constant::getNullValue(local_types_[i]);
        b_.CreateStore(init, locals_[i]);
    }
    // Must come before start_run below, whose charge begins by loading fuel_local_.
    reload_fuel();
    tick();
    check_interrupt();

    // The outermost frame stays at index 0 of frames_ throughout the body. Its PHIs are the
    // function's results, so a branch to it from any depth is a return.
    Frame body{Frame::Kind::function};
    const w::FuncSignature& sig = signature_of(module_, func_.decl);
    for (auto t : sig.result_types) body.results.push_back(d_.value_type(t));
    llvm::BasicBlock* exit = new_block();
    body.target = exit;
    body.phis = make_phis(exit, body.results);
    frames_.push_back(body);

    // An eager run tests the fuel at once. Function entry and loop headers are the two places that
    // start one, so neither recursion nor looping can go round without passing a test.
    if (metered_) start_run(true);
    lower_list(func_.exprs);
    // Falling off the end of the body is an implicit return: the results on top of the stack go to
    // the exit block's PHIs.
    if (reachable_) branch(frames_.back());
    finish_run();

    Frame& frame = frames_.back();
    // A body that ends in an endless loop or a trap on all paths never branches here. The exit
    // block would then stay without a terminator, which is invalid IR, so it goes along with its
    // PHIs.
    if (llvm::pred_empty(exit)) {
        for (llvm::PHINode* phi : frame.phis) phi->eraseFromParent();
        exit->eraseFromParent();
    } else {
        b_.SetInsertPoint(exit);
        // The balance lives in a local slot while the function runs. It is written back before
        // returning, since a caller runs reload_fuel right after its call.
        if (metered_) write_fuel(b_.CreateLoad(d_.i64, fuel_local_));
        if (frame.phis.empty()) {
            b_.CreateRetVoid();
        } else if (frame.phis.size() == 1) {
            b_.CreateRet(frame.phis.front());
        } else {
            // Several results travel as one struct, with result 0 in field 0. emit_call unpacks
            // the fields in the same order, so the two must change together.
            llvm::Value* agg = llvm::UndefValue::get(fn_->getReturnType());
            for (std::size_t i = 0; i < frame.phis.size(); ++i) {
                agg = b_.CreateInsertValue(agg, frame.phis[i], {static_cast<unsigned>(i)});
            }
            b_.CreateRet(agg);
        }
    }
    frames_.clear();
}

// The prologue of a frame of a page or more calls the probe with the frame's size in %rax, after
// it has saved its registers and before it moves the stack pointer, and takes the frame once the
// probe returns (LLVM's protocol for a named probe: every register but the flags kept, the stack
// pointer left as it was). Nothing of the frame has been written yet, and the function's first
// argument, its context, is still in %rdi: past the limit the probe calls the trap helper, which
// leaves the guest call by longjmp on the stack still left above the limit. x86-64 only, as the
// linker (wasm_runtime_object_loader.h) is.
void ModuleLowering::add_stack_probe() {
    // The capitalised words are placeholders filled in below. After the first push, 16(%rsp) skips
    // the saved %rcx and the return address. With a stack pointer of 0x10000 before the call and a
    // frame of 0x3000, %rcx becomes 0xd000: a limit of 0xd000 passes, one of 0xd008 traps. The
    // first jb catches a frame larger than the address itself, where the subtraction wraps. popq
    // leaves the flags alone, so the second jb still sees the result of cmpq.
    std::string text = R"(
        .text
        .p2align 4
        .type PROBE,@function
    PROBE:
        pushq %rcx
        leaq 16(%rsp), %rcx         # the caller's stack pointer before the call,
        subq %rax, %rcx             # less the frame: the lowest address the frame takes
        jb 1f
        pushq %rdx
        movq SHARED(%rdi), %rdx     # the context's StoreShared
        cmpq LIMIT(%rdx), %rcx      # its stack_limit
        popq %rdx
        jb 1f
        popq %rcx
        retq
    1:  andq $-16, %rsp
        movl $CODE, %esi
        callq *TRAP@GOTPCREL(%rip)
        ud2
        .size PROBE, .-PROBE
    )";
    // The offsets come from the same LLVM struct types that the lowered code uses, so the assembly
    // follows when a field is added or moved.
    const llvm::DataLayout& layout = llvm_module.getDataLayout();
    const std::pair<std::string, std::string> fills[] = {
        {"PROBE", STACK_PROBE},
        {"SHARED", std::to_string(layout.getStructLayout(decls.ctx_type)->getElementOffset(ctx_shared))},
        {"LIMIT", std::to_string(layout.getStructLayout(decls.shared_type)->getElementOffset(shared_stack_limit))},
        {"CODE", std::to_string(static_cast<unsigned>(TrapCode::call_stack_exhausted))},
        {"TRAP", HELPER_NAMES[h_trap]},
    };
    // Each search resumes after the text just put in, so a value containing its own placeholder
    // cannot loop forever. Later fills do scan earlier values, however: the probe's symbol name,
    // for example, must not contain LIMIT, CODE or TRAP.
    for (const auto& [name, value] : fills)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    // This defines a symbol in the module's assembly, so it may be done once per LLVM module; a
    // second copy would define the same label twice.
    llvm_module.appendModuleInlineAsm(text);
}

llvm::Value* FunctionLowering::ctx_field(CtxField field) { return m_.ctx_field(b_, ctx_, field); }

llvm::Value* FunctionLowering::shared_field_address(SharedField field) {
    return m_.shared_field_address(b_, ctx_, field);
}

void FunctionLowering::lower_expr(const w::Expr& expr) {
    // Counting comes first, so that a charge still pending is emitted ahead of the operator's own
    // code. A block, loop or if is itself counted in the run that surrounds it, not in the run of
    // its body.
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

// Lowers the operators without a body of their own. Operands come off the compile-time value stack
// in reverse, the last one pushed first, while pop_n hands back several in the order they were
// pushed. An operator that ends the straight-line path clears reachable_.
void FunctionLowering::lower_plain(const w::Expr& expr) {
    switch (expr.type()) {
        case w::ExprType::Nop:
            break;
        case w::ExprType::Unreachable:
            // A trap leaves the function, so may_leave is called before the branch is emitted, as
            // emit_call does before a call.
            may_leave();
            b_.CreateBr(trap_block(TrapCode::unreachable));
            reachable_ = false;
            break;
        case w::ExprType::Br:
            branch(frame_at(depth_of(w::cast<w::BrExpr>(&expr)->var)));
            reachable_ = false;
            break;
        case w::ExprType::BrIf: {
            // The condition lies above the values the branch carries, so it must be popped before
            // add_incoming looks at the stack. Those values are not popped, because the
            // fall-through path goes on using them.
            llvm::Value* condition = is_true(pop());
            Frame& target = frame_at(depth_of(w::cast<w::BrIfExpr>(&expr)->var));
            llvm::BasicBlock* next = new_block();
            // The PHI entries name the current block as predecessor, so they are added before the
            // insertion point moves to the next block.
            add_incoming(target);
            b_.CreateCondBr(condition, target.target, next);
            b_.SetInsertPoint(next);
            // What follows runs only when the branch is not taken, so it needs a charge of its
            // own; counted in the earlier run, it would be paid for on the taken path too.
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
            // The condition is on top, then the second value, then the first. With 10, 20 and 0
            // pushed in that order, the result is 20; any nonzero condition gives 10.
            llvm::Value* condition = is_true(pop());
            llvm::Value* second = pop();
            llvm::Value* first = pop();
            push(b_.CreateSelect(condition, first, second));
            break;
        }
        case w::ExprType::LocalGet: {
            const w::Index i = func_.GetLocalIndex(w::cast<w::LocalGetExpr>(&expr)->var);
            // The value is loaded now, not when it is used, so a later local.set does not change
            // what is already on the stack.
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
            // The value is stored but not popped, as local.tee also leaves it as its result.
            b_.CreateStore(stack_.back(), locals_[i]);
            break;
        }
        case w::ExprType::GlobalGet: {
            const w::Index i = module_.GetGlobalIndex(w::cast<w::GlobalGetExpr>(&expr)->var);
            llvm::Type* type = d_.value_type(module_.globals[i]->type);
            // Float globals are held in integer cells: reads load the cell type and cast the bits
            // back, and GlobalSet converts with float_bits before storing. Both sides must agree
            // on the cell's type.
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
                    // Floats are built from their bit patterns, so that NaN payloads and the sign
                    // of -0.0 survive. Passing through a C++ float could turn a signalling NaN
                    // into a quiet one.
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
            // A splat load, like the zero-extending load below, has no lane operand and passes
            // nullopt; the lane form passes its lane number to the same method.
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
            // The field counts bytes and wasm wants pages of 64 KiB: 131072 >> 16 gives 2.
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
            // The popped values are destination, source offset and length; the helper takes the
            // segment number ahead of them.
            args.insert(args.begin(), c32(segment));
            call_helper(h_memory_init, args);
            break;
        }
        case w::ExprType::DataDrop:
            call_helper(h_data_drop, {c32(module_.GetDataSegmentIndex(w::cast<w::DataDropExpr>(&expr)->var))});
            break;
        case w::ExprType::RefNull:
            // A null reference is a null pointer, which is what ref.is_null below and the
            // empty-slot test in lower_call_indirect compare with.
            push(llvm::ConstantPointerNull::get(d_.ptr));
            break;
        case w::ExprType::RefIsNull:
            push(bool_to_i32(b_.CreateICmpEQ(pop(), llvm::ConstantPointerNull::get(d_.ptr))));
            break;
        case w::ExprType::RefFunc: {
            const w::Index f = module_.GetFuncIndex(w::cast<w::RefFuncExpr>(&expr)->var);
            llvm::Type* slot_type = llvm::PointerType::getUnqual(d_.funcref_type);
            // The context's array holds one funcref pointer per function index, imports included.
            // lower_call reads the same slots.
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
            // The count is pushed last and so popped first, but the helper takes the initial value
            // before it.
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
            // The destination table goes before the source table, matching the operands:
            // destination index, source index, length.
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

// ---- fuel ----

void FunctionLowering::start_run(bool eager) {
    // A run is a stretch of operators paid for by one subtraction at its head. Five operators in a
    // row cost a single subtraction of 5, filled in once the run is over. Without eager the charge
    // waits for the first operator, so a run that stays empty emits nothing.
    if (!metered_) return;
    // The run before must be closed first: its charge instruction still awaits its amount, and
    // run_charge_ is about to point to another.
    finish_run();
    run_pending_ = true;
    if (eager) {
        // The write follows the test, which the cold path makes with a write of its own: the
        // charge and its test then make one fused instruction, which a write between them split.
        charge_now(/*write=*/false);
        check_slice();
        // The balance is loaded again rather than taken from run_charge_, because check_slice may
        // just have put a fresh slice in the slot.
        run_write_ = write_fuel(b_.CreateLoad(d_.i64, fuel_local_));
    }
}

void FunctionLowering::count() {
    if (!metered_) return;
    if (run_pending_) charge_now();
    ++run_count_;
}

// Emits the subtraction at the current insertion point and keeps the instruction in run_charge_,
// both to be patched and as the new balance. No test is made here, so a run that is not eager may
// take the balance below zero until the next function entry or loop header tests it.
void FunctionLowering::charge_now(bool write) {
    run_pending_ = false;
    llvm::Value* fuel = b_.CreateLoad(d_.i64, fuel_local_);
    // The amount is patched in when the run ends; the builder must not fold the placeholder.
    run_charge_ = llvm::BinaryOperator::CreateSub(fuel, c64(0));
    b_.Insert(run_charge_);
    b_.CreateStore(run_charge_, fuel_local_);
    if (write) run_write_ = write_fuel(run_charge_);
}

// Fuel is held in two parts: a slice in the local slot and the rest in the shared reserve. A
// negative slice is topped up from the reserve. If the charge leaves -3, the reserve holds 50 and
// FUEL_SLICE were 20, the total is 47: the new slice is 20 and the reserve 27. A total of exactly
// 0 goes on with an empty slice, and the next charge traps.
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
    // On this trap the reserve is untouched and the negative balance already written, so the two
    // still add up to the true total.
    b_.CreateCondBr(b_.CreateICmpSLT(fuel, c64(0)), trap_block(TrapCode::out_of_fuel), request, d_.unlikely);
    b_.SetInsertPoint(request);
    llvm::BasicBlock* refill = new_block();
    // Metered loops look for an interrupt here, when a slice is used up, and not on each pass. A
    // larger FUEL_SLICE therefore makes them slower to respond.
    b_.CreateCondBr(b_.CreateICmpNE(interrupt_request(), c64(0)), trap_block(TrapCode::interrupted), refill,
                    d_.unlikely);
    b_.SetInsertPoint(refill);
    llvm::Value* slice = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, fuel, c64(FUEL_SLICE));
    // Volatile as write_fuel's: a fault later in the run must find the new reserve.
    llvm::StoreInst* reserve = b_.CreateStore(b_.CreateSub(fuel, slice), reserve_address, /*isVolatile=*/true);
    reserve->setMetadata(llvm::LLVMContext::MD_tbaa, d_.tbaa_shared[shared_reserve]);
    write_fuel(slice);
    // The slot must hold the new slice before the paths join, since the code after the join loads
    // its balance from there.
    b_.CreateStore(slice, fuel_local_);
    b_.CreateBr(go);
    b_.SetInsertPoint(go);
}

void FunctionLowering::tick() {
    if (!m_.quick) return;
    // One counter serves the whole function, made on the first tick and shared by its entry and
    // its loop headers. A function called once with a long loop therefore becomes hot just as one
    // called often does.
    if (!ticks_) {
        ticks_ = new llvm::GlobalVariable(m_.llvm_module, d_.i32, false, llvm::GlobalValue::InternalLinkage,
                                          llvm::ConstantInt::get(d_.i32, 0), "ticks");
    }
    // Counted process-wide, by every instance and thread: a lost count in a race changes nothing.
    llvm::Value* count = b_.CreateAdd(b_.CreateLoad(d_.i32, ticks_), c32(1));
    b_.CreateStore(count, ticks_);
    llvm::BasicBlock* hot = new_block();
    llvm::BasicBlock* next = new_block();
    // Testing for equality makes the call as the count passes the mark, not on each tick after it.
    // The helper may still be told twice: two threads can both read HOT_TICKS - 1, and the 32-bit
    // count wraps.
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
    // The height is the stack's size below the block's parameters: with 5 values and 2 parameters
    // it is 3. An if must have popped its condition before this is computed.
    frame.height = stack_.size() - frame.params.size();
}

// Ends a block or an if. Whatever the body left is cut down to the frame's height, and the PHIs,
// which hold the result for whichever path arrived, are pushed in its place.
void FunctionLowering::merge(Frame& frame) {
    stack_.resize(frame.height);
    llvm::BasicBlock* end = frame.target;
    // No branch reached the end, so what follows is dead code. The block is removed and reachable_
    // stays false for the enclosing list.
    if (llvm::pred_empty(end)) {
        for (llvm::PHINode* phi : frame.phis) phi->eraseFromParent();
        end->eraseFromParent();
        reachable_ = false;
        return;
    }
    b_.SetInsertPoint(end);
    for (llvm::PHINode* phi : frame.phis) push(phi);
    reachable_ = true;
    // The paths that meet here have been charged different amounts, so the code after them needs a
    // run of its own.
    start_run(false);
}

// The parameters simply stay on the stack for the body. A block is entered from one place, so they
// need no PHIs, unlike a loop's.
void FunctionLowering::lower_block(const w::Block& block) {
    Frame frame{Frame::Kind::block};
    block_signature(block.decl, frame);
    frame.target = new_block();
    frame.phis = make_phis(frame.target, frame.results);
    frames_.push_back(frame);
    lower_list(block.exprs);
    if (reachable_) branch(frames_.back());
    // The frame is copied because pop_back destroys the element, while merge still needs its
    // target, PHIs and height.
    Frame done = frames_.back();
    frames_.pop_back();
    merge(done);
}

// A branch to a loop goes back to its start, so the target is the header and the PHIs carry the
// parameters rather than the results.
void FunctionLowering::lower_loop(const w::Block& block) {
    Frame frame{Frame::Kind::loop};
    block_signature(block.decl, frame);
    llvm::BasicBlock* header = new_block();
    frame.target = header;
    frame.phis = make_phis(header, frame.params);
    // Records the edge of first entry, with the parameters as they are on the stack. It must be
    // done while the insertion point is still in the block before the header.
    add_incoming(frame);
    b_.CreateBr(header);
    // The body must see the PHIs in place of the original values; otherwise each pass would read
    // the parameters of the first one.
    stack_.resize(frame.height);
    for (llvm::PHINode* phi : frame.phis) push(phi);
    frames_.push_back(frame);
    b_.SetInsertPoint(header);
    if (metered_) {
        // The charge sits inside the header, so each pass pays for its operators and tests the
        // fuel again.
        start_run(true);
    } else if (m_.quick) {
        check_interrupt();  // optimised code gets its loops' checks once optimised
    }
    tick();
    lower_list(block.exprs);
    // Only falling off the end leaves a loop: the results are already on the stack.
    const std::size_t height = frames_.back().height;
    // No new run starts after a loop: the code behind it executes exactly when the last stretch of
    // the body falls through, so it can share that run's charge.
    frames_.pop_back();
    if (!reachable_) stack_.resize(height);
}

void FunctionLowering::lower_if(const w::IfExpr& expr) {
    llvm::Value* condition = is_true(pop());
    Frame frame{Frame::Kind::if_};
    block_signature(expr.true_.decl, frame);
    frame.target = new_block();
    frame.phis = make_phis(frame.target, frame.results);
    // The first arm consumes the parameters, so a copy is kept for the second. The values were
    // computed before the split and are valid in both arms.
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

    // The second arm starts from the state at the split: the same stack, and reachable even if the
    // first arm ended in a branch or a trap.
    stack_.resize(frames_.back().height);
    for (llvm::Value* v : params) push(v);
    reachable_ = true;
    b_.SetInsertPoint(else_block);
    // Each arm has its own run, so only the arm taken is paid for.
    start_run(false);
    // With no else, the list is empty and the branch below passes the parameters on as the
    // results. Wasm validation allows this only when their types are the same.
    lower_list(expr.false_);
    if (reachable_) branch(frames_.back());

    Frame done = frames_.back();
    frames_.pop_back();
    merge(done);
}

// Lowers to a switch whose default is the fallback target. With targets {1, 0}, index 0 leaves to
// depth 1 and index 1 to depth 0; any other index, 0xffffffff included, takes the default. The
// carried values stay on the stack while edges are added, so each target receives the same ones.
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

// Common tail of direct and indirect calls. The nparams operands exclude the callee's context,
// which is put in front of them as argument 0.
void FunctionLowering::emit_call(llvm::FunctionType* type, llvm::Value* callee, llvm::Value* callee_ctx,
                                 std::size_t nparams) {
    may_leave();
    std::vector<llvm::Value*> args = pop_n(nparams);
    args.insert(args.begin(), callee_ctx);
    llvm::Value* result = b_.CreateCall(type, callee, args);
    // The callee spends from the same fuel, so the balance in the local slot is out of date once
    // it returns.
    reload_fuel();
    llvm::Type* rt = type->getReturnType();
    if (rt->isVoidTy()) return;
    // A struct means several results. They are pushed in field order, which leaves the last one on
    // top as wasm expects.
    if (auto* st = llvm::dyn_cast<llvm::StructType>(rt)) {
        for (unsigned i = 0; i < st->getNumElements(); ++i) push(b_.CreateExtractValue(result, {i}));
    } else {
        push(result);
    }
}

void FunctionLowering::lower_call(std::uint32_t func_index) {
    llvm::FunctionType* type = d_.native_type(m_.meta.types[m_.meta.func_types[func_index]]);
    // The native type has the context as an extra first parameter, which is not on the wasm stack.
    const std::size_t nparams = type->getNumParams() - 1;
    llvm::Type* ref_type = llvm::PointerType::getUnqual(d_.funcref_type);
    // A lambda, so that the load is emitted where it is called. For a function of this module that
    // is the cold path in callee_code, and the usual call never reads the funcref.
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
    // An import may belong to another instance, so it is called with the context stored in its
    // funcref rather than this function's own.
    llvm::Value* callee_ctx =
        load(d_.ctx_ptr, b_.CreateStructGEP(d_.funcref_type, ref, funcref_ctx), d_.tbaa_funcref[funcref_ctx]);
    emit_call(type, b_.CreateBitCast(code, llvm::PointerType::getUnqual(type)), callee_ctx, nparams);
}

// Takes two loads: the funcref holds the address of a code cell, and the cell holds the code. As
// the cell is read when the call is made, code filled in after the funcref was created is still
// found.
llvm::Value* FunctionLowering::callee_code(llvm::Value* ref) {
    llvm::Value* cell = load(llvm::PointerType::getUnqual(d_.ptr),
                             b_.CreateStructGEP(d_.funcref_type, ref, funcref_code), d_.tbaa_funcref[funcref_code]);
    return callee_code(load(d_.ptr, cell, d_.tbaa_code_cell), [ref] { return ref; });
}

// A null cell means the code is not ready: the cold path asks the helper for it, and a PHI joins
// both results. Both ref() and call_helper must leave the insertion point in the lazy block, since
// the PHI names that block as its predecessor.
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

// The checks build on one another: the bounds are tested before the element is loaded, null before
// the signature is read, and the signature before the code is resolved or called.
void FunctionLowering::lower_call_indirect(const w::CallIndirectExpr& expr) {
    const w::Index type_index = module_.GetFuncTypeIndex(expr.decl);
    const Signature& sig = m_.meta.types[type_index];
    llvm::FunctionType* type = d_.native_type(sig);
    const w::Index table = module_.GetTableIndex(expr.table);
    // The table index lies above the arguments, so it must be popped before emit_call takes them.
    llvm::Value* index = pop();
    llvm::Value* data = b_.CreateInBoundsGEP(d_.table_type, ctx_field(ctx_tables), c64(table));
    llvm::Value* size = load(d_.i32, b_.CreateStructGEP(d_.table_type, data, table_size), d_.tbaa_table[table_size]);
    // Unsigned, so one test covers both ends: with size 3, indices 0 to 2 pass, while 3 and
    // 0xffffffff trap.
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
    // A type index has meaning only within its own module, while a table can hold functions of
    // others. The context's type ids turn it into a number that can be compared with the one in
    // the funcref.
    llvm::Value* expected =
        load(d_.i32, b_.CreateInBoundsGEP(d_.i32, ctx_field(ctx_type_ids), c64(type_index)), d_.tbaa_type_id);
    trap_if(b_.CreateICmpNE(signature, expected), TrapCode::indirect_call_type_mismatch);
    llvm::Value* code = callee_code(ref);
    // The callee may come from another instance, so its context is taken from the funcref even
    // when the function turns out to be this module's own.
    llvm::Value* callee_ctx =
        load(d_.ctx_ptr, b_.CreateStructGEP(d_.funcref_type, ref, funcref_ctx), d_.tbaa_funcref[funcref_ctx]);
    emit_call(type, b_.CreateBitCast(code, llvm::PointerType::getUnqual(type)), callee_ctx, sig.params.size());
}

}  // namespace wasm_rt::backend::llvm_jit::codegen
