// Optimised code's cursors over the arrays of a loop (ModuleLowering::reach_arrays_from_cursors,
// wasm_runtime_llvm_lowering.h), made after loop strength reduction. A WebAssembly address is 32
// bits and wraps, so code reaches each array a loop steps through as the memory's base plus the
// widened 32-bit address, which takes a 32-bit counter per array; native code of the same loop
// steps one index over 64-bit pointers. With guard regions the loop's arrays that step by the same
// constant are reached from one 64-bit cursor, the base plus the step times the turn, plus each
// array's start, which the loop does not change: one addition a turn for all of them. Why the
// cursor's address faults where the array's own does is given with the definition below.
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"

#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace wasm_rt::backend::llvm_jit::codegen {
namespace {

/// The loads and stores that reach guest memory at `zext` plus a constant offset of their own,
/// each with its offset, where `zext` is used for nothing else; none otherwise.
std::optional<std::vector<std::pair<llvm::Instruction*, std::uint64_t>>> accesses_through(llvm::ZExtInst* zext,
                                                                                          llvm::Value* base) {
    std::vector<std::pair<llvm::Instruction*, std::uint64_t>> accesses;
    const llvm::DataLayout& layout = zext->getModule()->getDataLayout();
    // `pointer`, `offset` bytes past base + zext, as the address of accesses alone.
    std::function<bool(llvm::Value*, std::uint64_t)> only_accessed = [&](llvm::Value* pointer, std::uint64_t offset) {
        for (llvm::User* user : pointer->users()) {
            if (auto* cast = llvm::dyn_cast<llvm::BitCastInst>(user)) {
                if (!only_accessed(cast, offset)) return false;
            } else if (auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(user)) {
                llvm::APInt more(64, 0);
                if (gep->getPointerOperand() != pointer || !gep->accumulateConstantOffset(layout, more) ||
                    more.isNegative() || !only_accessed(gep, offset + more.getZExtValue()))
                    return false;
            } else if (auto* load = llvm::dyn_cast<llvm::LoadInst>(user)) {
                if (load->getPointerOperand() != pointer || load->isVolatile()) return false;
                accesses.emplace_back(load, offset);
            } else if (auto* store = llvm::dyn_cast<llvm::StoreInst>(user)) {
                if (store->getPointerOperand() != pointer || store->isVolatile()) return false;
                accesses.emplace_back(store, offset);
            } else {
                return false;
            }
        }
        return true;
    };
    // base + zext, or base + (zext + offset) as effective_address makes it.
    const auto from_base = [&](llvm::User* user, llvm::Value* index, std::uint64_t offset) {
        auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(user);
        return gep && gep->getNumIndices() == 1 && gep->getOperand(1) == index &&
               gep->getSourceElementType()->isIntegerTy(8) && gep->getPointerOperand() == base &&
               only_accessed(gep, offset);
    };
    for (llvm::User* user : zext->users()) {
        auto* sum = llvm::dyn_cast<llvm::BinaryOperator>(user);
        auto* offset = sum && sum->getOpcode() == llvm::Instruction::Add && sum->getOperand(0) == zext
                           ? llvm::dyn_cast<llvm::ConstantInt>(sum->getOperand(1))
                           : nullptr;
        if (!offset) {
            if (!from_base(user, zext, 0)) return std::nullopt;
            continue;
        }
        if (offset->isNegative()) return std::nullopt;
        for (llvm::User* offset_user : sum->users())
            if (!from_base(offset_user, sum, offset->getZExtValue())) return std::nullopt;
    }
    return accesses;
}

/// The value `counter`, a 32-bit value that steps through `loop`, takes on the loop's first turn,
/// made in the loop's preheader: from what the counter starts from where the loop has it (a
/// counter of the loop, or one plus a value the loop does not change), else made anew.
llvm::Value* start_value(llvm::Value* counter, const llvm::Loop& loop, llvm::ScalarEvolution& se,
                         llvm::SCEVExpander& expander) {
    llvm::BasicBlock* preheader = loop.getLoopPreheader();
    llvm::Instruction* entry = preheader->getTerminator();
    const auto first = [&](llvm::Value* value) -> llvm::Value* {
        auto* phi = llvm::dyn_cast<llvm::PHINode>(value);
        return phi && phi->getParent() == loop.getHeader() ? phi->getIncomingValueForBlock(preheader) : nullptr;
    };
    if (llvm::Value* value = first(counter)) return value;
    if (auto* sum = llvm::dyn_cast<llvm::BinaryOperator>(counter); sum && sum->getOpcode() == llvm::Instruction::Add)
        for (unsigned k = 0; k < 2; ++k)
            if (llvm::Value* value = first(sum->getOperand(k)); value && loop.isLoopInvariant(sum->getOperand(1 - k)))
                return llvm::BinaryOperator::CreateAdd(value, sum->getOperand(1 - k), "", entry);
    auto* steps = llvm::cast<llvm::SCEVAddRecExpr>(se.getSCEV(counter));
    return expander.expandCodeFor(steps->getStart(), counter->getType(), entry);
}

}  // namespace

// Why the cursor's address faults where the array's own does, and is that address where neither
// faults. Take a 32-bit address `x` that steps by `c` each turn and is accessed on every turn the
// loop takes (the access's block dominates the latch), and its 64-bit counterpart, the base plus
// the start plus `c` times the turn. On the first turn both are the base plus `x`. A later turn
// follows an access at the previous turn's `x` (plus an offset of the access's own) that did not
// fault, so that `x` lay below the end of the memory, at least a page below 2^32
// (MAX_GUARDED_MEMORY_PAGES): a step up of at most that page cannot wrap, and the two agree again.
// A step down from an `x` at or above 0 reaches at worst a little below 0, where the 32-bit address
// lies just below 2^32, past the end of any memory, and the 64-bit one in the guard pages below
// the base: both fault, at the same access, when no access of `x` has an offset of its own (one
// with an offset might land back inside the memory).
void ModuleLowering::reach_arrays_from_cursors(llvm::Function& fn, llvm::LoopInfo& loops, llvm::ScalarEvolution& se,
                                               llvm::DominatorTree& dominators) const {
    llvm::Value* const base = entry_memory_base(fn);
    if (!base) return;
    llvm::Type* i8 = llvm::Type::getInt8Ty(fn.getContext());
    llvm::Type* i32 = llvm::Type::getInt32Ty(fn.getContext());
    llvm::Type* i64 = llvm::Type::getInt64Ty(fn.getContext());
    llvm::SCEVExpander expander(se, fn.getParent()->getDataLayout(), "cursor");
    // An address that steps through its loop as the proof above needs, by `step`.
    struct Stepped {
        llvm::ZExtInst* zext;
        const llvm::SCEVAddRecExpr* steps;
        std::int64_t step;
    };
    std::vector<Stepped> stepped;
    for (llvm::Loop* loop : loops.getLoopsInPreorder()) {
        llvm::BasicBlock* preheader = loop->getLoopPreheader();
        llvm::BasicBlock* latch = loop->getLoopLatch();
        if (!preheader || !latch) continue;
        for (llvm::BasicBlock* block : loop->blocks()) {
            if (loops.getLoopFor(block) != loop) continue;  // each zext once, in its own loop
            for (llvm::Instruction& instruction : *block) {
                auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
                if (!zext || zext->getSrcTy() != i32 || zext->getDestTy() != i64) continue;
                auto* steps = llvm::dyn_cast<llvm::SCEVAddRecExpr>(se.getSCEV(zext->getOperand(0)));
                if (!steps || steps->getLoop() != loop || !steps->isAffine() ||
                    !llvm::isSafeToExpandAt(steps->getStart(), preheader->getTerminator(), se))
                    continue;
                auto* step = llvm::dyn_cast<llvm::SCEVConstant>(steps->getStepRecurrence(se));
                if (!step) continue;
                const std::int64_t c = step->getAPInt().getSExtValue();
                if (c == 0 || c > POSITIVE_DISPLACEMENT_LIMIT || -c > NEGATIVE_DISPLACEMENT_LIMIT) continue;
                const auto accesses = accesses_through(zext, base);
                if (!accesses || accesses->empty()) continue;
                const bool every_turn = std::any_of(accesses->begin(), accesses->end(), [&](const auto& access) {
                    return dominators.dominates(access.first->getParent(), latch);
                });
                const bool offsets_allowed =
                    c > 0 || std::all_of(accesses->begin(), accesses->end(),
                                         [](const auto& access) { return access.second == 0; });
                if (every_turn && offsets_allowed) stepped.push_back({zext, steps, c});
            }
        }
    }
    // Only where it pays: a cursor costs an addition each turn, and takes the place of the 32-bit
    // counters and sums, an addition each turn too, that nothing else uses once the addresses come
    // from it; so a loop's addresses of one step take a cursor where that frees two or more.
    std::map<std::pair<const llvm::Loop*, std::int64_t>, std::vector<Stepped>> groups;
    for (const Stepped& address : stepped) groups[{address.steps->getLoop(), address.step}].push_back(address);
    stepped.clear();
    for (auto& [key, group] : groups) {
        const llvm::Loop* loop = key.first;
        std::set<const llvm::Value*> replaced;
        for (const Stepped& address : group) replaced.insert(address.zext);
        // Whether `value` is used by nothing but what goes with the group's addresses: the
        // widenings the cursor replaces, and values so used themselves (a counter and its step).
        std::set<const llvm::Value*> seen;
        std::function<bool(const llvm::Value*)> only_for_addresses = [&](const llvm::Value* value) {
            if (replaced.count(value) || !seen.insert(value).second) return true;
            const auto* instruction = llvm::dyn_cast<llvm::Instruction>(value);
            if (!instruction || !loop->contains(instruction) || instruction->mayHaveSideEffects()) return false;
            return std::all_of(value->user_begin(), value->user_end(), only_for_addresses);
        };
        std::size_t freed = 0;
        std::set<const llvm::Value*> counted;
        for (const Stepped& address : group) {
            const llvm::Value* narrow = address.zext->getOperand(0);
            seen.clear();
            if (!counted.insert(narrow).second || !only_for_addresses(narrow)) continue;
            ++freed;
            // The counter it is made from goes too when it serves nothing else.
            if (const auto* sum = llvm::dyn_cast<llvm::BinaryOperator>(narrow))
                for (const llvm::Value* operand : sum->operands())
                    if (llvm::isa<llvm::PHINode>(operand) && counted.insert(operand).second) {
                        seen.clear();
                        if (only_for_addresses(operand)) ++freed;
                    }
        }
        if (freed >= 2) stepped.insert(stepped.end(), group.begin(), group.end());
    }
    // One cursor per loop and step: base + step * turn. Each address is the cursor plus its start,
    // which the loop does not change.
    std::map<std::pair<const llvm::Loop*, std::int64_t>, llvm::PHINode*> cursors;
    std::map<std::pair<const llvm::Loop*, const llvm::SCEV*>, llvm::Value*> starts;
    for (const Stepped& address : stepped) {
        const llvm::Loop* loop = address.steps->getLoop();
        llvm::BasicBlock* preheader = loop->getLoopPreheader();
        llvm::Instruction* entry = preheader->getTerminator();
        llvm::PHINode*& cursor = cursors[{loop, address.step}];
        if (!cursor) {
            cursor = llvm::PHINode::Create(base->getType(), 2, "", &loop->getHeader()->front());
            cursor->addIncoming(base, preheader);
            llvm::BasicBlock* latch = loop->getLoopLatch();
            cursor->addIncoming(
                llvm::GetElementPtrInst::Create(i8, cursor, {llvm::ConstantInt::get(i64, address.step, true)}, "",
                                                latch->getTerminator()),
                latch);
        }
        llvm::Value*& start = starts[{loop, address.steps->getStart()}];
        if (!start)
            start = new llvm::ZExtInst(start_value(address.zext->getOperand(0), *loop, se, expander), i64, "", entry);
        std::vector<llvm::Instruction*> gone;
        // base + zext, or base + (zext + offset) (accesses_through has checked that it is one of them).
        const auto reach = [&](llvm::GetElementPtrInst* gep, std::int64_t offset) {
            llvm::Value* at = llvm::GetElementPtrInst::Create(i8, cursor, {start}, "", gep);
            if (offset != 0)
                at = llvm::GetElementPtrInst::Create(i8, at, {llvm::ConstantInt::get(i64, offset)}, "", gep);
            gep->replaceAllUsesWith(at);
            gone.push_back(gep);
        };
        for (llvm::User* user : std::vector<llvm::User*>(address.zext->user_begin(), address.zext->user_end())) {
            if (auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(user)) {
                reach(gep, 0);
                continue;
            }
            auto* sum = llvm::cast<llvm::BinaryOperator>(user);
            const std::int64_t offset = llvm::cast<llvm::ConstantInt>(sum->getOperand(1))->getSExtValue();
            for (llvm::User* sum_user : std::vector<llvm::User*>(sum->user_begin(), sum->user_end()))
                reach(llvm::cast<llvm::GetElementPtrInst>(sum_user), offset);
            gone.push_back(sum);
        }
        for (llvm::Instruction* instruction : gone) instruction->eraseFromParent();
        llvm::Value* narrow = address.zext->getOperand(0);
        address.zext->eraseFromParent();
        if (auto* phi = llvm::dyn_cast<llvm::PHINode>(narrow)) {
            llvm::RecursivelyDeleteDeadPHINode(phi);
        } else {
            llvm::RecursivelyDeleteTriviallyDeadInstructions(narrow);
        }
    }
}

}  // namespace wasm_rt::backend::llvm_jit::codegen
