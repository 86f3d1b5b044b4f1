#pragma once
// The compiler's lowering of the fixed-width SIMD operators (v128) to LLVM vector IR, beside the
// scalar lowering (FunctionLowering, wasm_runtime_llvm_lowering.h), which hands it every operator
// on v128 values and keeps what only it knows: the value stack, memory addresses and their bounds,
// traps, fuel.
// C++17 with wabt's and LLVM's headers, like its caller; nothing else includes it.
//
// Every v128 value is a <2 x i64> wherever it is kept (locals, globals, parameters, results,
// branch values); each operator reads it in its own lane shape and gives the <2 x i64> back, and
// LLVM drops the reinterpretations in between.
#include "wabt/common.h"
#include "wabt/opcode.h"

#include <llvm/IR/IRBuilder.h>

#include <vector>

namespace wasm_rt::backend::llvm_jit {

class SimdLowering {
public:
    /// `pshufb`: the target has SSSE3's byte shuffle, which i8x16.swizzle then uses.
    SimdLowering(llvm::IRBuilder<>& builder, bool pshufb);

    /// The form every v128 value takes.
    llvm::FixedVectorType* vector_type() const { return v128_; }
    static llvm::FixedVectorType* v128_type(llvm::LLVMContext& context);

    llvm::Value* constant(const ::v128& bits) const;

    /// The result of a SIMD operator that computes on its operands alone (in stack order: the
    /// first pushed first), or null when `op` is none of them. Memory, lane and shuffle
    /// operators have their own entries below.
    llvm::Value* compute(wabt::Opcode op, const std::vector<llvm::Value*>& operands);
    /// extract_lane (a scalar of the operator's result type) and replace_lane.
    llvm::Value* lane(wabt::Opcode op, const std::vector<llvm::Value*>& operands, unsigned lane);
    /// i8x16.shuffle of `a` and `b` by the 16 lane indices in `lanes` (each below 32).
    llvm::Value* shuffle(llvm::Value* a, llvm::Value* b, const ::v128& lanes);

    /// What a SIMD load or store moves to or from memory: its LLVM type, the bytes it covers.
    struct MemoryAccess {
        llvm::Type* type = nullptr;
        unsigned bytes = 0;
    };
    /// The access of a SIMD load, load-splat, load-zero, lane load or store, lane store; none for
    /// another operator.
    MemoryAccess memory_access(wabt::Opcode op) const;
    /// The v128 a load makes of what it read (`read`, of memory_access(op).type); a lane load
    /// puts it into lane `lane` of `vector`.
    llvm::Value* loaded(wabt::Opcode op, llvm::Value* read, llvm::Value* vector, unsigned lane);
    /// What a store writes: the whole vector, or lane `lane` of it.
    llvm::Value* stored(wabt::Opcode op, llvm::Value* vector, unsigned lane);

private:
    enum class Shape { i8x16, i16x8, i32x4, i64x2, f32x4, f64x2 };
    llvm::FixedVectorType* shape_type(Shape shape) const;
    llvm::FixedVectorType* integer_type(Shape shape) const;  // the integer lanes of the same width
    llvm::Value* as(Shape shape, llvm::Value* v);
    llvm::Value* out(llvm::Value* v);
    llvm::Value* splat_of(Shape shape, llvm::Value* scalar);
    llvm::Value* compare(Shape shape, llvm::CmpInst::Predicate predicate, llvm::Value* a, llvm::Value* b);
    llvm::Value* shift(Shape shape, llvm::Instruction::BinaryOps op, llvm::Value* a, llvm::Value* count);
    llvm::Value* intrinsic(llvm::Intrinsic::ID id, Shape shape, const std::vector<llvm::Value*>& operands);
    llvm::Value* half(llvm::Value* lanes, bool high);
    llvm::Value* extend(llvm::Value* lanes, bool is_signed, llvm::Type* wide);
    llvm::Value* widen_half(Shape from, llvm::Value* v, bool high, bool is_signed);
    llvm::Value* narrow(Shape from, llvm::Value* a, llvm::Value* b, bool is_signed);
    llvm::Value* pairwise_add(Shape from, llvm::Value* v, bool is_signed);
    llvm::Value* lanes_true(Shape shape, llvm::Value* v, bool all);
    llvm::Value* bitmask(Shape shape, llvm::Value* v);
    llvm::Value* float_sign(Shape shape, llvm::Value* v, bool negate);
    llvm::Value* float_min_max(Shape shape, llvm::Value* a, llvm::Value* b, bool is_min);
    llvm::Value* swizzle(llvm::Value* a, llvm::Value* indexes);
    llvm::Value* with_zero_lanes(llvm::Value* low_half);
    /// An FP constant operand behind a fence, so that LLVM folds no x * 1 or x + -0 away: in
    /// WebAssembly such an operation still quietens a signalling NaN.
    llvm::Value* opaque(llvm::Value* v);

    llvm::IRBuilder<>& b_;
    bool pshufb_;
    llvm::FixedVectorType* v128_;
};

}  // namespace wasm_rt::backend::llvm_jit
