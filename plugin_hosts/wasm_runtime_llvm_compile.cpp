// The compiler of the compiling back end (contract: wasm_runtime_llvm.h): wabt decodes and
// validates, this file and the files of its stages beside it (below) lower wabt's IR to LLVM IR,
// optimise it and generate an object file.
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
// The compiler is a library (wasm_runtime_llvm_compiler.h): it turns one unit (a defined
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
//
// The stages lie in files of their own beside this one, which optimises, generates code and is
// the library's entry: the declarations they share in wasm_runtime_llvm_lowering.h, the runtime's
// structures, thunks and adapters in wasm_runtime_llvm_structures.cpp, the lowering of a function
// in wasm_runtime_llvm_lowering.cpp, of its memory accesses in wasm_runtime_llvm_memory.cpp and of
// its numeric operators in wasm_runtime_llvm_numeric.cpp, and the cursors over a loop's arrays in
// wasm_runtime_llvm_array_cursors.cpp.
//
// A unit whose code will not be used (the compile queue stops as the process ends) is abandoned:
// the optimisation passes left are skipped and no code is generated, so that the exit does not
// wait for them.
#include "plugin_hosts/wasm_runtime_llvm_compiler.h"
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"
#include "plugin_hosts/wasm_runtime_llvm_reader.h"
#include "plugin_hosts/wasm_runtime_llvm_short_loops.h"

#include <llvm/ADT/APInt.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/CFG.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Scalar/EarlyCSE.h>
#include <llvm/Transforms/Scalar/LICM.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>
#include <llvm/Transforms/Scalar/LoopStrengthReduce.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>
#include "wabt/ir.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <utility>

namespace wasm_rt::backend::llvm_jit::codegen {

// ---- optimisation and the machine ----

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

namespace {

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

}  // namespace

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

namespace {

std::once_flag g_target_once;
bool g_target_ok = false;
// Set once by init_target: how code is made for this machine.
llvm::orc::JITTargetMachineBuilder* g_machine = nullptr;

void init_target() {
    std::call_once(g_target_once, [] {
        // The assembler parser reads the stack probe each unit carries (add_stack_probe).
        if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter() ||
            llvm::InitializeNativeTargetAsmParser())
            return;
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
        // An allocation of LLVM's own that fails (a vector of its growing) would end the process
        // unless a handler takes it: this one makes it the std::bad_alloc an allocation by `new`
        // throws, which ends the unit's compile as a failure (compile() below) that the module's
        // code keeps, so that the default engine's stores stay on the interpreter.
        llvm::install_bad_alloc_error_handler([](void*, const char*, bool) { throw std::bad_alloc(); });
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

/// Set while this thread compiles a unit: the unit's code will not be used once it holds.
thread_local const std::atomic<bool>* t_abandoned = nullptr;

/// Ends the unit's compile when its code will not be used.
void give_up_if_abandoned() {
    if (t_abandoned && t_abandoned->load()) throw Failure{Fault::compile, TrapCode::other, "the compile was abandoned"};
}

/// Runs the module passes `make` builds over `module`, with the target's analyses; once the unit
/// is abandoned, every pass that may be left out is.
template <class Make>
void run_passes(llvm::Module& module, llvm::TargetMachine& machine, Make&& make) {
    llvm::LoopAnalysisManager lam;
    llvm::FunctionAnalysisManager fam;
    llvm::CGSCCAnalysisManager cgam;
    llvm::ModuleAnalysisManager mam;
    llvm::PassInstrumentationCallbacks instrumentation;
    instrumentation.registerShouldRunOptionalPassCallback(
        [](llvm::StringRef, llvm::Any) { return !(t_abandoned && t_abandoned->load()); });
    llvm::PassBuilder builder(&machine, llvm::PipelineTuningOptions(), llvm::None, &instrumentation);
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
    // A counter whose every use went to its twin or to the cursors is left stepping itself alone,
    // an addition a turn that nothing reads.
    std::vector<llvm::WeakTrackingVH> phis;
    for (llvm::BasicBlock& block : fn)
        for (llvm::PHINode& phi : block.phis()) phis.emplace_back(&phi);
    for (llvm::Value* phi : phis)
        if (phi) llvm::RecursivelyDeleteDeadPHINode(llvm::cast<llvm::PHINode>(phi));
}

/// Runs `folds`' reach_arrays_from_cursors over a function.
struct ReachArraysFromCursors : llvm::PassInfoMixin<ReachArraysFromCursors> {
    const ModuleLowering* folds;
    llvm::PreservedAnalyses run(llvm::Function& fn, llvm::FunctionAnalysisManager& analyses) {
        folds->reach_arrays_from_cursors(fn, analyses.getResult<llvm::LoopAnalysis>(fn),
                                         analyses.getResult<llvm::ScalarEvolutionAnalysis>(fn),
                                         analyses.getResult<llvm::DominatorTreeAnalysis>(fn));
        return llvm::PreservedAnalyses::none();
    }
};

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
/// first, for the addresses loop strength reduction leaves to a multiplication), reaches the
/// arrays a loop steps through together from cursors where `folds` is given
/// (ReachArraysFromCursors: after loop strength reduction, which would give each array a counter
/// of its own again), then widens their addresses where they are made (widen_where_made). Loop strength reduction runs here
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
        if (folds) function_passes.addPass(ReachArraysFromCursors{{}, folds});
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(function_passes)));
        return passes;
    });
    for (llvm::Function& defined : module)
        if (!defined.isDeclaration()) widen_where_made(defined);
}

}  // namespace

bool target_is_x86() { return g_machine->getTargetTriple().isX86(); }

namespace {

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
    give_up_if_abandoned();
    if (!quick) {
        optimise(llvm_module, machine);
        give_up_if_abandoned();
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
        for (llvm::Function& defined : llvm_module)
            if (!defined.isDeclaration()) drop_needless_keeps(defined);
        widen_loop_addresses(llvm_module, machine, lowering.guard_regions && target_is_x86() ? &lowering : nullptr);
    }
    give_up_if_abandoned();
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
             bool quick, const std::atomic<bool>& abandoned, std::string& object, Failure& failure) {
    struct Abandoned {
        explicit Abandoned(const std::atomic<bool>& flag) { t_abandoned = &flag; }
        ~Abandoned() { t_abandoned = nullptr; }
    } watching(abandoned);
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
}  // namespace wasm_rt::backend::llvm_jit::codegen

extern "C" __attribute__((visibility("default"))) const wasm_rt::backend::llvm_jit::CompilerEntry*
tarkel_wasm_compiler_entry() {
    return &wasm_rt::backend::llvm_jit::codegen::g_entry;
}
