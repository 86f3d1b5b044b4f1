#pragma once
// The compiler's loop copying for 64-bit addresses, run on optimised code after LLVM's own
// pipeline and before code generation. C++17 with LLVM's headers, like its caller; nothing else
// includes it.
//
// Every guest access addresses base + zext(i32 index): an index that steps through a loop is an
// i32 induction variable that may wrap, so LLVM cannot turn zext(i + c) into zext(i) + c. Each
// address then keeps an i32 counter of its own, and the loop spends its registers on them. For an
// innermost loop whose indices step by a fixed amount, the loop is copied: a test ahead of it
// proves that no index wraps within the most iterations the loop can run, and then the copy runs
// in which each such zext is a 64-bit induction variable, which the code generator's strength
// reduction folds into a few pointers; else the loop as it was. Both compute the same addresses,
// so traps, fuel and interruption are those of the original code.
#include <llvm/IR/PassManager.h>

namespace wasm_rt::backend::llvm_jit {

class WidenLoopAddresses : public llvm::PassInfoMixin<WidenLoopAddresses> {
public:
    llvm::PreservedAnalyses run(llvm::Function& function, llvm::FunctionAnalysisManager& analyses);
};

}  // namespace wasm_rt::backend::llvm_jit
