// The runtime's structures and helpers as LLVM sees them (RuntimeDecls, declared in
// wasm_runtime_llvm_lowering.h), and what a unit reads of them or makes of them besides the
// code of its functions: the instance's fields, the store's shared page, the invoke thunks and
// the host adapters, which carry values through the 64-bit slots. Apart from the lowering of
// function bodies because every stage reaches the runtime through them, optimisation included.
#include "plugin_hosts/wasm_runtime_llvm_lowering.h"

#include <llvm/IR/Attributes.h>

#include <algorithm>

namespace wasm_rt::backend::llvm_jit::codegen {

// ---- the runtime's structures and helpers as LLVM sees them ----

RuntimeDecls::RuntimeDecls(llvm::Module& module) : context(module.getContext()) {
    // These members are the vocabulary for the rest of the lowering: ModuleLowering builds its
    // loads, stores and casts from the types set here, so they must exist before the struct types
    // and helper declarations below use them.
    llvm::LLVMContext& c = context;
    i8 = llvm::Type::getInt8Ty(c);
    i32 = llvm::Type::getInt32Ty(c);
    i64 = llvm::Type::getInt64Ty(c);
    f32 = llvm::Type::getFloatTy(c);
    f64 = llvm::Type::getDoubleTy(c);
    v128 = SimdLowering::v128_type(c);
    ptr = llvm::PointerType::getUnqual(i8);

    // Created without a body because the types refer to each other in a circle: a funcref points
    // to a context, and a context points to funcrefs. The setBody call below closes the circle
    // once the pointer types exist.
    ctx_type = llvm::StructType::create(c, "InstanceContext");
    shared_type = llvm::StructType::create(c, {i64, i64, i64, i64}, "StoreShared");
    llvm::Type* cell_ptr = llvm::PointerType::getUnqual(ptr);
    // The first field points to a cell that holds a pointer, not straight to the code, so reaching
    // the code takes two loads.
    funcref_type =
        llvm::StructType::create(c, {cell_ptr, llvm::PointerType::getUnqual(ctx_type), i32, i32, ptr}, "FuncRef");
    table_type = llvm::StructType::create(c, {llvm::PointerType::getUnqual(ptr), i32, i32}, "TableData");
    ctx_ptr = llvm::PointerType::getUnqual(ctx_type);
    llvm::Type* funcref_ptr = llvm::PointerType::getUnqual(funcref_type);
    // The order here is a contract: a CtxField value is used directly as the element number, both
    // for the address and for the type of the load. Adding or moving a field means changing the
    // enumeration and the runtime's own structure in step.
    ctx_type->setBody({ptr, i64, llvm::PointerType::getUnqual(shared_type), llvm::PointerType::getUnqual(funcref_ptr),
                       llvm::PointerType::getUnqual(table_type), llvm::PointerType::getUnqual(i64), ptr,
                       llvm::PointerType::getUnqual(i32), cell_ptr});

    llvm::Type* void_type = llvm::Type::getVoidTy(c);
    llvm::Type* slots = llvm::PointerType::getUnqual(i64);
    // Puts the context pointer in front of the parameters, so the lists below leave it out while
    // calls must pass it first. The cast needs a function back, so a helper's name must not
    // already stand for something else in the module.
    auto declare = [&](Helper h, llvm::Type* result, std::vector<llvm::Type*> params) {
        params.insert(params.begin(), ctx_ptr);
        auto* type = llvm::FunctionType::get(result, params, false);
        helpers[h] = module.getOrInsertFunction(HELPER_NAMES[h], type);
        auto* f = llvm::cast<llvm::Function>(helpers[h].getCallee());
        // Traps leave by longjmp, which is not an unwind: nothing here needs cleaning up.
        f->addFnAttr(llvm::Attribute::NoUnwind);
        // Called through the GOT, as the C library's functions are (see the opening notes of
        // wasm_runtime_llvm_compile.cpp).
        f->addFnAttr(llvm::Attribute::NonLazyBind);
    };
    declare(h_trap, void_type, {i32});
    declare(h_memory_grow, i32, {i32});
    declare(h_memory_fill, void_type, {i32, i32, i32});
    declare(h_memory_copy, void_type, {i32, i32, i32});
    declare(h_memory_init, void_type, {i32, i32, i32, i32});
    declare(h_data_drop, void_type, {i32});
    declare(h_table_get, ptr, {i32, i32});
    declare(h_table_set, void_type, {i32, i32, ptr});
    declare(h_table_size, i32, {i32});
    declare(h_table_grow, i32, {i32, ptr, i32});
    declare(h_table_fill, void_type, {i32, i32, ptr, i32});
    declare(h_table_copy, void_type, {i32, i32, i32, i32, i32});
    declare(h_table_init, void_type, {i32, i32, i32, i32, i32});
    declare(h_elem_drop, void_type, {i32});
    // The two slot arrays are the arguments and then the results, the order in which lower_adapter
    // passes them.
    declare(h_host_call, void_type, {slots, slots});
    declare(h_resolve, ptr, {funcref_ptr});
    declare(h_hot, void_type, {i32});
    // Cold tells LLVM that paths leading to this call are rare, so it can lay them out away from
    // the main path and favour the other side of the branch.
    llvm::cast<llvm::Function>(helpers[h_hot].getCallee())->addFnAttr(llvm::Attribute::Cold);
    auto* trap = llvm::cast<llvm::Function>(helpers[h_trap].getCallee());
    // With NoReturn, LLVM drops what follows a call to the trap helper. The block still needs a
    // terminator, which is why lower_adapter puts an unreachable after it.
    trap->addFnAttr(llvm::Attribute::NoReturn);
    trap->addFnAttr(llvm::Attribute::Cold);

    // Type-based alias tags let LLVM assume that accesses of different kinds do not overlap, so a
    // store to linear memory need not force a reload of a context field. A wrong tag is a
    // miscompilation, not a lost optimisation: a load could be moved across the store that changes
    // its value.
    llvm::MDBuilder md(c);
    tbaa_root = md.createTBAARoot("tarkel wasm");
    // One name per CtxField. A name left out would still compile but leave a null pointer for the
    // loop below, and a repeated name would make two fields share a tag.
    const char* ctx_names[ctx_field_count] = {"ctx memory_base", "ctx memory_size", "ctx shared",
                                              "ctx funcs",       "ctx tables",      "ctx globals",
                                              "ctx runtime",     "ctx type_ids",    "ctx code"};
    for (unsigned i = 0; i < ctx_field_count; ++i) tbaa_ctx[i] = tag(ctx_names[i]);
    tbaa_shared[shared_fuel] = tag("shared fuel");
    tbaa_shared[shared_stack_limit] = tag("shared stack_limit");
    tbaa_shared[shared_interrupt] = tag("shared interrupt");
    tbaa_shared[shared_reserve] = tag("shared fuel_reserve");
    tbaa_funcref[funcref_code] = tag("funcref code");
    tbaa_funcref[funcref_ctx] = tag("funcref ctx");
    tbaa_funcref[funcref_signature] = tag("funcref signature");
    tbaa_table[table_elements] = tag("table elements");
    tbaa_table[table_size] = tag("table size");
    tbaa_funcs_slot = tag("funcs slot");
    tbaa_table_slot = tag("table slot");
    tbaa_memory = tag("linear memory");
    tbaa_slots = tag("value slots");
    tbaa_type_id = tag("type id");
    tbaa_code_cell = tag("code cell");
    // The first weight belongs to the true successor, so a branch using this must send the rare
    // case there, as the fuel test in lower_adapter does: about one in a million.
    unlikely = md.createBranchWeights(1, 1u << 20);
}

// Emits a new load at the builder's position on every call and leaves it to LLVM to merge repeated
// ones, for which the tag matters.
llvm::Value* ModuleLowering::ctx_field(llvm::IRBuilder<>& b, llvm::Value* ctx, CtxField field) const {
    llvm::LoadInst* l =
        b.CreateLoad(decls.ctx_type->getElementType(field), b.CreateStructGEP(decls.ctx_type, ctx, field));
    l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_ctx[field]);
    // A memory with guard regions never moves once its instance is made, before any of its code
    // runs: its base is read once, not again after every call and every interruption check.
    if (field == ctx_memory_base && guard_regions)
        l->setMetadata(llvm::LLVMContext::MD_invariant_load, llvm::MDNode::get(b.getContext(), {}));
    return l;
}

// Finds a field of the shared page in one of two ways: through the context's pointer to it, or,
// with shared_below_base, at a fixed distance from the memory base, which saves loading that
// pointer. A caller that already holds the base passes it; null means it is read from the context.
// The first way ignores it.
llvm::Value* ModuleLowering::shared_field_address(llvm::IRBuilder<>& b, llvm::Value* ctx, SharedField field,
                                                  llvm::Value* base) const {
    if (!shared_below_base) return b.CreateStructGEP(decls.shared_type, ctx_field(b, ctx, ctx_shared), field);
    const std::uint64_t field_offset =
        llvm_module.getDataLayout().getStructLayout(decls.shared_type)->getElementOffset(field);
    if (!base) base = ctx_field(b, ctx, ctx_memory_base);
    // The subtraction is unsigned and wraps, but the GEP reads its index as signed. With a page
    // offset of 4096, say, a field at offset 16 gives -4080. The GEP is not marked inbounds, since
    // the address may lie outside the object the base points to.
    llvm::Value* address = b.CreateGEP(decls.i8, base, b.getInt64(field_offset - SHARED_PAGE_OFFSET));
    return b.CreateBitCast(address, llvm::PointerType::getUnqual(decls.shared_type->getElementType(field)));
}

// Gives the raw 64-bit word; comparing it and branching are left to the caller.
llvm::Value* ModuleLowering::interrupt_request(llvm::IRBuilder<>& b, llvm::Value* ctx, llvm::Value* base) const {
    // Another thread sets it: a volatile load, which LLVM keeps in the loop instead of hoisting,
    // and which x86 folds into the comparison that reads it (an atomic load it would not). An
    // aligned 8-byte load is one access on the 64-bit targets the engine runs on.
    llvm::LoadInst* request =
        b.CreateAlignedLoad(decls.i64, shared_field_address(b, ctx, shared_interrupt, base), llvm::Align(8));
    request->setVolatile(true);
    request->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_shared[shared_interrupt]);
    return request;
}

// The inverse of to_slots. `at` counts 64-bit slots, not values, and the caller advances it by
// slot_count, because a v128 takes two slots, lane 0 first.
llvm::Value* ModuleLowering::from_slots(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t at, Type type) {
    if (type == Type::v128) {
        llvm::Value* v = llvm::UndefValue::get(decls.v128);
        v = b.CreateInsertElement(v, load_slot(b, slots, at), b.getInt32(0));
        return b.CreateInsertElement(v, load_slot(b, slots, at + 1), b.getInt32(1));
    }
    llvm::Value* slot = load_slot(b, slots, at);
    switch (type) {
        case Type::i64:
            return slot;
        case Type::f64:
            return b.CreateBitCast(slot, decls.f64);
        case Type::f32:
            // The float travels as its bit pattern in the low half of the slot: 1.0 is 0x3F800000.
            // These are bit casts, not numeric conversions, so NaN payloads survive.
            return b.CreateBitCast(b.CreateTrunc(slot, decls.i32), decls.f32);
        case Type::funcref:
        case Type::externref:
            // A null reference travels as a zero slot, in both directions.
            return b.CreateIntToPtr(slot, decls.ptr);
        default:
            // Types not named above are handled as i32; the upper half of the slot is ignored.
            return b.CreateTrunc(slot, decls.i32);
    }
}

void ModuleLowering::to_slots(llvm::IRBuilder<>& b, llvm::Value* value, Type type, llvm::Value* slots, std::size_t at) {
    switch (type) {
        case Type::v128:
            store_slot(b, b.CreateExtractElement(value, b.getInt32(0)), slots, at);
            store_slot(b, b.CreateExtractElement(value, b.getInt32(1)), slots, at + 1);
            return;
        case Type::i64:
            store_slot(b, value, slots, at);
            return;
        case Type::f64:
            store_slot(b, b.CreateBitCast(value, decls.i64), slots, at);
            return;
        case Type::f32:
            // Zero extension gives the upper half of the slot a defined value. The i32 case below
            // does the same: -1 is stored as 0x00000000FFFFFFFF, not as a 64-bit -1.
            store_slot(b, b.CreateZExt(b.CreateBitCast(value, decls.i32), decls.i64), slots, at);
            return;
        case Type::funcref:
        case Type::externref:
            store_slot(b, b.CreatePtrToInt(value, decls.i64), slots, at);
            return;
        default:
            store_slot(b, b.CreateZExt(value, decls.i64), slots, at);
            return;
    }
}

// `value` must already be an i64, and `i` counts slots, so 2 means byte 16. The inbounds GEP
// promises LLVM that the array really reaches that far.
void ModuleLowering::store_slot(llvm::IRBuilder<>& b, llvm::Value* value, llvm::Value* slots, std::size_t i) {
    llvm::StoreInst* s = b.CreateStore(value, b.CreateInBoundsGEP(decls.i64, slots, b.getInt64(i)));
    s->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_slots);
}

llvm::Value* ModuleLowering::load_slot(llvm::IRBuilder<>& b, llvm::Value* slots, std::size_t i) {
    llvm::LoadInst* l = b.CreateLoad(decls.i64, b.CreateInBoundsGEP(decls.i64, slots, b.getInt64(i)));
    l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_slots);
    return l;
}

// Builds a thunk whose type is the same for every signature: context, argument slots, result
// slots. It unpacks the arguments, calls the typed function and packs what comes back, so a caller
// needs no knowledge of the signature.
void ModuleLowering::lower_invoke(std::uint32_t index) {
    const Signature& sig = meta.types[meta.func_types[index]];
    auto* f = llvm::Function::Create(decls.invoke_type(), llvm::GlobalValue::ExternalLinkage,
                                     invoke_symbol(index, quick), llvm_module);
    set_attributes(*f);
    llvm::IRBuilder<> b(llvm::BasicBlock::Create(decls.context, "", f));
    std::vector<llvm::Value*> args{f->getArg(0)};
    std::size_t at = 0;
    for (Type type : sig.params) {
        args.push_back(from_slots(b, f->getArg(1), at, type));
        // Parameters (i32, v128, i64) are read from slots 0, 1 and 3.
        at += slot_count(type);
    }
    llvm::Value* result = b.CreateCall(function(index), args);
    at = 0;
    for (std::size_t i = 0; i < sig.results.size(); ++i) {
        // A single result is returned bare and several as a struct, and extractvalue is valid only
        // on the struct. Without results the loop does not run and the void call is left alone.
        llvm::Value* v = sig.results.size() == 1 ? result : b.CreateExtractValue(result, {static_cast<unsigned>(i)});
        to_slots(b, v, sig.results[i], f->getArg(2), at);
        at += slot_count(sig.results[i]);
    }
    b.CreateRetVoid();
}

// The mirror image of lower_invoke: gives function(index) a body that packs its typed arguments
// into slots, calls the host helper and unpacks the results, so that callers use it like a
// function with compiled code.
void ModuleLowering::lower_adapter(std::uint32_t index) {
    const Signature& sig = meta.types[meta.func_types[index]];
    llvm::Function* f = function(index);
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(decls.context, "", f);
    llvm::IRBuilder<> b(entry);
    llvm::Value* ctx = f->getArg(0);
    // Reserves at least one slot, so an empty signature still yields a valid address. It must run
    // while the builder is in the entry block, before the fuel test moves it on: there LLVM treats
    // a constant-sized alloca as part of the frame.
    auto slots = [&](const std::vector<Type>& types) {
        std::size_t n = 0;
        for (Type type : types) n += slot_count(type);
        return b.CreateAlloca(decls.i64, b.getInt32(static_cast<std::uint32_t>(std::max<std::size_t>(n, 1))));
    };
    llvm::Value* args = slots(sig.params);
    llvm::Value* results = slots(sig.results);
    if (metered) {
        llvm::Value* shared = b.CreateLoad(decls.ctx_type->getElementType(ctx_shared),
                                           b.CreateStructGEP(decls.ctx_type, ctx, ctx_shared));
        llvm::cast<llvm::Instruction>(shared)->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_ctx[ctx_shared]);
        auto shared_load = [&](SharedField field) {
            llvm::LoadInst* l = b.CreateLoad(decls.i64, b.CreateStructGEP(decls.shared_type, shared, field));
            l->setMetadata(llvm::LLVMContext::MD_tbaa, decls.tbaa_shared[field]);
            return l;
        };
        // Fuel and reserve are added and compared as signed numbers, and a sum of exactly zero
        // still goes on: fuel -3 with reserve 3 makes the call, fuel -5 with reserve 3 traps
        // before the host is reached.
        llvm::Value* fuel = b.CreateAdd(shared_load(shared_fuel), shared_load(shared_reserve));
        llvm::BasicBlock* dry = llvm::BasicBlock::Create(decls.context, "", f);
        llvm::BasicBlock* go = llvm::BasicBlock::Create(decls.context, "", f);
        b.CreateCondBr(b.CreateICmpSLT(fuel, b.getInt64(0)), dry, go, decls.unlikely);
        llvm::IRBuilder<> db(dry);
        db.CreateCall(decls.helpers[h_trap], {ctx, db.getInt32(static_cast<std::uint32_t>(TrapCode::out_of_fuel))});
        db.CreateUnreachable();
        // From here on code goes into the block taken when fuel remains; without metering it
        // simply continues in the entry block.
        b.SetInsertPoint(go);
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        // Argument 0 is the context, so wasm parameter i is LLVM argument i + 1.
        to_slots(b, f->getArg(static_cast<unsigned>(i + 1)), sig.params[i], args, at);
        at += slot_count(sig.params[i]);
    }
    // The function's index is not passed on; the helper gets just the context and the two arrays.
    // The result slots are uninitialised until it writes them, so they can be read only after this
    // call.
    b.CreateCall(decls.helpers[h_host_call], {ctx, args, results});
    std::vector<llvm::Value*> values;
    at = 0;
    for (Type type : sig.results) {
        values.push_back(from_slots(b, results, at, type));
        at += slot_count(type);
    }
    // The return form must match what lower_invoke expects of a call: nothing, a bare value, or a
    // struct with one field per result.
    if (values.empty()) {
        b.CreateRetVoid();
    } else if (values.size() == 1) {
        b.CreateRet(values.front());
    } else {
        // The undefined start value does not leak out, since the loop fills one field for each
        // result.
        llvm::Value* agg = llvm::UndefValue::get(f->getReturnType());
        for (std::size_t i = 0; i < values.size(); ++i) {
            agg = b.CreateInsertValue(agg, values[i], {static_cast<unsigned>(i)});
        }
        b.CreateRet(agg);
    }
}

}  // namespace wasm_rt::backend::llvm_jit::codegen
