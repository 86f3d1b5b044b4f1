#pragma once
// Which loops of optimised code may go without an interruption check of their own, beside
// wasm_runtime_llvm_compile.cpp, which places the checks. C++17 with LLVM's headers, like its
// caller; nothing else includes it.
//
// Unmetered optimised code checks the store's interruption request where its control flow turns
// back: a load, a compare and a branch on every turn of every loop, a tenth of the instructions of
// a kit's short inner loops. An innermost loop whose turns call nothing needs no check of its own
// when each run of it is short: the code around it checks before the loop is entered again (every
// cycle that leaves the loop and comes back passes another check), so a request still stops the
// call within a bounded stretch of code. Where the loop's turns are known only on its entry, it
// gets a second copy, which keeps its check and is taken when the run is long. A loop whose turns
// no count gives is short as well when it leaves once a value it shifts right each turn is zero
// (a walk down the bits of a number): it turns at most as often as the value has bits, unless an
// arithmetic shift keeps a negative start's sign, so there the copy is taken for a start that is
// not negative.
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>

#include <cstdint>
#include <set>

namespace wasm_rt::backend::llvm_jit {

/// The most LLVM instructions a loop without a check of its own may run on one entry: as many
/// operators as a metered loop's slice of fuel, so that a request is seen as soon in either code.
inline constexpr std::uint64_t UNCHECKED_RUN = std::uint64_t{1} << 20;

/// Copies `fn`'s innermost loops as above, and returns the headers of the loops that go unchecked.
/// Leaves every other loop as it is, and `fn`'s results the same.
std::set<const llvm::BasicBlock*> short_loops_left_unchecked(llvm::Function& fn);

}  // namespace wasm_rt::backend::llvm_jit
