// What the compiling back end reads of a module decoded by wabt (contract:
// wasm_runtime_llvm_reader.h). Compiled as C++17 for wabt's headers.
#include "plugin_hosts/wasm_runtime_llvm_reader.h"

#include "wabt/cast.h"
#include "wabt/error.h"

#include <algorithm>
#include <string>

namespace wasm_rt::backend::llvm_jit {

namespace w = wabt;

// ---- wabt's view to the contract's ----

Type to_type(w::Type type) {
    // Whatever has no case of its own is recorded as externref, so another type that must be told
    // apart needs a case here.
    switch (type) {
        case w::Type::I32:
            return Type::i32;
        case w::Type::I64:
            return Type::i64;
        case w::Type::F32:
            return Type::f32;
        case w::Type::F64:
            return Type::f64;
        case w::Type::V128:
            return Type::v128;
        case w::Type::FuncRef:
            return Type::funcref;
        default:
            return Type::externref;
    }
}

Signature to_signature(const w::FuncSignature& sig) {
    Signature out;
    for (auto t : sig.param_types) out.params.push_back(to_type(t));
    for (auto t : sig.result_types) out.results.push_back(to_type(t));
    return out;
}

namespace {

Kind to_kind(w::ExternalKind kind) {
    switch (kind) {
        case w::ExternalKind::Func:
            return Kind::func;
        case w::ExternalKind::Table:
            return Kind::table;
        case w::ExternalKind::Memory:
            return Kind::memory;
        case w::ExternalKind::Global:
            return Kind::global;
        case w::ExternalKind::Tag:
            return Kind::tag;
    }
    // Reached only by a value outside the enumerators above; without it such a value would run off
    // the end of the function.
    return Kind::tag;
}

Limits to_limits(const w::Limits& limits) {
    Limits out;
    out.initial = limits.initial;
    // Copied only if the module declares a maximum, so that "no maximum" stays distinct from a
    // maximum of 0.
    if (limits.has_max) out.max = limits.max;
    return out;
}

}  // namespace

/// The first finding, with its byte offset, on one line (as the interpreter back end words it).
std::string describe(const w::Errors& errors) {
    for (const auto& error : errors) {
        // Warnings may stand in the list before the first real error and are passed over.
        if (error.error_level != w::ErrorLevel::Error) continue;
        std::string message = error.message;
        for (char& c : message) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        return "at byte " + std::to_string(error.loc.offset) + ": " + message;
    }
    // Reached when the list is empty or holds nothing of error level, so the caller still gets a
    // message.
    return "the engine refused the module";
}

namespace {

// Translates one initializer or offset. The type name serves only the message for an empty one;
// the type of the constant is not compared with it.
ConstExpr to_const_expr(const w::ExprList& list, const char* type) {
    // The IR validator accepts an empty initializer, the interpreter's reader does not.
    if (list.empty()) {
        throw Invalid{std::string("type mismatch in initializer expression, expected [") + type + "] but got []"};
    }
    // Just one instruction is taken: a sum of two constants would be a list of three and is
    // refused here.
    if (list.size() != 1) throw Unsupported{"the compiling engine does not compile extended constant expressions"};
    const w::Expr& expr = list.front();
    ConstExpr out;
    switch (expr.type()) {
        case w::ExprType::Const: {
            const w::Const& c = w::cast<w::ConstExpr>(&expr)->const_;
            out.op = ConstExpr::Op::constant;
            switch (c.type()) {
                case w::Type::I32:
                    // All constants share one field as raw bits, so an i32 of -1 is kept as
                    // 4294967295, and its reader needs the type from elsewhere.
                    out.value = c.u32();
                    break;
                case w::Type::I64:
                    out.value = c.u64();
                    break;
                case w::Type::F32:
                    // Floats are stored as bit patterns, not numbers, which preserves -0 and the
                    // payload of a NaN.
                    out.value = c.f32_bits();
                    break;
                case w::Type::F64:
                    out.value = c.f64_bits();
                    break;
                default:
                    // The remaining constant type is v128, split into its low 64 bits in value and
                    // its high 64 bits in high.
                    out.value = c.vec128().u64(0);
                    out.high = c.vec128().u64(1);
                    break;
            }
            break;
        }
        case w::ExprType::GlobalGet:
            out.op = ConstExpr::Op::global_get;
            // For global_get, value is the index of a global; for ref_func below, the index of a
            // function. Both need a Var that holds an index, not a name.
            out.value = w::cast<w::GlobalGetExpr>(&expr)->var.index();
            break;
        case w::ExprType::RefNull:
            out.op = ConstExpr::Op::ref_null;
            break;
        case w::ExprType::RefFunc:
            out.op = ConstExpr::Op::ref_func;
            out.value = w::cast<w::RefFuncExpr>(&expr)->var.index();
            break;
        default:
            throw Unsupported{"the compiling engine does not compile this constant expression"};
    }
    return out;
}

}  // namespace

// The result refers into module or decl, so it must not outlive them.
const w::FuncSignature& signature_of(const w::Module& module, const w::FuncDeclaration& decl) {
    if (decl.has_func_type) {
        // A declaration that names a type takes its signature from the module's type section. If
        // that index yields no function type, control falls through to the signature held by the
        // declaration.
        if (const w::FuncType* type = module.GetFuncType(decl.type_var)) return type->sig;
    }
    return decl.sig;
}

bool has_v128(const w::TypeVector& types) {
    for (auto t : types) {
        if (t == w::Type::V128) return true;
    }
    return false;
}

/// Everything the runtime needs besides code, taken from the module's sections but the code
/// (BodyCheck walks that). Without `simd`, a v128 anywhere in them refuses the module.
void describe_module(const w::Module& module, CompiledModule& out, bool simd) {
    const auto no_vectors = [simd](bool uses_v128) {
        if (uses_v128 && !simd) throw Unsupported{kSimdRefusal};
    };
    // An invalid module is refused as such even where it also uses what is not compiled.
    for (std::size_t i = module.num_global_imports; i < module.globals.size(); ++i) {
        const w::Global& global = *module.globals[i];
        // The results of these three loops are dropped: the calls are made for their exceptions,
        // so that an empty initializer throws Invalid before the loops below can throw Unsupported
        // for a type, memory or global. Imported globals have no initializer and are skipped.
        to_const_expr(global.init_expr, global.type.GetName().c_str());
    }
    for (const w::ElemSegment* segment : module.elem_segments) {
        // Passive and declared segments are not placed at instantiation and have no offset;
        // checking theirs would refuse valid modules as empty.
        if (segment->kind == w::SegmentKind::Active) to_const_expr(segment->offset, "i32");
    }
    for (const w::DataSegment* segment : module.data_segments) {
        if (segment->kind == w::SegmentKind::Active) to_const_expr(segment->offset, "i32");
    }
    for (const w::TypeEntry* entry : module.types) {
        const auto* type = w::dyn_cast<w::FuncType>(entry);
        // From here on out is being filled, so an exception leaves it partly written and the
        // caller should discard it.
        if (!type) throw Unsupported{"the compiling engine compiles function types only"};
        no_vectors(has_v128(type->sig.param_types) || has_v128(type->sig.result_types));
        out.types.push_back(to_signature(type->sig));
        // types and type_ids run in parallel, one entry per type index, so both must grow
        // together.
        out.type_ids.push_back(signature_id(out.types.back()));
    }
    for (const w::Import* import : module.imports) {
        Import info{import->module_name, import->field_name, to_kind(import->kind()), {}};
        if (const auto* func = w::dyn_cast<w::FuncImport>(import)) {
            // Only function imports carry a signature; for the other kinds it stays empty.
            info.signature = to_signature(signature_of(module, func->func.decl));
        }
        out.imports.push_back(std::move(info));
    }
    for (const w::Export* exp : module.exports) {
        out.exports.push_back({exp->name, to_kind(exp->kind)});
        // Parallel to exports: entry i holds the index of export i within the index space of its
        // kind.
        out.export_entries.push_back({exp->var.index()});
    }
    // Imports come first in each index space, so this count is also the index of the first defined
    // function: with 3 imports, functions 0 to 2 are imported and 3 is the first with a body. The
    // table, memory and global counts below work alike.
    out.imported_funcs = module.num_func_imports;
    for (const w::Func* func : module.funcs) {
        // One entry for every function, imports included, so the list can be indexed by function
        // index.
        out.func_types.push_back(module.GetFuncTypeIndex(func->decl));
    }
    out.imported_tables = module.num_table_imports;
    for (const w::Table* table : module.tables) {
        out.tables.push_back({to_type(table->elem_type), to_limits(table->elem_limits)});
    }
    out.imported_memories = module.num_memory_imports;
    for (const w::Memory* memory : module.memories) {
        if (memory->page_limits.is_64) throw Unsupported{"the compiling engine does not compile 64-bit memories"};
        out.memories.push_back(to_limits(memory->page_limits));
    }
    out.imported_globals = module.num_global_imports;
    for (std::size_t i = 0; i < module.globals.size(); ++i) {
        const w::Global* global = module.globals[i];
        // Covers imported globals too, which the initializer checks leave out.
        no_vectors(global->type == w::Type::V128);
        GlobalDef def{to_type(global->type), global->mutable_, {}};
        // An imported global gets its value from outside and keeps the default init; converting
        // its empty expression would throw Invalid.
        if (i >= module.num_global_imports) def.init = to_const_expr(global->init_expr, global->type.GetName().c_str());
        out.globals.push_back(def);
    }
    for (const w::ElemSegment* segment : module.elem_segments) {
        ElemSegment elem;
        switch (segment->kind) {
            case w::SegmentKind::Active:
                elem.mode = ElemSegment::Mode::active;
                break;
            case w::SegmentKind::Passive:
                elem.mode = ElemSegment::Mode::passive;
                break;
            case w::SegmentKind::Declared:
                elem.mode = ElemSegment::Mode::declared;
                break;
        }
        // Table and offset have a meaning for active segments only; the other two modes keep the
        // defaults.
        if (segment->kind == w::SegmentKind::Active) {
            elem.table = module.GetTableIndex(segment->table_var);
            elem.offset = to_const_expr(segment->offset, "i32");
        }
        for (const w::ExprList& item : segment->elem_exprs) {
            // Every item is an expression of its own, so a list may mix ref.func, ref.null and
            // global.get; an empty item is refused as Invalid.
            elem.items.push_back(to_const_expr(item, segment->elem_type.GetName().c_str()));
        }
        out.elems.push_back(std::move(elem));
    }
    for (const w::DataSegment* segment : module.data_segments) {
        DataSegment data;
        if (segment->kind == w::SegmentKind::Active) {
            data.mode = DataSegment::Mode::active;
            data.memory = module.GetMemoryIndex(segment->memory_var);
            data.offset = to_const_expr(segment->offset, "i32");
        } else {
            data.mode = DataSegment::Mode::passive;
        }
        data.bytes = segment->data;
        out.datas.push_back(std::move(data));
    }
    // Left unset without a start section.
    if (!module.starts.empty()) out.start = module.GetFuncIndex(*module.starts.front());
}

// ---- what is compiled ----

namespace {

/// Deepest nesting of blocks, loops and ifs compiled: lowering recurses once per level, and a
/// deeper (valid, but never written by hand or by a compiler) body must not overflow the stack.
constexpr std::size_t kMaxNesting = 1000;

// A count of 0 gives false without reading types.
bool any_v128(const w::Type* types, w::Index count) {
    return std::any_of(types, types + count, [](w::Type t) { return t == w::Type::V128; });
}

}  // namespace

w::Result BodyCheck::BeginFunctionBody(w::Index index, w::Offset size) {
    const w::Result result = BodyShape::BeginFunctionBody(index, size);
    // Bodies are indexed after the imports, so if the first one is function 3, the list grows to 4
    // entries and the imports stay at 0. Widening before the + 1 keeps the largest index from
    // wrapping.
    if (costs_.size() <= index) costs_.resize(std::size_t{index} + 1, 0);
    // Each body starts again at depth 0, whatever the one before left behind.
    depth_ = 0;
    return result;
}

w::Result BodyCheck::OnLocalDecl(w::Index, w::Index, w::Type type) {
    // Kept apart from the refusals of bodies, because costs() reports it first even if an earlier
    // body was refused for something else. Returning Ok lets validation go on.
    if (type == w::Type::V128 && !simd_ && local_refusal_.empty()) local_refusal_ = kSimdRefusal;
    return w::Result::Ok;
}

// wabt's form holds an operator for each but "end" and "else".
w::Result BodyCheck::OnOpcode(w::Opcode op) {
    const w::Result result = BodyShape::OnOpcode(op);
    // Counts every opcode, "else" and "end" included; the handlers of those two take them off
    // again.
    if (in_body()) ++costs_[function()];
    return result;
}

w::Result BodyCheck::OnElseExpr() {
    // Example: local.get, if, const, else, const, end, end is 7 opcodes. Less the "else" and the
    // two "end"s, the cost is 4. The count is unsigned, so each decrement relies on OnOpcode()
    // having counted the same operator before.
    if (in_body()) --costs_[function()];
    return w::Result::Ok;
}

w::Result BodyCheck::OnEndExpr() {
    if (in_body()) {
        --costs_[function()];
        // The "end" that closes the function itself matches no open(), so depth is already 0 there
        // and must not wrap around.
        if (depth_ > 0) --depth_;
    }
    return BodyShape::OnEndExpr();
}

w::Result BodyCheck::OnBlockExpr(w::Type type) {
    open(type);
    return BodyShape::OnBlockExpr(type);
}
w::Result BodyCheck::OnLoopExpr(w::Type type) {
    open(type);
    return BodyShape::OnLoopExpr(type);
}
w::Result BodyCheck::OnIfExpr(w::Type type) {
    open(type);
    return BodyShape::OnIfExpr(type);
}

w::Result BodyCheck::OnV128ConstExpr(v128) { return vectors(true); }
w::Result BodyCheck::OnSelectExpr(w::Index count, w::Type* types) { return vectors(any_v128(types, count)); }
// Loads and stores exist for scalars and vectors alike, so the opcode decides, as for the unary to
// convert handlers below. The lane, shuffle, splat, zero and ternary handlers count as vector code
// whatever their opcode.
w::Result BodyCheck::OnLoadExpr(w::Opcode op, w::Index, w::Address, w::Address) { return opcode(op); }
w::Result BodyCheck::OnStoreExpr(w::Opcode op, w::Index, w::Address, w::Address) { return opcode(op); }
w::Result BodyCheck::OnUnaryExpr(w::Opcode op) { return opcode(op); }
w::Result BodyCheck::OnBinaryExpr(w::Opcode op) { return opcode(op); }
w::Result BodyCheck::OnCompareExpr(w::Opcode op) { return opcode(op); }
w::Result BodyCheck::OnConvertExpr(w::Opcode op) { return opcode(op); }
w::Result BodyCheck::OnTernaryExpr(w::Opcode) { return vectors(true); }
w::Result BodyCheck::OnSimdLaneOpExpr(w::Opcode, uint64_t) { return vectors(true); }
w::Result BodyCheck::OnSimdShuffleOpExpr(w::Opcode, v128) { return vectors(true); }
w::Result BodyCheck::OnSimdLoadLaneExpr(w::Opcode, w::Index, w::Address, w::Address, uint64_t) { return vectors(true); }
w::Result BodyCheck::OnSimdStoreLaneExpr(w::Opcode, w::Index, w::Address, w::Address, uint64_t) {
    return vectors(true);
}
w::Result BodyCheck::OnLoadSplatExpr(w::Opcode, w::Index, w::Address, w::Address) { return vectors(true); }
w::Result BodyCheck::OnLoadZeroExpr(w::Opcode, w::Index, w::Address, w::Address) { return vectors(true); }

// Callable only on an rvalue, since it moves the list out: the object is spent afterwards. Call it
// once the walk over the bodies is over, or later refusals are missed.
std::vector<std::size_t> BodyCheck::costs(std::size_t functions) && {
    if (!local_refusal_.empty()) throw Unsupported{local_refusal_};
    if (!body_refusal_.empty()) throw Unsupported{body_refusal_};
    // Gives functions past the last body walked a cost of 0, so a module of imports alone still
    // gets one entry per function.
    costs_.resize(functions, 0);
    return std::move(costs_);
}

void BodyCheck::open(w::Type type) {
    if (!in_body()) return;
    // A block typed by a signature on v128 has had its module refused by describe_module().
    if (!type.IsIndex()) vectors(type == w::Type::V128);
    // The 1000th level still passes and the 1001st is refused. The depth goes on counting after a
    // refusal, so that the matching "end"s bring it back correctly.
    if (++depth_ > kMaxNesting) {
        refuse("the compiling engine does not compile blocks nested more than " + std::to_string(kMaxNesting) +
               " deep");
    }
}

w::Result BodyCheck::opcode(const w::Opcode& op) {
    // 0xfd is the prefix byte of WebAssembly's vector instructions. The type tests also catch an
    // operator that takes or returns a v128 under another prefix.
    return vectors(op.GetPrefix() == 0xfd || op.GetResultType() == w::Type::V128 ||
                   op.GetParamType1() == w::Type::V128 || op.GetParamType2() == w::Type::V128);
}

w::Result BodyCheck::vectors(bool uses_v128) {
    // The refusal is only noted; the result is Ok in either case, so the walk continues.
    if (uses_v128 && !simd_) refuse(kSimdRefusal);
    return w::Result::Ok;
}

void BodyCheck::refuse(std::string why) {
    // The first reason wins and later ones are dropped, as is anything reported outside a body.
    if (in_body() && body_refusal_.empty()) body_refusal_ = std::move(why);
}

// ---- what calls what ----

namespace {

// Appends callees in the order of the code, repeats included, recursing once per level of nesting.
void add_callees(const w::Module& module, const w::ExprList& list, std::vector<std::uint32_t>& out) {
    for (const w::Expr& expr : list) {
        switch (expr.type()) {
            case w::ExprType::Call:
                out.push_back(module.GetFuncIndex(w::cast<w::CallExpr>(&expr)->var));
                break;
            case w::ExprType::Block:
                add_callees(module, w::cast<w::BlockExpr>(&expr)->block.exprs, out);
                break;
            case w::ExprType::Loop:
                add_callees(module, w::cast<w::LoopExpr>(&expr)->block.exprs, out);
                break;
            case w::ExprType::If: {
                const auto* e = w::cast<w::IfExpr>(&expr);
                // Both arms are searched, since either may run. The condition is no part of the
                // If: its operators come before it in the same list.
                add_callees(module, e->true_.exprs, out);
                add_callees(module, e->false_, out);
                break;
            }
            default:
                // Other operators add nothing, so a call through a table is not followed: its
                // target is known only at run time.
                break;
        }
    }
}

}  // namespace

std::vector<std::uint32_t> direct_callees(const w::Module& module, std::uint32_t index) {
    std::vector<std::uint32_t> out;
    // The index counts imports and is not checked here, so it must be below the number of
    // functions. An import has no body and yields an empty list.
    add_callees(module, module.funcs[index]->exprs, out);
    // std::unique() removes only neighbouring repeats, so the sort must come first: calls to 5, 2,
    // 5 become 2, 5, 5 and then 2, 5.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace wasm_rt::backend::llvm_jit
