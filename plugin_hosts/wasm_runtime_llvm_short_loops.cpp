// The loops of optimised code that go without an interruption check (contract:
// wasm_runtime_llvm_short_loops.h).
//
// Why a cycle through such a loop still meets a check: a loop in simplified form is entered only
// from its preheader and turns back only from its latch, and every block that reaches the latch
// without passing the header is the loop's own. So a cycle that takes the loop's back edge lies
// wholly inside the loop, and runs no more turns than the loop takes on one entry; any other cycle
// through its blocks takes a retreating edge of its own, whose target is checked.
#include "plugin_hosts/wasm_runtime_llvm_short_loops.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/LoopUtils.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <optional>
#include <vector>

namespace wasm_rt::backend::llvm_jit {
namespace {

/// The instructions of `loop`'s turn when each costs a bounded time: nothing it calls may run on
/// (an intrinsic other than a memory copy or fill, an empty asm, the trap helper that nothing
/// follows); none otherwise.
std::uint64_t bounded_turn(const llvm::Loop& loop) {
    std::uint64_t instructions = 0;
    for (const llvm::BasicBlock* block : loop.blocks())
        for (const llvm::Instruction& instruction : *block) {
            ++instructions;
            const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
            if (!call || call->isInlineAsm() || llvm::isa<llvm::UnreachableInst>(call->getNextNode())) continue;
            if (!llvm::isa<llvm::IntrinsicInst>(call) || llvm::isa<llvm::MemIntrinsic>(call)) return 0;
        }
    return instructions;
}

/// How far a loop whose end scalar evolution cannot count is bounded by a value it shifts right.
struct Halving {
    std::uint64_t most_back;  // turns back at most
    llvm::Value* start;       // the value's start, which must not be negative for an arithmetic shift
    bool arithmetic;
};

/// The bound of `loop` when some value of it is shifted right by a constant each turn and the loop
/// leaves, on every turn, once that value or its conjunction with another is zero (as a loop that
/// walks down the bits of a number does): none otherwise. After as many turns as the shifts take
/// to clear all its bits the value is zero, unless an arithmetic shift keeps a negative start's
/// sign, which the caller rules out.
std::optional<Halving> halving_bound(const llvm::Loop& loop, const llvm::DominatorTree& dominators) {
    llvm::BasicBlock* latch = loop.getLoopLatch();
    llvm::BasicBlock* preheader = loop.getLoopPreheader();
    llvm::SmallVector<llvm::BasicBlock*, 4> exiting;
    loop.getExitingBlocks(exiting);
    for (llvm::BasicBlock* block : exiting) {
        // Passed on every turn that goes on to the next.
        if (!dominators.dominates(block, latch)) continue;
        const auto* branch = llvm::dyn_cast<llvm::BranchInst>(block->getTerminator());
        const auto* test =
            branch && branch->isConditional() ? llvm::dyn_cast<llvm::ICmpInst>(branch->getCondition()) : nullptr;
        if (!test || !test->isEquality() ||
            !llvm::PatternMatch::match(test->getOperand(1), llvm::PatternMatch::m_Zero()))
            continue;
        // Leaves when the tested value is zero.
        const unsigned leaving = test->getPredicate() == llvm::ICmpInst::ICMP_EQ ? 0 : 1;
        if (loop.contains(branch->getSuccessor(leaving))) continue;
        llvm::Value* tested = test->getOperand(0);
        std::vector<llvm::Value*> halved{tested};
        if (auto* both = llvm::dyn_cast<llvm::BinaryOperator>(tested);
            both && both->getOpcode() == llvm::Instruction::And)
            halved = {both->getOperand(0), both->getOperand(1)};
        for (llvm::Value* value : halved) {
            // The shift or the header's phi it shifts, whose next value it is.
            auto* phi = llvm::dyn_cast<llvm::PHINode>(value);
            if (phi && phi->getParent() != loop.getHeader()) continue;
            auto* shift = phi ? llvm::dyn_cast<llvm::BinaryOperator>(phi->getIncomingValueForBlock(latch))
                              : llvm::dyn_cast<llvm::BinaryOperator>(value);
            if (!shift || !shift->isShift() || shift->getOpcode() == llvm::Instruction::Shl) continue;
            if (!phi) phi = llvm::dyn_cast<llvm::PHINode>(shift->getOperand(0));
            const auto* by = llvm::dyn_cast<llvm::ConstantInt>(shift->getOperand(1));
            if (!phi || phi->getParent() != loop.getHeader() || phi->getNumIncomingValues() != 2 ||
                shift->getOperand(0) != phi || phi->getIncomingValueForBlock(latch) != shift || !by)
                continue;
            const unsigned bits = shift->getType()->getScalarSizeInBits();
            if (by->isZero() || by->getValue().uge(bits)) continue;
            // The phi is zero a turn after its shift.
            const std::uint64_t step = by->getZExtValue();
            return Halving{(bits + step - 1) / step + 1, phi->getIncomingValueForBlock(preheader),
                           shift->getOpcode() == llvm::Instruction::AShr};
        }
    }
    return std::nullopt;
}

/// A loop known short only on entry: taken when `short_run`, made in its preheader, holds.
struct Copied {
    llvm::Loop* loop;
    llvm::Value* short_run;
};

/// Gives `copied.loop` a second copy, entered where its run is short; the loop itself, entered
/// otherwise, keeps its check. Wants the loop in simplified and closed (LCSSA) form. Returns the
/// copy's header.
llvm::BasicBlock* copy_for_short_runs(const Copied& copied, llvm::Function& fn, llvm::LoopInfo& loops,
                                      llvm::DominatorTree& dominators) {
    llvm::Loop* loop = copied.loop;
    llvm::BasicBlock* test = loop->getLoopPreheader();
    llvm::BasicBlock* entry = llvm::SplitBlock(test, test->getTerminator(), &dominators, &loops, nullptr, "");
    llvm::ValueToValueMapTy copies;
    llvm::SmallVector<llvm::BasicBlock*, 16> blocks;
    llvm::Loop* copy = llvm::cloneLoopWithPreheader(entry, test, loop, copies, ".short", &loops, &dominators, blocks);
    llvm::remapInstructionsInBlocks(blocks, copies);
    // Both copies leave for the same blocks; in closed form every value they carry out passes a
    // phi there, which takes the copy's value from the copy's block.
    llvm::SmallVector<llvm::BasicBlock*, 8> exits;
    loop->getUniqueExitBlocks(exits);
    for (llvm::BasicBlock* exit : exits)
        for (llvm::PHINode& phi : exit->phis()) {
            std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>> incoming;
            for (unsigned k = 0; k < phi.getNumIncomingValues(); ++k) {
                llvm::BasicBlock* from = phi.getIncomingBlock(k);
                if (!loop->contains(from)) continue;
                llvm::Value* value = phi.getIncomingValue(k);
                llvm::Value* copied_value = copies.lookup(value);
                incoming.emplace_back(copied_value ? copied_value : value, llvm::cast<llvm::BasicBlock>(copies[from]));
            }
            for (const auto& [value, from] : incoming) phi.addIncoming(value, from);
        }
    llvm::Instruction* old = test->getTerminator();
    llvm::BranchInst::Create(copy->getLoopPreheader(), entry, copied.short_run, old);
    old->eraseFromParent();
    dominators.recalculate(fn);
    return copy->getHeader();
}

}  // namespace

std::set<const llvm::BasicBlock*> short_loops_left_unchecked(llvm::Function& fn) {
    std::set<const llvm::BasicBlock*> unchecked;
    llvm::DominatorTree dominators(fn);
    llvm::LoopInfo loops(dominators);
    if (loops.empty()) return unchecked;
    llvm::TargetLibraryInfoImpl library_facts{llvm::Triple(fn.getParent()->getTargetTriple())};
    llvm::TargetLibraryInfo library(library_facts, &fn);
    llvm::AssumptionCache assumptions(fn);
    llvm::ScalarEvolution se(fn, library, assumptions, dominators, loops);
    std::vector<llvm::Loop*> innermost;
    for (llvm::Loop* loop : loops.getLoopsInPreorder())
        if (loop->isInnermost()) innermost.push_back(loop);
    // Every test is made while scalar evolution still describes the function, before any copy.
    std::vector<Copied> to_copy;
    {
        llvm::SCEVExpander expander(se, fn.getParent()->getDataLayout(), "turns");
        for (llvm::Loop* loop : innermost) {
            const std::uint64_t turn = bounded_turn(*loop);
            if (turn == 0 || turn > UNCHECKED_RUN) continue;
            llvm::simplifyLoop(loop, &dominators, &loops, &se, &assumptions, nullptr, /*PreserveLCSSA=*/false);
            if (!loop->isLoopSimplifyForm()) continue;
            // Turns back, one fewer than the turns.
            const std::uint64_t most_back = UNCHECKED_RUN / turn - 1;
            const llvm::SCEV* most = se.getConstantMaxBackedgeTakenCount(loop);
            if (auto* known = llvm::dyn_cast<llvm::SCEVConstant>(most); known && known->getAPInt().ule(most_back)) {
                unchecked.insert(loop->getHeader());
                continue;
            }
            if (const std::optional<Halving> halving = halving_bound(*loop, dominators);
                halving && halving->most_back <= most_back) {
                if (!halving->arithmetic || llvm::isKnownNonNegative(halving->start, fn.getParent()->getDataLayout())) {
                    unchecked.insert(loop->getHeader());
                    continue;
                }
                llvm::formLCSSA(*loop, dominators, &loops, &se);
                llvm::IRBuilder<> b(loop->getLoopPreheader()->getTerminator());
                to_copy.push_back(
                    {loop, b.CreateICmpSGE(halving->start, llvm::ConstantInt::get(halving->start->getType(), 0))});
                continue;
            }
            // Exact, so also at most what the loop takes.
            const llvm::SCEV* back = se.getBackedgeTakenCount(loop);
            if (llvm::isa<llvm::SCEVCouldNotCompute>(back) || se.getUnsignedRangeMin(back).ugt(most_back)) continue;
            llvm::Instruction* entry = loop->getLoopPreheader()->getTerminator();
            if (!llvm::isSafeToExpandAt(back, entry, se)) continue;
            llvm::formLCSSA(*loop, dominators, &loops, &se);
            llvm::IRBuilder<> b(entry);
            llvm::Value* short_run = b.CreateICmpULE(expander.expandCodeFor(back, back->getType(), entry),
                                                     llvm::ConstantInt::get(back->getType(), most_back));
            to_copy.push_back({loop, short_run});
        }
    }
    for (const Copied& copied : to_copy) unchecked.insert(copy_for_short_runs(copied, fn, loops, dominators));
    return unchecked;
}

}  // namespace wasm_rt::backend::llvm_jit
