// The lowering of the scalar numeric operators (FunctionLowering, wasm_runtime_llvm_lowering.h;
// operators on v128 values go to SimdLowering): integer and floating-point arithmetic,
// comparisons and conversions, with the traps WebAssembly gives them. Apart as tables of cases
// that touch neither memory, fuel nor control.
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Intrinsics.h>

namespace wasm_rt::backend::llvm_jit::codegen {

// ---- numeric ----

llvm::Value* FunctionLowering::division(Op op, llvm::Value* a, llvm::Value* b) {
    llvm::Type* t = a->getType();
    llvm::Value* zero = llvm::ConstantInt::get(t, 0);
    // WebAssembly traps on a zero divisor for all four operators, while LLVM leaves such a
    // division undefined, so this check has to be emitted ahead of every division below.
    trap_if(b_.CreateICmpEQ(b, zero), TrapCode::integer_divide_by_zero);
    llvm::Value* minus_one = llvm::ConstantInt::getSigned(t, -1);
    switch (op) {
        case Op::I32DivS:
        case Op::I64DivS: {
            llvm::Value* min = llvm::ConstantInt::get(t, llvm::APInt::getSignedMinValue(t->getIntegerBitWidth()));
            // The one signed quotient that does not fit: for i32, -2147483648 / -1 would be
            // 2147483648, one more than the largest value. LLVM's sdiv is undefined there, so the
            // trap must come first.
            trap_if(b_.CreateAnd(b_.CreateICmpEQ(a, min), b_.CreateICmpEQ(b, minus_one)), TrapCode::integer_overflow);
            return b_.CreateSDiv(a, b);
        }
        case Op::I32RemS:
        case Op::I64RemS: {
            // x rem_s -1 is 0; dividing by 1 instead keeps INT_MIN rem_s -1 defined.
            llvm::Value* divisor = b_.CreateSelect(b_.CreateICmpEQ(b, minus_one), llvm::ConstantInt::get(t, 1), b);
            // With b = -1 this computes a srem 1, which is 0 for every a. Other divisors pass
            // unchanged, so -7 rem_s 2 is -1, with the sign of the dividend.
            return b_.CreateSRem(a, divisor);
        }
        case Op::I32DivU:
        case Op::I64DivU:
            return b_.CreateUDiv(a, b);
        default:
            // lower_binary() sends only the eight division and remainder operators here, which
            // leaves the two unsigned remainders for this case. An operator newly routed here
            // without a case of its own would silently become a remainder.
            return b_.CreateURem(a, b);
    }
}

llvm::Value* FunctionLowering::min_max(bool is_min, llvm::Value* a, llvm::Value* b) {
    // Written out: LLVM 14 cannot lower llvm.minimum/maximum on x86. A NaN operand gives a NaN
    // (a + b propagates it, quietened), and equal operands are ±0 or equal: OR-ing the bits makes
    // min(-0, +0) = -0, AND-ing makes max(-0, +0) = +0.
    llvm::Type* t = a->getType();
    // True as soon as either operand is a NaN.
    llvm::Value* unordered = b_.CreateFCmpUNO(a, b);
    llvm::Value* equal = b_.CreateFCmpOEQ(a, b);
    // Ordered comparisons are false for a NaN and for equal operands, so in both cases this picks
    // b. The two selects at the end replace that answer.
    llvm::Value* pick =
        is_min ? b_.CreateSelect(b_.CreateFCmpOLT(a, b), a, b) : b_.CreateSelect(b_.CreateFCmpOGT(a, b), a, b);
    // LLVM has no bitwise operators on floating-point values, so the operands are combined as
    // integers and cast back.
    llvm::Value* ab = float_bits(a);
    llvm::Value* bb = float_bits(b);
    // As f32 bits, -0 is 0x80000000 and +0 is 0: OR gives 0x80000000, AND gives 0. Equal operands
    // other than zeros have the same bits, which both operations return unchanged.
    llvm::Value* zeros = b_.CreateBitCast(is_min ? b_.CreateOr(ab, bb) : b_.CreateAnd(ab, bb), t);
    llvm::Value* r = b_.CreateSelect(equal, zeros, pick);
    // This select goes last so that a NaN wins over the other answers: for min(NaN, 1.0) the pick
    // above is 1.0, but the sum is a NaN.
    return b_.CreateSelect(unordered, b_.CreateFAdd(a, b), r);
}

// Returns nullptr, with nothing emitted, for an operator it does not know; lower_numeric() then
// offers the same operand to lower_convert().
llvm::Value* FunctionLowering::lower_unary(Op op, llvm::Value* a) {
    using llvm::Intrinsic::ID;
    // The intrinsic is overloaded on the type of a, so one case serves both widths of an operator.
    auto intrinsic = [&](ID id) { return b_.CreateUnaryIntrinsic(id, a); };
    switch (op) {
        case Op::I32Eqz:
        case Op::I64Eqz:
            // The result is an i32 whatever the width of the operand, as for every WebAssembly
            // test and comparison.
            return bool_to_i32(b_.CreateICmpEQ(a, llvm::ConstantInt::get(a->getType(), 0)));
        case Op::I32Clz:
        case Op::I64Clz:
            // The false flag keeps a zero operand defined: the count is then the full width, 32 or
            // 64, as WebAssembly requires. With true, LLVM could return anything for zero.
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::ctlz, a, b_.getFalse());
        case Op::I32Ctz:
        case Op::I64Ctz:
            // As for ctlz, false makes the count of a zero operand its width.
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::cttz, a, b_.getFalse());
        case Op::I32Popcnt:
        case Op::I64Popcnt:
            return intrinsic(llvm::Intrinsic::ctpop);
        case Op::I32Extend8S:
            // Only the low byte counts, and its top bit fills the rest: 0x1FF becomes 0xFF and
            // then -1, and 0x80 becomes -128.
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i8), d_.i32);
        case Op::I32Extend16S:
            return b_.CreateSExt(b_.CreateTrunc(a, b_.getInt16Ty()), d_.i32);
        case Op::I64Extend8S:
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i8), d_.i64);
        case Op::I64Extend16S:
            return b_.CreateSExt(b_.CreateTrunc(a, b_.getInt16Ty()), d_.i64);
        case Op::I64Extend32S:
            return b_.CreateSExt(b_.CreateTrunc(a, d_.i32), d_.i64);
        // LLVM's fabs, fneg and copysign touch only the sign bit, NaN payloads included, as
        // WebAssembly's do, and stay in the vector registers floating-point values live in.
        case Op::F32Abs:
        case Op::F64Abs:
            return intrinsic(llvm::Intrinsic::fabs);
        case Op::F32Neg:
        case Op::F64Neg:
            return b_.CreateFNeg(a);
        case Op::F32Ceil:
        case Op::F64Ceil:
            return intrinsic(llvm::Intrinsic::ceil);
        case Op::F32Floor:
        case Op::F64Floor:
            return intrinsic(llvm::Intrinsic::floor);
        case Op::F32Trunc:
        case Op::F64Trunc:
            return intrinsic(llvm::Intrinsic::trunc);
        case Op::F32Nearest:
        case Op::F64Nearest:
            // Ties go to the even neighbour, as WebAssembly demands: 2.5 gives 2 and 3.5 gives 4.
            // LLVM's round would take halves away from zero and give 3 for 2.5.
            return intrinsic(llvm::Intrinsic::roundeven);
        case Op::F32Sqrt:
        case Op::F64Sqrt:
            return intrinsic(llvm::Intrinsic::sqrt);
        default:
            return nullptr;
    }
}

// Here a is the left operand and b the right one. As in lower_unary(), nullptr means that the
// operator is not known here.
llvm::Value* FunctionLowering::lower_binary(Op op, llvm::Value* a, llvm::Value* b) {
    // CreateCmp() emits an integer or a floating-point comparison according to the predicate, so
    // this one helper serves both groups of cases.
    auto cmp = [&](llvm::CmpInst::Predicate p) { return bool_to_i32(b_.CreateCmp(p, a, b)); };
    auto shift_count = [&]() {
        const unsigned width = a->getType()->getIntegerBitWidth();
        // WebAssembly takes the count modulo the width, while an LLVM shift by the width or more
        // yields poison. The widths are powers of two, so the mask is the modulo: an i32 shift by
        // 33 becomes 33 & 31 = 1.
        return b_.CreateAnd(b, llvm::ConstantInt::get(a->getType(), width - 1));
    };
    using P = llvm::CmpInst::Predicate;
    switch (op) {
        case Op::I32Eq:
        case Op::I64Eq:
            return cmp(P::ICMP_EQ);
        case Op::I32Ne:
        case Op::I64Ne:
            return cmp(P::ICMP_NE);
        case Op::I32LtS:
        case Op::I64LtS:
            // LLVM integers carry no sign, so the predicate alone tells signed from unsigned: the
            // i32 bits 0xFFFFFFFF are less than 0 here (-1) but not under ICMP_ULT (4294967295).
            return cmp(P::ICMP_SLT);
        case Op::I32LtU:
        case Op::I64LtU:
            return cmp(P::ICMP_ULT);
        case Op::I32GtS:
        case Op::I64GtS:
            return cmp(P::ICMP_SGT);
        case Op::I32GtU:
        case Op::I64GtU:
            return cmp(P::ICMP_UGT);
        case Op::I32LeS:
        case Op::I64LeS:
            return cmp(P::ICMP_SLE);
        case Op::I32LeU:
        case Op::I64LeU:
            return cmp(P::ICMP_ULE);
        case Op::I32GeS:
        case Op::I64GeS:
            return cmp(P::ICMP_SGE);
        case Op::I32GeU:
        case Op::I64GeU:
            return cmp(P::ICMP_UGE);
        // An unordered operand makes every comparison false except ne.
        case Op::F32Eq:
        case Op::F64Eq:
            return cmp(P::FCMP_OEQ);
        case Op::F32Ne:
        case Op::F64Ne:
            // The unordered form makes ne true when either operand is a NaN, so that a NaN differs
            // even from itself. FCMP_ONE would answer false.
            return cmp(P::FCMP_UNE);
        case Op::F32Lt:
        case Op::F64Lt:
            return cmp(P::FCMP_OLT);
        case Op::F32Gt:
        case Op::F64Gt:
            return cmp(P::FCMP_OGT);
        case Op::F32Le:
        case Op::F64Le:
            return cmp(P::FCMP_OLE);
        case Op::F32Ge:
        case Op::F64Ge:
            return cmp(P::FCMP_OGE);
        case Op::I32Add:
        case Op::I64Add:
            // Add, sub and mul are emitted without the nsw and nuw flags, so they wrap as
            // WebAssembly's do: 2147483647 + 1 is -2147483648. Either flag would turn an overflow
            // into poison.
            return b_.CreateAdd(a, b);
        case Op::I32Sub:
        case Op::I64Sub:
            return b_.CreateSub(a, b);
        case Op::I32Mul:
        case Op::I64Mul:
            return b_.CreateMul(a, b);
        case Op::I32DivS:
        case Op::I64DivS:
        case Op::I32DivU:
        case Op::I64DivU:
        case Op::I32RemS:
        case Op::I64RemS:
        case Op::I32RemU:
        case Op::I64RemU:
            return division(op, a, b);
        case Op::I32And:
        case Op::I64And:
            return b_.CreateAnd(a, b);
        case Op::I32Or:
        case Op::I64Or:
            return b_.CreateOr(a, b);
        case Op::I32Xor:
        case Op::I64Xor:
            return b_.CreateXor(a, b);
        case Op::I32Shl:
        case Op::I64Shl:
            return b_.CreateShl(a, shift_count());
        case Op::I32ShrS:
        case Op::I64ShrS:
            return b_.CreateAShr(a, shift_count());
        case Op::I32ShrU:
        case Op::I64ShrU:
            return b_.CreateLShr(a, shift_count());
        case Op::I32Rotl:
        case Op::I64Rotl:
            // A funnel shift of a value with itself is a rotation, and the intrinsic takes the
            // count modulo the width, so b needs no mask: 0x80000001 rotated left by 1 is 3.
            return b_.CreateIntrinsic(llvm::Intrinsic::fshl, {a->getType()}, {a, a, b});
        case Op::I32Rotr:
        case Op::I64Rotr:
            // The same to the right: 1 rotated by 1 is 0x80000000.
            return b_.CreateIntrinsic(llvm::Intrinsic::fshr, {a->getType()}, {a, a, b});
        case Op::F32Add:
        case Op::F64Add:
            return b_.CreateFAdd(opaque_identity(a), opaque_identity(b));
        case Op::F32Sub:
        case Op::F64Sub:
            return b_.CreateFSub(opaque_identity(a), opaque_identity(b));
        case Op::F32Mul:
        case Op::F64Mul:
            return b_.CreateFMul(opaque_identity(a), opaque_identity(b));
        case Op::F32Div:
        case Op::F64Div:
            return b_.CreateFDiv(opaque_identity(a), opaque_identity(b));
        case Op::F32Min:
        case Op::F64Min:
            return min_max(true, a, b);
        case Op::F32Max:
        case Op::F64Max:
            return min_max(false, a, b);
        case Op::F32Copysign:
        case Op::F64Copysign:
            // Magnitude from a, sign from b: copysign(1.0, -0.0) is -1.0.
            return b_.CreateBinaryIntrinsic(llvm::Intrinsic::copysign, a, b);
        default:
            return nullptr;
    }
}

// Returns nullptr before emitting anything unless op is one of the eight trapping truncations, so
// lower_convert() can try it on every operator.
llvm::Value* FunctionLowering::trapping_truncation(Op op, llvm::Value* a) {
    // The open interval (low, high) of values whose truncation fits, exact in the source type:
    // every bound is a power of two or one less than a negative power of two.
    struct Bounds {
        double low;
        double high;
        // Set where low is itself a value that converts, so the lower test accepts it; otherwise
        // low is the first value refused.
        bool low_inclusive;
        bool is_signed;
        llvm::Type* result;
    };
    Bounds bounds{};
    switch (op) {
        case Op::I32TruncF32S:
            // An f32 cannot hold -2147483649; its next value below -2147483648 is -2147483904. The
            // lower bound is therefore the smallest i32 itself, and inclusive.
            bounds = {-2147483648.0, 2147483648.0, true, true, d_.i32};
            break;
        case Op::I32TruncF64S:
            // An f64 has values between -2147483649 and -2147483648, and -2147483648.5 truncates
            // to the smallest i32, which fits. The bound is therefore one lower, and exclusive.
            bounds = {-2147483649.0, 2147483648.0, false, true, d_.i32};
            break;
        case Op::I32TruncF32U:
        case Op::I32TruncF64U:
            // Values above -1 truncate to 0 and fit, so -0.9 converts while -1.0 traps.
            bounds = {-1.0, 4294967296.0, false, false, d_.i32};
            break;
        case Op::I64TruncF32S:
        case Op::I64TruncF64S:
            // Neither source type can hold -2^63 - 1, so the smallest i64 is an inclusive bound
            // for both.
            bounds = {-9223372036854775808.0, 9223372036854775808.0, true, true, d_.i64};
            break;
        case Op::I64TruncF32U:
        case Op::I64TruncF64U:
            bounds = {-1.0, 18446744073709551616.0, false, false, d_.i64};
            break;
        default:
            return nullptr;
    }
    // A NaN has a trap code of its own. Every ordered comparison below is false for it, so without
    // this earlier check it would be reported as an integer overflow.
    trap_if(b_.CreateFCmpUNO(a, a), TrapCode::bad_conversion_to_integer);
    llvm::Value* low = llvm::ConstantFP::get(a->getType(), bounds.low);
    llvm::Value* high = llvm::ConstantFP::get(a->getType(), bounds.high);
    llvm::Value* above = bounds.low_inclusive ? b_.CreateFCmpOGE(a, low) : b_.CreateFCmpOGT(a, low);
    // The upper bound is always excluded: it is one more than the largest result. An infinity
    // fails one of the two tests and so traps as an overflow.
    llvm::Value* fits = b_.CreateAnd(above, b_.CreateFCmpOLT(a, high));
    trap_if(b_.CreateNot(fits), TrapCode::integer_overflow);
    // LLVM's conversions give poison when the truncated value does not fit, so they are emitted
    // only after both traps.
    return bounds.is_signed ? b_.CreateFPToSI(a, bounds.result) : b_.CreateFPToUI(a, bounds.result);
}

llvm::Value* FunctionLowering::lower_convert(Op op, llvm::Value* a) {
    // The trapping truncations are tried first; nullptr means that op is another operator and
    // nothing has been emitted yet.
    if (llvm::Value* v = trapping_truncation(op, a)) return v;
    auto saturating = [&](llvm::Intrinsic::ID id, llvm::Type* result) {
        // These never trap: a NaN gives 0 and a value out of range the nearest limit, so 3e9 to a
        // signed i32 is 2147483647. The overload names the result type first, then the source
        // type.
        return b_.CreateIntrinsic(id, {result, a->getType()}, {a});
    };
    switch (op) {
        case Op::I32WrapI64:
            return b_.CreateTrunc(a, d_.i32);
        case Op::I64ExtendI32S:
            return b_.CreateSExt(a, d_.i64);
        case Op::I64ExtendI32U:
            // The unsigned form fills with zeros: 0xFFFFFFFF becomes 4294967295, where the signed
            // form above gives -1.
            return b_.CreateZExt(a, d_.i64);
        case Op::F32ConvertI32S:
        case Op::F32ConvertI64S:
            return b_.CreateSIToFP(a, d_.f32);
        case Op::F32ConvertI32U:
        case Op::F32ConvertI64U:
            return b_.CreateUIToFP(a, d_.f32);
        case Op::F64ConvertI32S:
        case Op::F64ConvertI64S:
            return b_.CreateSIToFP(a, d_.f64);
        case Op::F64ConvertI32U:
        case Op::F64ConvertI64U:
            return b_.CreateUIToFP(a, d_.f64);
        case Op::F32DemoteF64:
            // demote(promote x) would fold to x, keeping a signalling NaN signalling.
            if (llvm::isa<llvm::FPExtInst>(a)) a = b_.CreateArithmeticFence(a, a->getType());
            return b_.CreateFPTrunc(a, d_.f32);
        case Op::F64PromoteF32:
            return b_.CreateFPExt(a, d_.f64);
        case Op::I32ReinterpretF32:
            // Reinterpretation keeps the bits and converts nothing: 1.0 becomes 0x3F800000.
            return b_.CreateBitCast(a, d_.i32);
        case Op::I64ReinterpretF64:
            return b_.CreateBitCast(a, d_.i64);
        case Op::F32ReinterpretI32:
            return b_.CreateBitCast(a, d_.f32);
        case Op::F64ReinterpretI64:
            return b_.CreateBitCast(a, d_.f64);
        case Op::I32TruncSatF32S:
        case Op::I32TruncSatF64S:
            return saturating(llvm::Intrinsic::fptosi_sat, d_.i32);
        case Op::I32TruncSatF32U:
        case Op::I32TruncSatF64U:
            return saturating(llvm::Intrinsic::fptoui_sat, d_.i32);
        case Op::I64TruncSatF32S:
        case Op::I64TruncSatF64S:
            return saturating(llvm::Intrinsic::fptosi_sat, d_.i64);
        case Op::I64TruncSatF32U:
        case Op::I64TruncSatF64U:
            return saturating(llvm::Intrinsic::fptoui_sat, d_.i64);
        default:
            return nullptr;
    }
}

void FunctionLowering::lower_numeric(Op op, bool binary) {
    // wabt's opcode table lists a second operand for some unary scalar operators, so their arity
    // comes from the expression kind; a vector operator's entry is exact.
    if (op.GetResultType() == w::Type::V128 || op.GetParamType1() == w::Type::V128) return lower_simd(op);
    llvm::Value* r = nullptr;
    // The two eqz operators take one operand even if the caller says binary; popping two would
    // consume a value that belongs to a later operator.
    if (binary && op != Op::I32Eqz && op != Op::I64Eqz) {
        // The right operand was pushed last and so comes off first. Swapping the two pops would
        // turn a - b into b - a.
        llvm::Value* b = pop();
        llvm::Value* a = pop();
        r = lower_binary(op, a, b);
    } else {
        llvm::Value* a = pop();
        r = lower_unary(op, a);
        // The operand is already popped, so the second attempt reuses a rather than popping again.
        if (!r) r = lower_convert(op, a);
    }
    // Neither table knew the operator. Throwing before push() means that a null value never
    // reaches the operand stack.
    if (!r) throw Unsupported{std::string("the compiling engine does not compile ") + op.GetName()};
    push(r);
}

}  // namespace wasm_rt::backend::llvm_jit::codegen
