// The lowering of memory accesses, scalar and SIMD (FunctionLowering, wasm_runtime_llvm_lowering.h):
// the effective address, its bounds check or the guard regions that stand in for it, and the use
// that keeps an unchecked load that could fault. Apart because here alone the generated code's
// safety rests on how the runtime lays out a memory (wasm_runtime_llvm.h).
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/IntrinsicInst.h>

#include <algorithm>
#include <vector>

namespace wasm_rt::backend::llvm_jit::codegen {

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

namespace {

/// Whether `user` computes from its float operands by IEEE arithmetic alone, so that code
/// generation must read each of them whole wherever its result is used.
bool computes_from_float(const llvm::User* user) {
    if (llvm::isa<llvm::FCmpInst>(user) || llvm::isa<llvm::FPExtInst>(user) || llvm::isa<llvm::FPTruncInst>(user))
        return true;
    if (const auto* op = llvm::dyn_cast<llvm::BinaryOperator>(user)) return op->getType()->isFloatingPointTy();
    if (const auto* op = llvm::dyn_cast<llvm::UnaryOperator>(user)) return op->getOpcode() == llvm::Instruction::FNeg;
    if (const auto* call = llvm::dyn_cast<llvm::IntrinsicInst>(user))
        return call->getIntrinsicID() == llvm::Intrinsic::sqrt;
    return false;
}

/// Whether `user` is keep_loaded's empty use.
bool is_kept(const llvm::User* user) {
    const auto* call = llvm::dyn_cast<llvm::CallInst>(user);
    const auto* use = call ? llvm::dyn_cast<llvm::InlineAsm>(call->getCalledOperand()) : nullptr;
    return use && use->hasSideEffects() && use->getAsmString().empty();
}

/// Whether `load`'s bits go nowhere but into stores and into `kept`, the float made of them that
/// keep_loaded's use alone reads: a value only moved from one place of memory to others.
bool only_moved(const llvm::LoadInst& load, const llvm::Instruction& kept) {
    if (!load.isSimple() || !kept.hasOneUse()) return false;
    return std::all_of(load.user_begin(), load.user_end(), [&](const llvm::User* user) {
        const auto* store = llvm::dyn_cast<llvm::StoreInst>(user);
        return user == &kept || (store && store->isSimple() && store->getValueOperand() == &load);
    });
}

/// Reads `load` as the float type of `kept` (its bits as a float) and stores that float where the
/// bits were stored, so that the value stays in the vector register that keep_loaded holds it in.
void move_as_float(llvm::LoadInst& load, llvm::Instruction& kept) {
    llvm::Type* type = kept.getType();
    llvm::IRBuilder<> b(&load);
    auto* moved =
        b.CreateAlignedLoad(type, b.CreateBitCast(load.getPointerOperand(), type->getPointerTo()), load.getAlign());
    moved->copyMetadata(load);
    std::vector<llvm::StoreInst*> stores;
    for (llvm::User* user : load.users())
        if (auto* store = llvm::dyn_cast<llvm::StoreInst>(user)) stores.push_back(store);
    for (llvm::StoreInst* store : stores) {
        b.SetInsertPoint(store);
        llvm::StoreInst* moved_store = b.CreateAlignedStore(
            moved, b.CreateBitCast(store->getPointerOperand(), type->getPointerTo()), store->getAlign());
        moved_store->copyMetadata(*store);
        store->eraseFromParent();
    }
    kept.replaceAllUsesWith(moved);
    kept.eraseFromParent();
    load.eraseFromParent();
}

}  // namespace

// keep_loaded's use stops the optimiser from dropping a load whose value goes unused, with the
// fault it must raise. Once the optimiser is done, a float load that an IEEE operation of the
// load's own block reads needs no such use: code generation reads every bit of such an operand
// and cannot move the load to where some path skips it, as the value is used where it is read.
// The use only cost there, holding the value in a register where x86 folds the load into the
// operation. An integer load may be narrowed to the bytes its users keep, and a lane taken from
// a loaded vector read alone: they keep their use.
//
// A float that is only moved (a swap's) the optimiser reads and stores as an integer, since its
// stores store the bits; then its use held a copy of them in a vector register, one move more
// per value. Read and stored as a float instead, it stays in that register: a float load and
// store are moves too, never arithmetic, so no NaN is quietened on the way.
void drop_needless_keeps(llvm::Function& fn) {
    std::vector<llvm::CallInst*> needless;
    std::vector<std::pair<llvm::LoadInst*, llvm::Instruction*>> moved;
    for (llvm::BasicBlock& block : fn)
        for (llvm::Instruction& instruction : block) {
            if (!is_kept(&instruction)) continue;
            auto* call = llvm::cast<llvm::CallInst>(&instruction);
            llvm::Value* kept = call->arg_size() == 1 ? call->getArgOperand(0) : nullptr;
            if (!kept || !kept->getType()->isFloatingPointTy()) continue;
            if (auto* load = llvm::dyn_cast<llvm::LoadInst>(kept)) {
                const bool used_here = std::any_of(load->user_begin(), load->user_end(), [&](const llvm::User* user) {
                    return computes_from_float(user) &&
                           llvm::cast<llvm::Instruction>(user)->getParent() == load->getParent();
                });
                if (used_here) needless.push_back(call);
            } else if (auto* bits = llvm::dyn_cast<llvm::BitCastInst>(kept)) {
                auto* load = llvm::dyn_cast<llvm::LoadInst>(bits->getOperand(0));
                if (load && only_moved(*load, *bits)) moved.emplace_back(load, bits);
            }
        }
    for (llvm::CallInst* call : needless) call->eraseFromParent();
    for (const auto& [load, kept] : moved) move_as_float(*load, *kept);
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

}  // namespace wasm_rt::backend::llvm_jit::codegen
