// The compiler's loop copying for 64-bit addresses (wasm_runtime_llvm_widen.h).
//
// The test: an index is {start, +, step} over the loop, start and step of 32 bits; the loop runs
// at most max + 1 iterations, max being the fewest back edges any exit it can compute allows
// (exits it cannot count, the fuel's and the interruption's, only leave sooner). Computed in 128
// bits, start + max * step (step signed) below 2^32 means no iteration's index wraps, as the
// indices run straight from start to there; then zext(index) is {zext start, +, sext step} on
// every iteration the loop runs, and the copy computes exactly the original addresses.
#include "plugin_hosts/wasm_runtime_llvm_widen.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/LoopUtils.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <algorithm>
#include <vector>

namespace wasm_rt::backend::llvm_jit {
namespace {

/// Loops past this many instructions are not copied: the code would grow for little gain.
constexpr unsigned max_copied_instructions = 1000;
/// Loops that may take fewer back edges than this keep to the original code: the
/// tests would cost more than the widened loop saves.
constexpr unsigned min_back_edges = 15;

struct Widening {
    llvm::ZExtInst* zext;
    const llvm::SCEVAddRecExpr* index;
};

/// The loop's zero extensions of a 32-bit index that steps by a fixed amount and that LLVM could
/// not prove free of wrapping; none when the loop is too large to copy.
std::vector<Widening> widenings(llvm::Loop& loop, llvm::ScalarEvolution& se) {
    std::vector<Widening> found;
    unsigned instructions = 0;
    for (llvm::BasicBlock* block : loop.blocks()) {
        for (llvm::Instruction& instruction : *block) {
            if (++instructions > max_copied_instructions) return {};
            auto* zext = llvm::dyn_cast<llvm::ZExtInst>(&instruction);
            if (!zext || !zext->getSrcTy()->isIntegerTy(32) || !zext->getDestTy()->isIntegerTy(64)) continue;
            const auto* index = llvm::dyn_cast<llvm::SCEVAddRecExpr>(se.getSCEV(zext->getOperand(0)));
            if (!index || index->getLoop() != &loop || !index->isAffine()) continue;
            if (llvm::isa<llvm::SCEVAddRecExpr>(se.getSCEV(zext))) continue;  // known not to wrap
            found.push_back({zext, index});
        }
    }
    return found;
}

/// Whether the loop's shape allows a copy: one preheader, dedicated exits, values leaving it
/// through its exit blocks' PHIs.
bool prepare(llvm::Loop& loop, llvm::DominatorTree& dt, llvm::LoopInfo& li, llvm::ScalarEvolution& se) {
    llvm::simplifyLoop(&loop, &dt, &li, &se, nullptr, nullptr, /*PreserveLCSSA=*/false);
    llvm::formLCSSA(loop, dt, &li, &se);
    return loop.isLoopSimplifyForm() && loop.isLCSSAForm(dt);
}

/// Copies `loop` and widens its indices, or leaves it; true when it changed the function.
bool widen(llvm::Function& function, llvm::Loop& loop, llvm::DominatorTree& dt, llvm::LoopInfo& li,
           llvm::ScalarEvolution& se) {
    std::vector<Widening> found = widenings(loop, se);
    if (found.empty() || !prepare(loop, dt, li, se)) return false;
    const llvm::SCEV* max_back_edges = se.getSymbolicMaxBackedgeTakenCount(&loop);
    if (llvm::isa<llvm::SCEVCouldNotCompute>(max_back_edges) ||
        se.getUnsignedRangeMax(max_back_edges).ult(min_back_edges)) {
        return false;
    }

    llvm::BasicBlock* check = loop.getLoopPreheader();
    llvm::Instruction* check_end = check->getTerminator();
    if (!llvm::isSafeToExpandAt(max_back_edges, check_end, se)) return false;
    for (const Widening& w : found) {
        if (!llvm::isSafeToExpandAt(w.index->getStart(), check_end, se) ||
            !llvm::isSafeToExpandAt(w.index->getStepRecurrence(se), check_end, se)) {
            return false;
        }
    }

    const llvm::DataLayout& layout = function.getParent()->getDataLayout();
    llvm::LLVMContext& context = function.getContext();
    llvm::Type* i64 = llvm::Type::getInt64Ty(context);
    llvm::Type* i128 = llvm::Type::getIntNTy(context, 128);

    // The tests, in the block that was the preheader and one more. Past 32 bits of iterations
    // they are computed in 128 bits; else 64 bits hold every product of a count and a step
    // (below 2^63 in size), and a sum out of range cannot wrap back below 2^32.
    llvm::BasicBlock* test = llvm::SplitBlock(check, check_end, &dt, &li, nullptr, "wrap.test");
    llvm::BasicBlock* preheader = llvm::SplitBlock(test, test->getTerminator(), &dt, &li, nullptr, "widened");
    const bool narrow_count = se.getTypeSizeInBits(max_back_edges->getType()) <= 32;
    llvm::Type* wide = narrow_count ? i64 : i128;
    llvm::Value* few = nullptr;
    llvm::Value* fits = nullptr;
    {
        llvm::SCEVExpander expander(se, layout, "wrap.test");
        llvm::IRBuilder<> b(check->getTerminator());
        few = b.CreateICmpULT(expander.expandCodeFor(max_back_edges, nullptr, check->getTerminator()),
                              llvm::ConstantInt::get(max_back_edges->getType(), min_back_edges));
        b.SetInsertPoint(test->getTerminator());
        const llvm::SCEV* back_edges = se.getZeroExtendExpr(max_back_edges, wide);
        std::vector<const llvm::SCEV*> tested;
        for (const Widening& w : found) {
            if (std::find(tested.begin(), tested.end(), w.index) != tested.end()) continue;
            tested.push_back(w.index);
            const llvm::SCEV* last =
                se.getAddExpr(se.getZeroExtendExpr(w.index->getStart(), wide),
                              se.getMulExpr(back_edges, se.getSignExtendExpr(w.index->getStepRecurrence(se), wide)));
            llvm::Value* in_range =
                b.CreateICmpULT(expander.expandCodeFor(last, wide, test->getTerminator()),
                                llvm::ConstantInt::get(wide, llvm::APInt(wide->getIntegerBitWidth(), 1).shl(32)));
            fits = fits ? b.CreateAnd(fits, in_range) : in_range;
        }
    }

    // The copy keeps the original code; the exits' PHIs take its values from its blocks.
    llvm::ValueToValueMapTy map;
    llvm::SmallVector<llvm::BasicBlock*, 16> copied;
    llvm::cloneLoopWithPreheader(preheader, check, &loop, map, ".wrapping", &li, &dt, copied);
    llvm::remapInstructionsInBlocks(copied, map);
    llvm::SmallVector<llvm::BasicBlock*, 8> exits;
    loop.getUniqueExitBlocks(exits);
    for (llvm::BasicBlock* exit : exits) {
        for (llvm::PHINode& phi : exit->phis()) {
            const unsigned incoming = phi.getNumIncomingValues();
            for (unsigned i = 0; i < incoming; ++i) {
                llvm::BasicBlock* from = phi.getIncomingBlock(i);
                if (!loop.contains(from)) continue;
                llvm::Value* value = phi.getIncomingValue(i);
                llvm::Value* mapped = map.lookup(value);
                phi.addIncoming(mapped ? mapped : value, llvm::cast<llvm::BasicBlock>(map[from]));
            }
        }
    }
    auto* wrapping = llvm::cast<llvm::BasicBlock>(map[preheader]);
    llvm::ReplaceInstWithInst(check->getTerminator(), llvm::BranchInst::Create(wrapping, test, few));
    llvm::ReplaceInstWithInst(test->getTerminator(), llvm::BranchInst::Create(preheader, wrapping, fits));
    dt.recalculate(function);

    // The widened loop: one 64-bit induction variable per index, extended in its preheader (where
    // the values live only when the widened loop runs), stepped at its one latch.
    {
        llvm::SCEVExpander expander(se, layout, "widened");
        llvm::IRBuilder<> b(preheader->getTerminator());
        llvm::BasicBlock* latch = loop.getLoopLatch();
        std::vector<std::pair<const llvm::SCEV*, llvm::PHINode*>> made;
        for (const Widening& w : found) {
            auto same = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == w.index; });
            llvm::PHINode* index = same != made.end() ? same->second : nullptr;
            if (!index) {
                llvm::Type* i32 = w.zext->getSrcTy();
                llvm::Value* start = b.CreateZExt(
                    expander.expandCodeFor(w.index->getStart(), i32, preheader->getTerminator()), i64);
                llvm::Value* step = b.CreateSExt(
                    expander.expandCodeFor(w.index->getStepRecurrence(se), i32, preheader->getTerminator()), i64);
                index = llvm::PHINode::Create(i64, 2, "widened", &loop.getHeader()->front());
                index->addIncoming(start, preheader);
                index->addIncoming(llvm::BinaryOperator::CreateAdd(index, step, "widened.next", latch->getTerminator()),
                                   latch);
                made.emplace_back(w.index, index);
            }
            w.zext->replaceAllUsesWith(index);
            llvm::RecursivelyDeleteTriviallyDeadInstructions(w.zext);
        }
    }
    se.forgetLoop(&loop);
    return true;
}

}  // namespace

llvm::PreservedAnalyses WidenLoopAddresses::run(llvm::Function& function, llvm::FunctionAnalysisManager& analyses) {
    auto& li = analyses.getResult<llvm::LoopAnalysis>(function);
    auto& dt = analyses.getResult<llvm::DominatorTreeAnalysis>(function);
    auto& se = analyses.getResult<llvm::ScalarEvolutionAnalysis>(function);
    std::vector<llvm::Loop*> innermost;
    for (llvm::Loop* loop : li.getLoopsInPreorder()) {
        if (loop->isInnermost()) innermost.push_back(loop);
    }
    bool changed = false;
    for (llvm::Loop* loop : innermost) changed |= widen(function, *loop, dt, li, se);
    return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

}  // namespace wasm_rt::backend::llvm_jit
