// SIMD operators to LLVM vector IR (see wasm_runtime_llvm_simd.h). Each operator follows the
// WebAssembly SIMD proposal lane by lane: integer lanes wrap unless the operator saturates,
// shift counts are taken modulo the lane width, comparisons give all-ones or zero lanes, float
// lanes follow IEEE 754 with WebAssembly's NaN rules (min and max propagate NaN and order -0
// below +0; pmin and pmax are the plain comparisons), and the saturating truncations clamp and
// turn NaN into 0.
#include "plugin_hosts/wasm_runtime_llvm_simd.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace wasm_rt::backend::llvm_jit {

namespace w = wabt;
using Op = w::Opcode;
using P = llvm::CmpInst::Predicate;

// The builder is held by reference, as an LLVM builder cannot be copied, so it must outlive this
// object; instructions land wherever the caller has left its insertion point. `pshufb` may be true
// only when the target has SSSE3, because swizzle then emits an x86 intrinsic.
SimdLowering::SimdLowering(llvm::IRBuilder<>& builder, bool pshufb)
    : b_(builder), pshufb_(pshufb), v128_(v128_type(builder.getContext())) {}

// The one form in which whole vectors pass between the operators: two 64-bit lanes. With a single
// agreed type, values of different shapes can meet in stores, phis and bitwise operators without
// further casts.
llvm::FixedVectorType* SimdLowering::v128_type(llvm::LLVMContext& context) {
    return llvm::FixedVectorType::get(llvm::Type::getInt64Ty(context), 2);
}

// Splits the sixteen bytes into two words in the host's byte order, the first eight bytes becoming
// lane 0. On a little-endian host, a byte 1 followed by fifteen zeros gives the lanes {1, 0}.
llvm::Value* SimdLowering::constant(const ::v128& bits) const {
    std::uint64_t halves[2];
    // A copy rather than a pointer cast, so neither the alignment nor the declared type of the
    // byte array matters.
    std::memcpy(halves, bits.v, sizeof halves);
    // The result is an LLVM constant, so operators applied to it may be folded by the builder as
    // they are created; float arithmetic goes through `opaque` for that reason.
    return llvm::ConstantDataVector::get(b_.getContext(), llvm::ArrayRef<std::uint64_t>(halves, 2));
}

// ---- shapes ----

llvm::FixedVectorType* SimdLowering::shape_type(Shape shape) const {
    llvm::LLVMContext& c = b_.getContext();
    switch (shape) {
        case Shape::i8x16:
            return llvm::FixedVectorType::get(llvm::Type::getInt8Ty(c), 16);
        case Shape::i16x8:
            return llvm::FixedVectorType::get(llvm::Type::getInt16Ty(c), 8);
        case Shape::i32x4:
            return llvm::FixedVectorType::get(llvm::Type::getInt32Ty(c), 4);
        case Shape::i64x2:
            // The i64x2 shape is the common type itself, so `as` and `out` emit no cast for it.
            return v128_;
        case Shape::f32x4:
            return llvm::FixedVectorType::get(llvm::Type::getFloatTy(c), 4);
        case Shape::f64x2:
            return llvm::FixedVectorType::get(llvm::Type::getDoubleTy(c), 2);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can report a shape added without a type.
    return v128_;
}

// The integer shape with the same lane count and width as `shape`: f32x4 gives i32x4, f64x2 gives
// i64x2, and an integer shape gives itself. Comparison masks and sign-bit work need it, since sign
// extension and bitwise operators do not accept float lanes.
llvm::FixedVectorType* SimdLowering::integer_type(Shape shape) const {
    if (shape == Shape::f32x4) return shape_type(Shape::i32x4);
    if (shape == Shape::f64x2) return shape_type(Shape::i64x2);
    return shape_type(shape);
}

// Reinterprets the 128 bits as lanes of `shape` and converts no number: the float 1.0 seen as
// i32x4 is 0x3f800000. When `v` already has that type the builder returns it unchanged, so
// repeated calls cost nothing.
llvm::Value* SimdLowering::as(Shape shape, llvm::Value* v) { return b_.CreateBitCast(v, shape_type(shape)); }

// The way back from `as`. The lanes given must fill exactly 128 bits, or the bitcast is invalid,
// so halves and double-width intermediates have to be extended, padded or cut first.
llvm::Value* SimdLowering::out(llvm::Value* v) { return b_.CreateBitCast(v, v128_); }

// Gives lanes of `shape`, not the common v128 type, so callers still pass the result through
// `out`.
llvm::Value* SimdLowering::splat_of(Shape shape, llvm::Value* scalar) {
    llvm::FixedVectorType* type = shape_type(shape);
    // WebAssembly has no 8-bit or 16-bit scalars, so a splat into such lanes arrives as an i32 and
    // keeps its low bits: 0x1ff fills i8x16 with 0xff. A scalar that already has the lane's type,
    // float ones included, skips the cut, which would be invalid on a float.
    if (scalar->getType() != type->getElementType()) scalar = b_.CreateTrunc(scalar, type->getElementType());
    return b_.CreateVectorSplat(type->getNumElements(), scalar);
}

// Hides a constant operand behind an arithmetic fence. The fence's result is an instruction, so
// the builder cannot fold the float operation that uses it into a constant while emitting it. The
// intrinsic accepts floating-point types only, so the value must already have its float shape.
llvm::Value* SimdLowering::opaque(llvm::Value* v) {
    if (llvm::isa<llvm::Constant>(v)) return b_.CreateArithmeticFence(v, v->getType());
    return v;
}

// ---- pieces shared by several operators ----

llvm::Value* SimdLowering::compare(Shape shape, P predicate, llvm::Value* a, llvm::Value* b) {
    // The predicate must suit the shape, ICMP for integer lanes and FCMP for float ones; CreateCmp
    // picks the instruction from it. The outcome has one bit for each lane.
    llvm::Value* lanes = b_.CreateCmp(predicate, as(shape, a), as(shape, b));
    // Sign extension turns the bit 1 into a lane of ones and 0 into zero: 5 < 7 in i8x16 gives
    // 0xff, where zero extension would give 0x01. The mask uses integer lanes even when floats
    // were compared.
    return out(b_.CreateSExt(lanes, integer_type(shape)));
}

// `count` is one scalar for the whole vector. It is reduced, resized to the lane's type and
// splatted, because LLVM's vector shifts take a count per lane of the same type as the value.
llvm::Value* SimdLowering::shift(Shape shape, llvm::Instruction::BinaryOps op, llvm::Value* a, llvm::Value* count) {
    llvm::FixedVectorType* type = shape_type(shape);
    const unsigned width = type->getScalarSizeInBits();
    // Lane widths are powers of two, so the AND is a modulo: a count of 9 on 8-bit lanes becomes 9
    // & 7 = 1. Without it a count of the lane width or more would make LLVM's shift poison.
    llvm::Value* masked = b_.CreateAnd(count, llvm::ConstantInt::get(count->getType(), width - 1));
    // The mask comes before the resize, so the cut to a narrow lane loses nothing: the most an i8
    // lane can be given is 7. For 64-bit lanes an i32 count is zero-extended instead.
    llvm::Value* lane_count = b_.CreateZExtOrTrunc(masked, type->getElementType());
    return out(b_.CreateBinOp(op, as(shape, a), b_.CreateVectorSplat(type->getNumElements(), lane_count)));
}

// Fits only intrinsics overloaded on a single type that their operands and result share, since
// every operand is cast to `shape` and that type alone selects the overload. Integer abs, with its
// extra flag operand, is built separately in `compute`.
llvm::Value* SimdLowering::intrinsic(llvm::Intrinsic::ID id, Shape shape, const std::vector<llvm::Value*>& operands) {
    std::vector<llvm::Value*> typed;
    for (llvm::Value* v : operands) typed.push_back(as(shape, v));
    return out(b_.CreateIntrinsic(id, {shape_type(shape)}, typed));
}

/// The low or high half of a vector's lanes, as a vector of half as many.
llvm::Value* SimdLowering::half(llvm::Value* lanes, bool high) {
    const auto n = static_cast<int>(llvm::cast<llvm::FixedVectorType>(lanes->getType())->getNumElements());
    std::vector<int> mask;
    // With 16 lanes the low half picks 0 to 7 and the high half 8 to 15. The result covers 64 bits
    // of a v128, so it must be widened before `out` can take it.
    for (int i = 0; i < n / 2; ++i) mask.push_back(high ? n / 2 + i : i);
    return b_.CreateShuffleVector(lanes, mask);
}

// `wide` must have as many lanes as `lanes`; only their width grows. The byte 0xff becomes 0xffff
// when signed and 0x00ff when not.
llvm::Value* SimdLowering::extend(llvm::Value* lanes, bool is_signed, llvm::Type* wide) {
    return is_signed ? b_.CreateSExt(lanes, wide) : b_.CreateZExt(lanes, wide);
}

/// The low or high half of `v`'s lanes of shape `from`, each extended to twice its width.
llvm::Value* SimdLowering::widen_half(Shape from, llvm::Value* v, bool high, bool is_signed) {
    // Twice the width with half the lanes is again 128 bits, for example eight i16 from i8x16. The
    // result stays in its wide lanes rather than the common type, so `extmul` can multiply two of
    // them directly.
    llvm::FixedVectorType* type = shape_type(from);
    llvm::Type* wide =
        llvm::FixedVectorType::get(b_.getIntNTy(type->getScalarSizeInBits() * 2), type->getNumElements() / 2);
    return extend(half(as(from, v), high), is_signed, wide);
}

/// a's lanes then b's, each clamped to the range of half its width (signed or unsigned) and cut.
llvm::Value* SimdLowering::narrow(Shape from, llvm::Value* a, llvm::Value* b, bool is_signed) {
    llvm::FixedVectorType* type = shape_type(from);
    const unsigned width = type->getScalarSizeInBits();
    const int n = static_cast<int>(type->getNumElements());
    std::vector<int> both;
    // Indexes from n upwards name lanes of the second operand, so 0 to 2n - 1 lays b's lanes after
    // a's. The joined vector is 256 bits wide until the final cut.
    for (int i = 0; i < 2 * n; ++i) both.push_back(i);
    llvm::Value* lanes = b_.CreateShuffleVector(as(from, a), as(from, b), both);
    llvm::Type* joined = lanes->getType();
    // For 16-bit lanes the bounds are -128 and 127 when signed, 0 and 255 when unsigned. They are
    // made at half width and then extended, the unsigned maximum with zeros so that 255 does not
    // turn into -1.
    const llvm::APInt low = is_signed ? llvm::APInt::getSignedMinValue(width / 2).sext(width) : llvm::APInt(width, 0);
    const llvm::APInt high = is_signed ? llvm::APInt::getSignedMaxValue(width / 2).sext(width)
                                       : llvm::APInt::getMaxValue(width / 2).zext(width);
    // The clamps compare as signed in both variants, because the input lanes are signed even when
    // the output is not. In the unsigned variant -5 becomes 0; an unsigned comparison would read
    // it as 65531 and give 255. An input of 300 becomes 127 or 255.
    lanes = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smax, lanes, llvm::ConstantInt::get(joined, low));
    lanes = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, lanes, llvm::ConstantInt::get(joined, high));
    // Once clamped, a lane fits in half its width, so dropping the high bits changes no value, and
    // 2n half-width lanes make up 128 bits again.
    return out(b_.CreateTrunc(lanes, llvm::FixedVectorType::get(b_.getIntNTy(width / 2), 2 * n)));
}

/// Each pair of neighbouring lanes of shape `from`, extended and added.
llvm::Value* SimdLowering::pairwise_add(Shape from, llvm::Value* v, bool is_signed) {
    llvm::FixedVectorType* type = shape_type(from);
    const int n = static_cast<int>(type->getNumElements());
    std::vector<int> even, odd;
    for (int i = 0; i < n / 2; ++i) {
        // For i8x16 the even list is 0, 2, ... 14 and the odd one 1, 3, ... 15, so result lane i
        // is made of input lanes 2i and 2i + 1.
        even.push_back(2 * i);
        odd.push_back(2 * i + 1);
    }
    llvm::Type* wide = llvm::FixedVectorType::get(b_.getIntNTy(type->getScalarSizeInBits() * 2), n / 2);
    llvm::Value* lanes = as(from, v);
    // Extending before adding is what keeps the sum exact: 255 + 255 = 510 and -128 + -128 = -256
    // both fit in 16 bits, while an addition in 8 bits would wrap.
    return out(b_.CreateAdd(extend(b_.CreateShuffleVector(lanes, even), is_signed, wide),
                            extend(b_.CreateShuffleVector(lanes, odd), is_signed, wide)));
}

/// 1 when every lane (all) or any bit (not all) is non-zero, else 0.
llvm::Value* SimdLowering::lanes_true(Shape shape, llvm::Value* v, bool all) {
    // Whether any bit is set does not depend on how the bits are cut into lanes, so this path
    // ignores `shape` and compares the 128 bits as one integer.
    if (!all)
        return b_.CreateZExt(b_.CreateICmpNE(b_.CreateBitCast(v, b_.getInt128Ty()), b_.getIntN(128, 0)),
                             b_.getInt32Ty());
    llvm::FixedVectorType* type = shape_type(shape);
    llvm::Value* nonzero = b_.CreateICmpNE(as(shape, v), llvm::Constant::getNullValue(type));
    // One bit for each lane, packed into an integer of as many bits. The i32x4 lanes {1, 2, 0, 4}
    // give 1011 in binary, with the bit of lane 2 clear; that differs from 1111, so the answer is
    // 0.
    llvm::Value* bits = b_.CreateBitCast(nonzero, b_.getIntNTy(type->getNumElements()));
    return b_.CreateZExt(b_.CreateICmpEQ(bits, llvm::Constant::getAllOnesValue(bits->getType())), b_.getInt32Ty());
}

/// The lanes' sign bits, lane 0 in bit 0.
llvm::Value* SimdLowering::bitmask(Shape shape, llvm::Value* v) {
    llvm::FixedVectorType* type = shape_type(shape);
    // A signed lane is below zero exactly when its top bit is set, so the comparison picks out the
    // sign bits. The i32x4 lanes {-1, 5, -3, 0} give 0101 in binary, which is 5; the rest of the
    // i32 is zero.
    llvm::Value* negative = b_.CreateICmpSLT(as(shape, v), llvm::Constant::getNullValue(type));
    return b_.CreateZExt(b_.CreateBitCast(negative, b_.getIntNTy(type->getNumElements())), b_.getInt32Ty());
}

/// abs and neg touch the sign bit alone, NaN payloads included.
llvm::Value* SimdLowering::float_sign(Shape shape, llvm::Value* v, bool negate) {
    // Works on the integer view because float arithmetic would not do: 0 - x gives +0 for x = +0
    // where negation must give -0, and arithmetic may quieten a NaN.
    llvm::FixedVectorType* type = integer_type(shape);
    llvm::Value* bits = b_.CreateBitCast(v, type);
    llvm::Value* sign = llvm::ConstantInt::get(type, llvm::APInt::getSignMask(type->getScalarSizeInBits()));
    // For f32 the mask is 0x80000000. Flipping it turns 1.0 (0x3f800000) into -1.0 (0xbf800000);
    // clearing it gives the absolute value whatever the sign was.
    return out(negate ? b_.CreateXor(bits, sign) : b_.CreateAnd(bits, b_.CreateNot(sign)));
}

/// As the scalar min and max: a NaN lane gives a NaN (a + b propagates it, quietened), and equal
/// lanes are equal or ±0, whose bits OR-ed give min(-0, +0) = -0 and AND-ed max(-0, +0) = +0.
llvm::Value* SimdLowering::float_min_max(Shape shape, llvm::Value* a, llvm::Value* b, bool is_min) {
    llvm::Value* x = as(shape, a);
    llvm::Value* y = as(shape, b);
    llvm::FixedVectorType* ints = integer_type(shape);
    // True where either lane is a NaN. The other comparisons are ordered and so false there, which
    // leaves those lanes to the last select.
    llvm::Value* unordered = b_.CreateFCmpUNO(x, y);
    llvm::Value* equal = b_.CreateFCmpOEQ(x, y);
    // Right only for ordered, unequal lanes. For -0 against +0 neither is less, so this would give
    // y whichever zero it holds; the `equal` select below replaces it.
    llvm::Value* pick = b_.CreateSelect(is_min ? b_.CreateFCmpOLT(x, y) : b_.CreateFCmpOGT(x, y), x, y);
    llvm::Value* xb = b_.CreateBitCast(x, ints);
    llvm::Value* yb = b_.CreateBitCast(y, ints);
    // Equal lanes other than zeros have identical bits, so OR and AND both return them unchanged
    // and only a pair of unlike zeros is affected. In lanes that are not equal this value is
    // meaningless and is not selected.
    llvm::Value* zeros = b_.CreateBitCast(is_min ? b_.CreateOr(xb, yb) : b_.CreateAnd(xb, yb), x->getType());
    llvm::Value* r = b_.CreateSelect(equal, zeros, pick);
    // The NaN case is applied last so that it overrides both earlier choices. The sum is computed
    // for the whole vector but used only in unordered lanes.
    return out(b_.CreateSelect(unordered, b_.CreateFAdd(x, y), r));
}

/// a's byte at each index of `indexes`, 0 where an index is 16 or more.
llvm::Value* SimdLowering::swizzle(llvm::Value* a, llvm::Value* indexes) {
    llvm::Value* bytes = as(Shape::i8x16, a);
    llvm::Value* at = as(Shape::i8x16, indexes);
    // Two ways to the same result: one byte shuffle where the target has it, otherwise a chain of
    // sixteen extracts and inserts.
    if (pshufb_) {
        // pshufb takes the low four bits of an index and gives 0 for one with its top bit set:
        // adding 0x70 with saturation sets that bit exactly for the indexes 16 and up.
        llvm::Value* biased =
            b_.CreateBinaryIntrinsic(llvm::Intrinsic::uadd_sat, at, llvm::ConstantInt::get(at->getType(), 0x70));
        // Index 15 becomes 0x7f, whose top bit is clear and whose low four bits are still 15; 16
        // becomes 0x80 and gives 0. Saturation matters for large indexes: 0x90 + 0x70 would wrap
        // to 0 and fetch byte 0, but stays at 0xff instead. The intrinsic has fixed types, hence
        // the empty overload list.
        return out(b_.CreateIntrinsic(llvm::Intrinsic::x86_ssse3_pshuf_b_128, {}, {bytes, biased}));
    }
    llvm::Value* result = llvm::Constant::getNullValue(bytes->getType());
    for (unsigned i = 0; i < 16; ++i) {
        llvm::Value* index = b_.CreateExtractElement(at, b_.getInt32(i));
        // Extracting at an index beyond the vector yields poison, so the index is cut to four bits
        // first. Index 18 reads byte 2, which the select below then replaces with 0.
        llvm::Value* byte = b_.CreateExtractElement(bytes, b_.CreateAnd(index, b_.getInt8(15)));
        // Unsigned, so that an index of 0xff counts as 255 and is out of range; as a signed byte
        // it would be -1 and pass.
        llvm::Value* inside = b_.CreateICmpULT(index, b_.getInt8(16));
        result = b_.CreateInsertElement(result, b_.CreateSelect(inside, byte, b_.getInt8(0)), b_.getInt32(i));
    }
    return out(result);
}

/// A vector of two lanes followed by two zero lanes.
llvm::Value* SimdLowering::with_zero_lanes(llvm::Value* low_half) {
    // Both operands have two lanes, so indexes 2 and 3 name the lanes of the zero vector. The
    // input lanes must be 32 bits wide for the result to fill a v128.
    const int lanes[] = {0, 1, 2, 3};
    return out(b_.CreateShuffleVector(low_half, llvm::Constant::getNullValue(low_half->getType()), lanes));
}

// ---- operators on values ----

llvm::Value* SimdLowering::compute(Op op, const std::vector<llvm::Value*>& v) {
    using S = Shape;
    using BO = llvm::Instruction::BinaryOps;
    // Operands are in WebAssembly's order, v[0] being the first pushed, and their number is not
    // checked here. The builder adds no no-wrap flags in this call, so integer add, sub and mul
    // wrap as the operators require.
    auto bin = [&](S s, BO o) { return out(b_.CreateBinOp(o, as(s, v[0]), as(s, v[1]))); };
    // The cast to float lanes comes before `opaque`: a constant stays a constant through the cast,
    // so it is still recognised, and the fence gets the float type it needs.
    auto fbin = [&](S s, BO o) { return out(b_.CreateBinOp(o, opaque(as(s, v[0])), opaque(as(s, v[1])))); };
    auto unary = [&](llvm::Intrinsic::ID id, S s) { return intrinsic(id, s, {v[0]}); };
    auto binary = [&](llvm::Intrinsic::ID id, S s) { return intrinsic(id, s, {v[0], v[1]}); };
    // Subtracts from zero with wrap-around, so the lowest value of a lane negates to itself: -128
    // stays -128 in i8x16.
    auto neg = [&](S s) { return out(b_.CreateNeg(as(s, v[0]))); };
    // The false flag tells the intrinsic that the lowest value is a proper input. It then returns
    // that value unchanged, -128 for an 8-bit lane; with true the result would be poison.
    auto abs = [&](S s) { return out(b_.CreateBinaryIntrinsic(llvm::Intrinsic::abs, as(s, v[0]), b_.getFalse())); };
    // The rounded average (a + b + 1) >> 1, worked out at twice the lane width so the carry
    // survives. For 255 and 255 the sum is 511 and the result 255; in 8 bits the sum would wrap to
    // 255 and the result would be 127.
    auto avgr = [&](S s) {
        llvm::FixedVectorType* type = shape_type(s);
        llvm::Type* wide =
            llvm::FixedVectorType::get(b_.getIntNTy(type->getScalarSizeInBits() * 2), type->getNumElements());
        llvm::Value* sum = b_.CreateAdd(b_.CreateZExt(as(s, v[0]), wide), b_.CreateZExt(as(s, v[1]), wide));
        sum = b_.CreateAdd(sum, llvm::ConstantInt::get(wide, 1));
        return out(b_.CreateTrunc(b_.CreateLShr(sum, llvm::ConstantInt::get(wide, 1)), type));
    };
    // Widening both operands first gives the full product, which fits in the doubled lane: -128 *
    // -128 = 16384 in a signed 16-bit lane, 255 * 255 = 65025 in an unsigned one.
    auto extmul = [&](S from, bool high, bool is_signed) {
        return out(b_.CreateMul(widen_half(from, v[0], high, is_signed), widen_half(from, v[1], high, is_signed)));
    };
    // The intrinsic is overloaded on both its result and its source type. The saturating forms are
    // needed because plain LLVM float-to-integer conversions give poison for a value out of range;
    // here 3e9 converted to signed becomes 2147483647.
    auto trunc_sat = [&](llvm::Intrinsic::ID id, S from) {
        llvm::Value* x = as(from, v[0]);
        if (from == S::f32x4) return out(b_.CreateIntrinsic(id, {shape_type(S::i32x4), x->getType()}, {x}));
        // Two doubles yield only two 32-bit integers, so this path fills the upper half of the
        // v128 with zeros.
        llvm::Type* two = llvm::FixedVectorType::get(b_.getInt32Ty(), 2);
        return with_zero_lanes(b_.CreateIntrinsic(id, {two, x->getType()}, {x}));
    };
    // Each case emits its instructions at the builder's insertion point and returns the result: a
    // v128 in the common type, or an i32 for the any-true, all-true and bitmask tests.
    switch (op) {
        // splats (from a scalar)
        case Op::I8X16Splat:
            return out(splat_of(S::i8x16, v[0]));
        case Op::I16X8Splat:
            return out(splat_of(S::i16x8, v[0]));
        case Op::I32X4Splat:
            return out(splat_of(S::i32x4, v[0]));
        case Op::I64X2Splat:
            return out(splat_of(S::i64x2, v[0]));
        case Op::F32X4Splat:
            return out(splat_of(S::f32x4, v[0]));
        case Op::F64X2Splat:
            return out(splat_of(S::f64x2, v[0]));

        // bitwise
        case Op::V128Not:
            // The bitwise operators do not depend on lanes, so they work on the common type
            // directly, without `as` or `out`.
            return b_.CreateNot(v[0]);
        case Op::V128And:
            return b_.CreateAnd(v[0], v[1]);
        case Op::V128Andnot:
            // It is the second operand that is inverted: 1100 and 1010 in binary give 1100 & 0101
            // = 0100.
            return b_.CreateAnd(v[0], b_.CreateNot(v[1]));
        case Op::V128Or:
            return b_.CreateOr(v[0], v[1]);
        case Op::V128Xor:
            return b_.CreateXor(v[0], v[1]);
        case Op::V128BitSelect:
            // v[2] is the mask: a 1 bit takes v[0]'s bit, a 0 bit v[1]'s. With v[0] = 1100, v[1] =
            // 1010 and mask 0110 in binary, the parts are 0100 and 1000, and the result is 1100.
            return b_.CreateOr(b_.CreateAnd(v[0], v[2]), b_.CreateAnd(v[1], b_.CreateNot(v[2])));
        case Op::V128AnyTrue:
            // The shape is a placeholder here, since `lanes_true` does not look at it when `all`
            // is false.
            return lanes_true(S::i8x16, v[0], false);
        case Op::I8X16Swizzle:
            return swizzle(v[0], v[1]);

        // integer comparisons
        case Op::I8X16Eq:
            // Signedness lies in the predicate alone, as the lanes have none. For the bytes 0xff
            // and 0x01, LtS compares -1 with 1 and is true, while LtU compares 255 with 1 and is
            // false.
            return compare(S::i8x16, P::ICMP_EQ, v[0], v[1]);
        case Op::I8X16Ne:
            return compare(S::i8x16, P::ICMP_NE, v[0], v[1]);
        case Op::I8X16LtS:
            return compare(S::i8x16, P::ICMP_SLT, v[0], v[1]);
        case Op::I8X16LtU:
            return compare(S::i8x16, P::ICMP_ULT, v[0], v[1]);
        case Op::I8X16GtS:
            return compare(S::i8x16, P::ICMP_SGT, v[0], v[1]);
        case Op::I8X16GtU:
            return compare(S::i8x16, P::ICMP_UGT, v[0], v[1]);
        case Op::I8X16LeS:
            return compare(S::i8x16, P::ICMP_SLE, v[0], v[1]);
        case Op::I8X16LeU:
            return compare(S::i8x16, P::ICMP_ULE, v[0], v[1]);
        case Op::I8X16GeS:
            return compare(S::i8x16, P::ICMP_SGE, v[0], v[1]);
        case Op::I8X16GeU:
            return compare(S::i8x16, P::ICMP_UGE, v[0], v[1]);
        case Op::I16X8Eq:
            return compare(S::i16x8, P::ICMP_EQ, v[0], v[1]);
        case Op::I16X8Ne:
            return compare(S::i16x8, P::ICMP_NE, v[0], v[1]);
        case Op::I16X8LtS:
            return compare(S::i16x8, P::ICMP_SLT, v[0], v[1]);
        case Op::I16X8LtU:
            return compare(S::i16x8, P::ICMP_ULT, v[0], v[1]);
        case Op::I16X8GtS:
            return compare(S::i16x8, P::ICMP_SGT, v[0], v[1]);
        case Op::I16X8GtU:
            return compare(S::i16x8, P::ICMP_UGT, v[0], v[1]);
        case Op::I16X8LeS:
            return compare(S::i16x8, P::ICMP_SLE, v[0], v[1]);
        case Op::I16X8LeU:
            return compare(S::i16x8, P::ICMP_ULE, v[0], v[1]);
        case Op::I16X8GeS:
            return compare(S::i16x8, P::ICMP_SGE, v[0], v[1]);
        case Op::I16X8GeU:
            return compare(S::i16x8, P::ICMP_UGE, v[0], v[1]);
        case Op::I32X4Eq:
            return compare(S::i32x4, P::ICMP_EQ, v[0], v[1]);
        case Op::I32X4Ne:
            return compare(S::i32x4, P::ICMP_NE, v[0], v[1]);
        case Op::I32X4LtS:
            return compare(S::i32x4, P::ICMP_SLT, v[0], v[1]);
        case Op::I32X4LtU:
            return compare(S::i32x4, P::ICMP_ULT, v[0], v[1]);
        case Op::I32X4GtS:
            return compare(S::i32x4, P::ICMP_SGT, v[0], v[1]);
        case Op::I32X4GtU:
            return compare(S::i32x4, P::ICMP_UGT, v[0], v[1]);
        case Op::I32X4LeS:
            return compare(S::i32x4, P::ICMP_SLE, v[0], v[1]);
        case Op::I32X4LeU:
            return compare(S::i32x4, P::ICMP_ULE, v[0], v[1]);
        case Op::I32X4GeS:
            return compare(S::i32x4, P::ICMP_SGE, v[0], v[1]);
        case Op::I32X4GeU:
            return compare(S::i32x4, P::ICMP_UGE, v[0], v[1]);
        // The 64-bit lanes have only signed orderings; WebAssembly defines no unsigned ones for
        // them.
        case Op::I64X2Eq:
            return compare(S::i64x2, P::ICMP_EQ, v[0], v[1]);
        case Op::I64X2Ne:
            return compare(S::i64x2, P::ICMP_NE, v[0], v[1]);
        case Op::I64X2LtS:
            return compare(S::i64x2, P::ICMP_SLT, v[0], v[1]);
        case Op::I64X2GtS:
            return compare(S::i64x2, P::ICMP_SGT, v[0], v[1]);
        case Op::I64X2LeS:
            return compare(S::i64x2, P::ICMP_SLE, v[0], v[1]);
        case Op::I64X2GeS:
            return compare(S::i64x2, P::ICMP_SGE, v[0], v[1]);

        // float comparisons: an unordered lane makes every one false but ne
        case Op::F32X4Eq:
            return compare(S::f32x4, P::FCMP_OEQ, v[0], v[1]);
        case Op::F32X4Ne:
            // The unordered form makes a NaN lane unequal to everything, itself included, so
            // comparing NaN with NaN gives a lane of ones. The ordered form would give zero.
            return compare(S::f32x4, P::FCMP_UNE, v[0], v[1]);
        case Op::F32X4Lt:
            return compare(S::f32x4, P::FCMP_OLT, v[0], v[1]);
        case Op::F32X4Gt:
            return compare(S::f32x4, P::FCMP_OGT, v[0], v[1]);
        case Op::F32X4Le:
            return compare(S::f32x4, P::FCMP_OLE, v[0], v[1]);
        case Op::F32X4Ge:
            return compare(S::f32x4, P::FCMP_OGE, v[0], v[1]);
        case Op::F64X2Eq:
            return compare(S::f64x2, P::FCMP_OEQ, v[0], v[1]);
        case Op::F64X2Ne:
            return compare(S::f64x2, P::FCMP_UNE, v[0], v[1]);
        case Op::F64X2Lt:
            return compare(S::f64x2, P::FCMP_OLT, v[0], v[1]);
        case Op::F64X2Gt:
            return compare(S::f64x2, P::FCMP_OGT, v[0], v[1]);
        case Op::F64X2Le:
            return compare(S::f64x2, P::FCMP_OLE, v[0], v[1]);
        case Op::F64X2Ge:
            return compare(S::f64x2, P::FCMP_OGE, v[0], v[1]);

        // i8x16
        case Op::I8X16Abs:
            return abs(S::i8x16);
        case Op::I8X16Neg:
            return neg(S::i8x16);
        case Op::I8X16Popcnt:
            return unary(llvm::Intrinsic::ctpop, S::i8x16);
        case Op::I8X16AllTrue:
            return lanes_true(S::i8x16, v[0], true);
        case Op::I8X16Bitmask:
            return bitmask(S::i8x16, v[0]);
        case Op::I8X16NarrowI16X8S:
            // `from` names the shape of the inputs, not of the result, and the last argument
            // selects the output's range only.
            return narrow(S::i16x8, v[0], v[1], true);
        case Op::I8X16NarrowI16X8U:
            return narrow(S::i16x8, v[0], v[1], false);
        case Op::I8X16Shl:
            // v[1] is a scalar count here, unlike the second operand of the lane-wise operators
            // around it.
            return shift(S::i8x16, BO::Shl, v[0], v[1]);
        case Op::I8X16ShrS:
            // The signed shift copies the sign bit in and the unsigned one brings in zeros: the
            // byte 0xf8 shifted by 1 is 0xfc (-8 to -4) in the first and 0x7c in the second.
            return shift(S::i8x16, BO::AShr, v[0], v[1]);
        case Op::I8X16ShrU:
            return shift(S::i8x16, BO::LShr, v[0], v[1]);
        case Op::I8X16Add:
            return bin(S::i8x16, BO::Add);
        case Op::I8X16AddSatS:
            return binary(llvm::Intrinsic::sadd_sat, S::i8x16);
        case Op::I8X16AddSatU:
            return binary(llvm::Intrinsic::uadd_sat, S::i8x16);
        case Op::I8X16Sub:
            return bin(S::i8x16, BO::Sub);
        case Op::I8X16SubSatS:
            return binary(llvm::Intrinsic::ssub_sat, S::i8x16);
        case Op::I8X16SubSatU:
            return binary(llvm::Intrinsic::usub_sat, S::i8x16);
        case Op::I8X16MinS:
            return binary(llvm::Intrinsic::smin, S::i8x16);
        case Op::I8X16MinU:
            return binary(llvm::Intrinsic::umin, S::i8x16);
        case Op::I8X16MaxS:
            return binary(llvm::Intrinsic::smax, S::i8x16);
        case Op::I8X16MaxU:
            return binary(llvm::Intrinsic::umax, S::i8x16);
        case Op::I8X16AvgrU:
            return avgr(S::i8x16);

        // i16x8
        case Op::I16X8ExtaddPairwiseI8X16S:
            // The shape passed is again the narrow input's; the result has half as many lanes of
            // twice the width.
            return pairwise_add(S::i8x16, v[0], true);
        case Op::I16X8ExtaddPairwiseI8X16U:
            return pairwise_add(S::i8x16, v[0], false);
        case Op::I16X8Abs:
            return abs(S::i16x8);
        case Op::I16X8Neg:
            return neg(S::i16x8);
        case Op::I16X8Q15mulrSatS: {
            // (a * b + 2^14) >> 15 in 32 bits, saturated: only -32768 * -32768 passes 16.
            llvm::Type* wide = shape_type(S::i32x4)->getElementType();
            // Eight 32-bit lanes, 256 bits in all, so that the eight products are held in full
            // until they are scaled back to 16 bits.
            llvm::Type* lanes32 = llvm::FixedVectorType::get(wide, 8);
            llvm::Value* product =
                b_.CreateMul(b_.CreateSExt(as(S::i16x8, v[0]), lanes32), b_.CreateSExt(as(S::i16x8, v[1]), lanes32));
            // Read as fractions of 2^15, 16384 is one half: 16384 * 16384 = 268435456, plus 16384,
            // shifted by 15, is 8192, one quarter. The added 0x4000 is half of the last place
            // kept, so the shift rounds to the nearest instead of down.
            llvm::Value* rounded = b_.CreateAShr(b_.CreateAdd(product, llvm::ConstantInt::get(lanes32, 0x4000)),
                                                 llvm::ConstantInt::get(lanes32, 15));
            // Only an upper clamp is needed. The largest product, 2^30, rounds to 32768 and is
            // held at 32767; the smallest, -32768 * 32767, comes to -32767, which fits.
            rounded = b_.CreateBinaryIntrinsic(llvm::Intrinsic::smin, rounded, llvm::ConstantInt::get(lanes32, 0x7fff));
            return out(b_.CreateTrunc(rounded, shape_type(S::i16x8)));
        }
        case Op::I16X8AllTrue:
            return lanes_true(S::i16x8, v[0], true);
        case Op::I16X8Bitmask:
            return bitmask(S::i16x8, v[0]);
        case Op::I16X8NarrowI32X4S:
            return narrow(S::i32x4, v[0], v[1], true);
        case Op::I16X8NarrowI32X4U:
            return narrow(S::i32x4, v[0], v[1], false);
        case Op::I16X8ExtendLowI8X16S:
            // The two flags of `widen_half` are `high` and then `is_signed`; swapping them still
            // compiles, and for the low signed form would give the high unsigned one.
            return out(widen_half(S::i8x16, v[0], false, true));
        case Op::I16X8ExtendHighI8X16S:
            return out(widen_half(S::i8x16, v[0], true, true));
        case Op::I16X8ExtendLowI8X16U:
            return out(widen_half(S::i8x16, v[0], false, false));
        case Op::I16X8ExtendHighI8X16U:
            return out(widen_half(S::i8x16, v[0], true, false));
        case Op::I16X8Shl:
            return shift(S::i16x8, BO::Shl, v[0], v[1]);
        case Op::I16X8ShrS:
            return shift(S::i16x8, BO::AShr, v[0], v[1]);
        case Op::I16X8ShrU:
            return shift(S::i16x8, BO::LShr, v[0], v[1]);
        case Op::I16X8Add:
            return bin(S::i16x8, BO::Add);
        case Op::I16X8AddSatS:
            return binary(llvm::Intrinsic::sadd_sat, S::i16x8);
        case Op::I16X8AddSatU:
            return binary(llvm::Intrinsic::uadd_sat, S::i16x8);
        case Op::I16X8Sub:
            return bin(S::i16x8, BO::Sub);
        case Op::I16X8SubSatS:
            return binary(llvm::Intrinsic::ssub_sat, S::i16x8);
        case Op::I16X8SubSatU:
            return binary(llvm::Intrinsic::usub_sat, S::i16x8);
        case Op::I16X8Mul:
            // The low 16 bits of a product are the same for signed and unsigned operands, so one
            // multiplication serves both. The widening products below do need to know the sign.
            return bin(S::i16x8, BO::Mul);
        case Op::I16X8MinS:
            return binary(llvm::Intrinsic::smin, S::i16x8);
        case Op::I16X8MinU:
            return binary(llvm::Intrinsic::umin, S::i16x8);
        case Op::I16X8MaxS:
            return binary(llvm::Intrinsic::smax, S::i16x8);
        case Op::I16X8MaxU:
            return binary(llvm::Intrinsic::umax, S::i16x8);
        case Op::I16X8AvgrU:
            return avgr(S::i16x8);
        case Op::I16X8ExtmulLowI8X16S:
            // As with `widen_half`, the half comes first and the signedness second.
            return extmul(S::i8x16, false, true);
        case Op::I16X8ExtmulHighI8X16S:
            return extmul(S::i8x16, true, true);
        case Op::I16X8ExtmulLowI8X16U:
            return extmul(S::i8x16, false, false);
        case Op::I16X8ExtmulHighI8X16U:
            return extmul(S::i8x16, true, false);

        // i32x4
        case Op::I32X4ExtaddPairwiseI16X8S:
            return pairwise_add(S::i16x8, v[0], true);
        case Op::I32X4ExtaddPairwiseI16X8U:
            return pairwise_add(S::i16x8, v[0], false);
        case Op::I32X4Abs:
            return abs(S::i32x4);
        case Op::I32X4Neg:
            return neg(S::i32x4);
        case Op::I32X4AllTrue:
            return lanes_true(S::i32x4, v[0], true);
        case Op::I32X4Bitmask:
            return bitmask(S::i32x4, v[0]);
        case Op::I32X4ExtendLowI16X8S:
            return out(widen_half(S::i16x8, v[0], false, true));
        case Op::I32X4ExtendHighI16X8S:
            return out(widen_half(S::i16x8, v[0], true, true));
        case Op::I32X4ExtendLowI16X8U:
            return out(widen_half(S::i16x8, v[0], false, false));
        case Op::I32X4ExtendHighI16X8U:
            return out(widen_half(S::i16x8, v[0], true, false));
        case Op::I32X4Shl:
            return shift(S::i32x4, BO::Shl, v[0], v[1]);
        case Op::I32X4ShrS:
            return shift(S::i32x4, BO::AShr, v[0], v[1]);
        case Op::I32X4ShrU:
            return shift(S::i32x4, BO::LShr, v[0], v[1]);
        case Op::I32X4Add:
            return bin(S::i32x4, BO::Add);
        case Op::I32X4Sub:
            return bin(S::i32x4, BO::Sub);
        case Op::I32X4Mul:
            return bin(S::i32x4, BO::Mul);
        case Op::I32X4MinS:
            return binary(llvm::Intrinsic::smin, S::i32x4);
        case Op::I32X4MinU:
            return binary(llvm::Intrinsic::umin, S::i32x4);
        case Op::I32X4MaxS:
            return binary(llvm::Intrinsic::smax, S::i32x4);
        case Op::I32X4MaxU:
            return binary(llvm::Intrinsic::umax, S::i32x4);
        case Op::I32X4DotI16X8S: {
            llvm::Type* lanes32 = llvm::FixedVectorType::get(b_.getInt32Ty(), 8);
            llvm::Value* products =
                b_.CreateMul(b_.CreateSExt(as(S::i16x8, v[0]), lanes32), b_.CreateSExt(as(S::i16x8, v[1]), lanes32));
            // After the multiplication, products 0 and 1 belong to result lane 0, 2 and 3 to lane
            // 1, and so on; the two masks bring the members of each pair into line for one
            // addition.
            const int even[] = {0, 2, 4, 6}, odd[] = {1, 3, 5, 7};
            // A single product always fits in 32 bits. The sum leaves the range only when all four
            // factors are -32768: 2^30 + 2^30 = 2^31 wraps to the lowest i32, as the operator
            // specifies.
            return out(b_.CreateAdd(b_.CreateShuffleVector(products, even), b_.CreateShuffleVector(products, odd)));
        }
        case Op::I32X4ExtmulLowI16X8S:
            return extmul(S::i16x8, false, true);
        case Op::I32X4ExtmulHighI16X8S:
            return extmul(S::i16x8, true, true);
        case Op::I32X4ExtmulLowI16X8U:
            return extmul(S::i16x8, false, false);
        case Op::I32X4ExtmulHighI16X8U:
            return extmul(S::i16x8, true, false);
        case Op::I32X4TruncSatF32X4S:
            return trunc_sat(llvm::Intrinsic::fptosi_sat, S::f32x4);
        case Op::I32X4TruncSatF32X4U:
            return trunc_sat(llvm::Intrinsic::fptoui_sat, S::f32x4);
        case Op::I32X4TruncSatF64X2SZero:
            // Passing f64x2 selects the branch of `trunc_sat` that converts two lanes and zeroes
            // the upper two.
            return trunc_sat(llvm::Intrinsic::fptosi_sat, S::f64x2);
        case Op::I32X4TruncSatF64X2UZero:
            return trunc_sat(llvm::Intrinsic::fptoui_sat, S::f64x2);

        // i64x2
        case Op::I64X2Abs:
            // The intrinsic keeps its wrapping form at 64 bits as well, so the lowest i64 comes
            // back unchanged.
            return abs(S::i64x2);
        case Op::I64X2Neg:
            return neg(S::i64x2);
        case Op::I64X2AllTrue:
            return lanes_true(S::i64x2, v[0], true);
        case Op::I64X2Bitmask:
            return bitmask(S::i64x2, v[0]);
        case Op::I64X2ExtendLowI32X4S:
            return out(widen_half(S::i32x4, v[0], false, true));
        case Op::I64X2ExtendHighI32X4S:
            return out(widen_half(S::i32x4, v[0], true, true));
        case Op::I64X2ExtendLowI32X4U:
            return out(widen_half(S::i32x4, v[0], false, false));
        case Op::I64X2ExtendHighI32X4U:
            return out(widen_half(S::i32x4, v[0], true, false));
        case Op::I64X2Shl:
            return shift(S::i64x2, BO::Shl, v[0], v[1]);
        case Op::I64X2ShrS:
            return shift(S::i64x2, BO::AShr, v[0], v[1]);
        case Op::I64X2ShrU:
            return shift(S::i64x2, BO::LShr, v[0], v[1]);
        case Op::I64X2Add:
            return bin(S::i64x2, BO::Add);
        case Op::I64X2Sub:
            return bin(S::i64x2, BO::Sub);
        case Op::I64X2Mul:
            return bin(S::i64x2, BO::Mul);
        case Op::I64X2ExtmulLowI32X4S:
            return extmul(S::i32x4, false, true);
        case Op::I64X2ExtmulHighI32X4S:
            return extmul(S::i32x4, true, true);
        case Op::I64X2ExtmulLowI32X4U:
            return extmul(S::i32x4, false, false);
        case Op::I64X2ExtmulHighI32X4U:
            return extmul(S::i32x4, true, false);

        // f32x4 and f64x2
        case Op::F32X4Abs:
            // The last argument of `float_sign` says whether to flip the sign bit (neg) or clear
            // it (abs).
            return float_sign(S::f32x4, v[0], false);
        case Op::F32X4Neg:
            return float_sign(S::f32x4, v[0], true);
        case Op::F64X2Abs:
            return float_sign(S::f64x2, v[0], false);
        case Op::F64X2Neg:
            return float_sign(S::f64x2, v[0], true);
        case Op::F32X4Sqrt:
            return unary(llvm::Intrinsic::sqrt, S::f32x4);
        case Op::F64X2Sqrt:
            return unary(llvm::Intrinsic::sqrt, S::f64x2);
        case Op::F32X4Ceil:
            return unary(llvm::Intrinsic::ceil, S::f32x4);
        case Op::F32X4Floor:
            return unary(llvm::Intrinsic::floor, S::f32x4);
        case Op::F32X4Trunc:
            return unary(llvm::Intrinsic::trunc, S::f32x4);
        case Op::F32X4Nearest:
            // Halves go to the even neighbour: 0.5 gives 0, 2.5 gives 2 and 3.5 gives 4. An
            // intrinsic that rounds halves away from zero would give 1, 3 and 4.
            return unary(llvm::Intrinsic::roundeven, S::f32x4);
        case Op::F64X2Ceil:
            return unary(llvm::Intrinsic::ceil, S::f64x2);
        case Op::F64X2Floor:
            return unary(llvm::Intrinsic::floor, S::f64x2);
        case Op::F64X2Trunc:
            return unary(llvm::Intrinsic::trunc, S::f64x2);
        case Op::F64X2Nearest:
            return unary(llvm::Intrinsic::roundeven, S::f64x2);
        case Op::F32X4Add:
            // The float arithmetic operators use `fbin`, not `bin`, so that constant operands pass
            // through `opaque`.
            return fbin(S::f32x4, BO::FAdd);
        case Op::F32X4Sub:
            return fbin(S::f32x4, BO::FSub);
        case Op::F32X4Mul:
            return fbin(S::f32x4, BO::FMul);
        case Op::F32X4Div:
            return fbin(S::f32x4, BO::FDiv);
        case Op::F64X2Add:
            return fbin(S::f64x2, BO::FAdd);
        case Op::F64X2Sub:
            return fbin(S::f64x2, BO::FSub);
        case Op::F64X2Mul:
            return fbin(S::f64x2, BO::FMul);
        case Op::F64X2Div:
            return fbin(S::f64x2, BO::FDiv);
        case Op::F32X4Min:
            return float_min_max(S::f32x4, v[0], v[1], true);
        case Op::F32X4Max:
            return float_min_max(S::f32x4, v[0], v[1], false);
        case Op::F64X2Min:
            return float_min_max(S::f64x2, v[0], v[1], true);
        case Op::F64X2Max:
            return float_min_max(S::f64x2, v[0], v[1], false);
        case Op::F32X4PMin:
        case Op::F64X2PMin: {
            // b < a ? b : a
            const S s = op == Op::F32X4PMin ? S::f32x4 : S::f64x2;
            // When either lane is a NaN the ordered comparison is false and the first operand is
            // kept: pmin(NaN, 1) is NaN, but pmin(1, NaN) is 1. Zeros of unlike sign compare equal
            // and give the first operand too, so the operands must not be swapped.
            llvm::Value* a = as(s, v[0]);
            llvm::Value* b = as(s, v[1]);
            return out(b_.CreateSelect(b_.CreateFCmpOLT(b, a), b, a));
        }
        case Op::F32X4PMax:
        case Op::F64X2PMax: {
            // a < b ? b : a
            const S s = op == Op::F32X4PMax ? S::f32x4 : S::f64x2;
            // The comparison is turned round against pmin, while the fallback is still the first
            // operand: a NaN in either lane, or two equal lanes, gives a.
            llvm::Value* a = as(s, v[0]);
            llvm::Value* b = as(s, v[1]);
            return out(b_.CreateSelect(b_.CreateFCmpOLT(a, b), b, a));
        }
        case Op::F32X4ConvertI32X4S:
            // An f32 holds 24 significant bits, so larger integers are rounded: 16777217 becomes
            // 16777216.
            return out(b_.CreateSIToFP(as(S::i32x4, v[0]), shape_type(S::f32x4)));
        case Op::F32X4ConvertI32X4U:
            // The lanes are read as unsigned: 0xffffffff becomes 4294967296.0 here and -1.0 in the
            // signed form above.
            return out(b_.CreateUIToFP(as(S::i32x4, v[0]), shape_type(S::f32x4)));
        case Op::F64X2ConvertLowI32X4S:
            // The conversion keeps the number of lanes, so the low two are taken out first to
            // match the two doubles. A double represents any 32-bit integer exactly.
            return out(b_.CreateSIToFP(half(as(S::i32x4, v[0]), false), shape_type(S::f64x2)));
        case Op::F64X2ConvertLowI32X4U:
            return out(b_.CreateUIToFP(half(as(S::i32x4, v[0]), false), shape_type(S::f64x2)));
        case Op::F32X4DemoteF64X2Zero: {
            llvm::Value* x = as(S::f64x2, v[0]);
            // demote(promote x) would fold to x, keeping a signalling NaN signalling.
            if (llvm::isa<llvm::FPExtInst>(x)) x = b_.CreateArithmeticFence(x, x->getType());
            // Two doubles become two floats, which fill only the low half of the v128; lanes 2 and
            // 3 are set to zero.
            return with_zero_lanes(b_.CreateFPTrunc(x, llvm::FixedVectorType::get(b_.getFloatTy(), 2)));
        }
        case Op::F64X2PromoteLowF32X4:
            // Only lanes 0 and 1 are read; the upper two floats have no part in the result.
            return out(b_.CreateFPExt(half(as(S::f32x4, v[0]), false), shape_type(S::f64x2)));
        default:
            // An operator that this switch does not handle emits nothing and yields null, so the
            // caller has to test the result before using it. Lane and memory operators have their
            // own methods below.
            return nullptr;
    }
}

// ---- lanes and shuffles ----

llvm::Value* SimdLowering::lane(Op op, const std::vector<llvm::Value*>& v, unsigned index) {
    // `index` is the operator's immediate and is not checked here. It must be below the shape's
    // lane count, since LLVM gives poison for a lane that does not exist.
    llvm::Value* at = b_.getInt32(index);
    // Gives the bare lane, so an 8-bit or 16-bit one still has to be extended by the caller to
    // become a WebAssembly i32.
    auto extract = [&](Shape s) { return b_.CreateExtractElement(as(s, v[0]), at); };
    auto replace = [&](Shape s) {
        llvm::Value* scalar = v[1];
        llvm::Type* lane_type = shape_type(s)->getElementType();
        // Replacing an 8-bit or 16-bit lane takes an i32 operand and keeps its low bits: 0x1234
        // stored in an i8x16 lane leaves 0x34. For the wider shapes the types already agree.
        if (scalar->getType() != lane_type) scalar = b_.CreateTrunc(scalar, lane_type);
        return out(b_.CreateInsertElement(as(s, v[0]), scalar, at));
    };
    switch (op) {
        case Op::I8X16ExtractLaneS:
            // The byte 0x80 comes out as -128 here and as 128 in the unsigned form. The wider
            // lanes further down need no such choice, being full WebAssembly scalars already.
            return b_.CreateSExt(extract(Shape::i8x16), b_.getInt32Ty());
        case Op::I8X16ExtractLaneU:
            return b_.CreateZExt(extract(Shape::i8x16), b_.getInt32Ty());
        case Op::I16X8ExtractLaneS:
            return b_.CreateSExt(extract(Shape::i16x8), b_.getInt32Ty());
        case Op::I16X8ExtractLaneU:
            return b_.CreateZExt(extract(Shape::i16x8), b_.getInt32Ty());
        case Op::I32X4ExtractLane:
            return extract(Shape::i32x4);
        case Op::I64X2ExtractLane:
            return extract(Shape::i64x2);
        case Op::F32X4ExtractLane:
            return extract(Shape::f32x4);
        case Op::F64X2ExtractLane:
            return extract(Shape::f64x2);
        case Op::I8X16ReplaceLane:
            return replace(Shape::i8x16);
        case Op::I16X8ReplaceLane:
            return replace(Shape::i16x8);
        case Op::I32X4ReplaceLane:
            return replace(Shape::i32x4);
        case Op::I64X2ReplaceLane:
            return replace(Shape::i64x2);
        case Op::F32X4ReplaceLane:
            return replace(Shape::f32x4);
        case Op::F64X2ReplaceLane:
            return replace(Shape::f64x2);
        default:
            // As in `compute`, null means that the operator is not one of these and that nothing
            // was emitted.
            return nullptr;
    }
}

// `lanes` holds sixteen immediate byte indexes, known at compile time, which is why they can
// become a constant LLVM mask. An index chosen at run time needs `swizzle` instead.
llvm::Value* SimdLowering::shuffle(llvm::Value* a, llvm::Value* b, const ::v128& lanes) {
    std::vector<int> mask;
    // WebAssembly and LLVM number the bytes alike, 0 to 15 for a and 16 to 31 for b, so the
    // indexes are used as they are: 17 picks b's byte 1. An index above 31 would be no valid mask
    // element.
    for (int i = 0; i < 16; ++i) mask.push_back(lanes.u8(i));
    return out(b_.CreateShuffleVector(as(Shape::i8x16, a), as(Shape::i8x16, b), mask));
}

// ---- memory ----

SimdLowering::MemoryAccess SimdLowering::memory_access(Op op) const {
    llvm::LLVMContext& c = b_.getContext();
    // The second member is the access size in bytes: eight lanes of 8 bits give 8 * 8 / 8 = 8. The
    // three extending loads all come to 8 bytes, half a vector.
    auto lanes = [&](unsigned bits, unsigned count) -> MemoryAccess {
        return {llvm::FixedVectorType::get(llvm::Type::getIntNTy(c, bits), count), bits * count / 8};
    };
    auto scalar = [&](unsigned bits) -> MemoryAccess { return {llvm::Type::getIntNTy(c, bits), bits / 8}; };
    switch (op) {
        case Op::V128Load:
        case Op::V128Store:
            return {v128_, 16};
        case Op::V128Load8X8S:
        case Op::V128Load8X8U:
            // The signed and unsigned variants read the same bytes in the same type; the sign
            // matters only later, when `loaded` widens the lanes.
            return lanes(8, 8);
        case Op::V128Load16X4S:
        case Op::V128Load16X4U:
            return lanes(16, 4);
        case Op::V128Load32X2S:
        case Op::V128Load32X2U:
            return lanes(32, 2);
        case Op::V128Load8Splat:
        case Op::V128Load8Lane:
        case Op::V128Store8Lane:
            // A splat, a lane load and a lane store of one width touch memory alike, as a single
            // integer of that width, so they share an entry.
            return scalar(8);
        case Op::V128Load16Splat:
        case Op::V128Load16Lane:
        case Op::V128Store16Lane:
            return scalar(16);
        case Op::V128Load32Splat:
        case Op::V128Load32Zero:
        case Op::V128Load32Lane:
        case Op::V128Store32Lane:
            // The size is what is really touched, not the 16 bytes of the vector: load32_zero
            // reads 4 bytes, so it is valid in the last 4 bytes of a memory.
            return scalar(32);
        case Op::V128Load64Splat:
        case Op::V128Load64Zero:
        case Op::V128Load64Lane:
        case Op::V128Store64Lane:
            return scalar(64);
        default:
            // Operators that do not access memory here get a default-made MemoryAccess in place of
            // the null the other switches return.
            return {};
    }
}

// Second half of a load: `read` must be the value loaded with the type `memory_access` gives for
// the same operator. `vector` and `index` are used by the lane loads only, and the index must lie
// within the shape.
llvm::Value* SimdLowering::loaded(Op op, llvm::Value* read, llvm::Value* vector, unsigned index) {
    // `read` holds half a vector of narrow lanes, for instance eight i8, and `to` has the same
    // number of lanes at twice the width, so the extension fills the v128.
    auto widened = [&](Shape to, bool is_signed) { return out(extend(read, is_signed, shape_type(to))); };
    auto zero_extended = [&](Shape shape) {
        // Starting from a zero vector makes the lanes above lane 0 zero, as the load-zero
        // operators require.
        return out(b_.CreateInsertElement(llvm::Constant::getNullValue(shape_type(shape)), read, b_.getInt32(0)));
    };
    auto into_lane = [&](Shape shape) {
        // The lanes other than `index` keep the contents of the vector operand.
        return out(b_.CreateInsertElement(as(shape, vector), read, b_.getInt32(index)));
    };
    switch (op) {
        case Op::V128Load:
            return read;
        case Op::V128Load8X8S:
            return widened(Shape::i16x8, true);
        case Op::V128Load8X8U:
            return widened(Shape::i16x8, false);
        case Op::V128Load16X4S:
            return widened(Shape::i32x4, true);
        case Op::V128Load16X4U:
            return widened(Shape::i32x4, false);
        case Op::V128Load32X2S:
            return widened(Shape::i64x2, true);
        case Op::V128Load32X2U:
            return widened(Shape::i64x2, false);
        case Op::V128Load8Splat:
            // The scalar was read at the lane's own width, so `splat_of` has nothing to cut here,
            // unlike the splats from an i32 operand.
            return out(splat_of(Shape::i8x16, read));
        case Op::V128Load16Splat:
            return out(splat_of(Shape::i16x8, read));
        case Op::V128Load32Splat:
            return out(splat_of(Shape::i32x4, read));
        case Op::V128Load64Splat:
            return out(splat_of(Shape::i64x2, read));
        case Op::V128Load32Zero:
            return zero_extended(Shape::i32x4);
        case Op::V128Load64Zero:
            return zero_extended(Shape::i64x2);
        case Op::V128Load8Lane:
            return into_lane(Shape::i8x16);
        case Op::V128Load16Lane:
            return into_lane(Shape::i16x8);
        case Op::V128Load32Lane:
            return into_lane(Shape::i32x4);
        case Op::V128Load64Lane:
            return into_lane(Shape::i64x2);
        default:
            return nullptr;
    }
}

// The counterpart of `loaded` for stores: it gives the value to write, in the type `memory_access`
// names for the operator, and leaves the store itself to the caller. `index` matters for the lane
// stores only.
llvm::Value* SimdLowering::stored(Op op, llvm::Value* vector, unsigned index) {
    // Lanes are taken as integers, so the bits of a float lane reach memory unchanged, and an
    // 8-bit or 16-bit lane is left narrow so that only its own bytes are written.
    auto from_lane = [&](Shape shape) { return b_.CreateExtractElement(as(shape, vector), b_.getInt32(index)); };
    switch (op) {
        case Op::V128Store:
            return vector;
        case Op::V128Store8Lane:
            return from_lane(Shape::i8x16);
        case Op::V128Store16Lane:
            return from_lane(Shape::i16x8);
        case Op::V128Store32Lane:
            return from_lane(Shape::i32x4);
        case Op::V128Store64Lane:
            return from_lane(Shape::i64x2);
        default:
            return nullptr;
    }
}

}  // namespace wasm_rt::backend::llvm_jit
