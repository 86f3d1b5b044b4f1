#pragma once
// The walk over every function body that validate_binary() (wasm_runtime_backend.h) makes after
// wabt's validating reader has passed a module: each body must end exactly at its final "end",
// since the reader reads operators up to the body's size and lets a body go on past the "end"
// that closes it. A back end that looks at more of the bodies when it loads a module derives its
// own walk from this one, so that the bytes of the bodies are walked once:
//
//   MyWalk walk;  // a BodyShape; each callback it overrides calls BodyShape's first
//   validate_binary(bytes, size, walk);
//
// C++17 for wabt's headers; nothing outside plugin_hosts/ includes it.
#include "wabt/binary-reader-nop.h"  // BodyShape derives from it

#include <cstddef>
#include <cstdint>
#include <string>

namespace wasm_rt::backend {

class BodyShape : public wabt::BinaryReaderNop {
public:
    bool OnError(const wabt::Error&) override;
    wabt::Result BeginFunctionBody(wabt::Index index, wabt::Offset size) override;
    wabt::Result OnOpcode(wabt::Opcode opcode) override;
    wabt::Result OnBlockExpr(wabt::Type type) override;
    wabt::Result OnLoopExpr(wabt::Type type) override;
    wabt::Result OnIfExpr(wabt::Type type) override;
    wabt::Result OnTryExpr(wabt::Type type) override;
    wabt::Result OnEndExpr() override;
    wabt::Result OnDelegateExpr(wabt::Index depth) override;
    wabt::Result EndFunctionBody(wabt::Index index) override;

    /// Why the shape was refused, with its byte offset; empty when it was not.
    const std::string& finding() const { return finding_; }

protected:
    /// Whether the callbacks now come from a function body (not from a constant expression).
    bool in_body() const { return in_body_; }
    /// The function (imports included) whose body is walked.
    wabt::Index function() const { return function_; }

private:
    wabt::Result open();
    wabt::Result close();
    wabt::Result refuse(const std::string& why);

    wabt::Index function_ = 0;
    bool in_body_ = false;
    std::size_t open_ = 0;
    std::string finding_;
};

/// validate_binary() whose walk over the bodies is `shape`.
void validate_binary(const std::uint8_t* bytes, std::size_t size, BodyShape& shape);

}  // namespace wasm_rt::backend
