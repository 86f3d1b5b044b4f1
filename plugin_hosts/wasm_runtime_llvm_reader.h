#pragma once
// What the compiling back end reads of a module decoded and validated by wabt: its description
// for the runtime, whether lowering can compile every body, and what each function calls. Both
// the program (which describes a module when it is loaded) and the compiler library (which
// lowers it) use it. C++17 for wabt's headers; nothing outside plugin_hosts/ includes it.
#include "plugin_hosts/wasm_runtime_body_shape.h"  // BodyCheck derives from BodyShape
#include "plugin_hosts/wasm_runtime_llvm.h"

#include "wabt/error.h"
#include "wabt/ir.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wasm_rt::backend::llvm_jit {

/// Thrown while lowering a valid module for what this back end does not compile.
struct Unsupported {
    std::string message;
};

/// Thrown for what wabt's IR validator lets through but the interpreter's reader refuses.
struct Invalid {
    std::string message;
};

/// What an engine made without SIMD says of a module that uses it.
inline constexpr const char* kSimdRefusal = "the compiling engine does not compile SIMD (v128) code";

Type to_type(wabt::Type type);
Signature to_signature(const wabt::FuncSignature& sig);
const wabt::FuncSignature& signature_of(const wabt::Module& module, const wabt::FuncDeclaration& decl);
bool has_v128(const wabt::TypeVector& types);

/// wabt's errors as one line.
std::string describe(const wabt::Errors& errors);

/// Fills `out` (all but its code) from `module`, which may have been read without its function
/// bodies. Throws Invalid or Unsupported.
void describe_module(const wabt::Module& module, CompiledModule& out, bool simd);

/// What lowering a body would refuse, found on validate_binary()'s walk over the bodies
/// (wasm_runtime_body_shape.h), so that a module is refused when it is loaded rather than when a
/// call first reaches the function, without wabt's form of the bodies being built: nesting too
/// deep for lowering's recursion, and without `simd` every operator, block type and local on v128
/// values. Walks each body as lowering walks its form. Operators of the features validation
/// leaves off (threads, exceptions, tail calls, typed function references), which lowering does
/// not know either, never reach the walk: the reader refuses them as invalid. A refusal never
/// stops the walk (validation's findings come first), and is thrown by costs().
class BodyCheck final : public BodyShape {
public:
    explicit BodyCheck(bool simd) : simd_(simd) {}

    /// Each defined function's operator count, by function index, for a module of `functions`
    /// functions (imports included, which count 0). Throws Unsupported for what was found: a v128
    /// local without SIMD first, whichever function declares it (as when the locals were read
    /// before any body), else the first refusal in the order of the bodies.
    std::vector<std::size_t> costs(std::size_t functions) &&;

    wabt::Result BeginFunctionBody(wabt::Index index, wabt::Offset size) override;
    wabt::Result OnLocalDecl(wabt::Index decl_index, wabt::Index count, wabt::Type type) override;
    wabt::Result OnOpcode(wabt::Opcode op) override;
    wabt::Result OnElseExpr() override;
    wabt::Result OnEndExpr() override;
    wabt::Result OnBlockExpr(wabt::Type type) override;
    wabt::Result OnLoopExpr(wabt::Type type) override;
    wabt::Result OnIfExpr(wabt::Type type) override;
    wabt::Result OnV128ConstExpr(v128 value) override;
    wabt::Result OnSelectExpr(wabt::Index count, wabt::Type* types) override;
    wabt::Result OnLoadExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align, wabt::Address offset) override;
    wabt::Result OnStoreExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align, wabt::Address offset) override;
    wabt::Result OnUnaryExpr(wabt::Opcode op) override;
    wabt::Result OnBinaryExpr(wabt::Opcode op) override;
    wabt::Result OnCompareExpr(wabt::Opcode op) override;
    wabt::Result OnConvertExpr(wabt::Opcode op) override;
    wabt::Result OnTernaryExpr(wabt::Opcode op) override;
    wabt::Result OnSimdLaneOpExpr(wabt::Opcode op, uint64_t lane) override;
    wabt::Result OnSimdShuffleOpExpr(wabt::Opcode op, v128 lanes) override;
    wabt::Result OnSimdLoadLaneExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align, wabt::Address offset,
                                    uint64_t lane) override;
    wabt::Result OnSimdStoreLaneExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align, wabt::Address offset,
                                     uint64_t lane) override;
    wabt::Result OnLoadSplatExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align,
                                 wabt::Address offset) override;
    wabt::Result OnLoadZeroExpr(wabt::Opcode op, wabt::Index memory, wabt::Address align,
                                wabt::Address offset) override;

private:
    void open(wabt::Type type);
    wabt::Result opcode(const wabt::Opcode& op);
    wabt::Result vectors(bool uses_v128);
    /// Keeps the first refusal found in a body.
    void refuse(std::string why);

    bool simd_;
    std::vector<std::size_t> costs_;  // by function index
    std::size_t depth_ = 0;           // of the body walked
    std::string local_refusal_, body_refusal_;
};

/// The functions (imports included) that function `index` calls directly, each once.
std::vector<std::uint32_t> direct_callees(const wabt::Module& module, std::uint32_t index);

}  // namespace wasm_rt::backend::llvm_jit
