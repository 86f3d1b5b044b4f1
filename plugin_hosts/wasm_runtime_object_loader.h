#pragma once
// The linker of the compiling back end: takes one relocatable object file the compiler made (ELF,
// x86-64, position-independent code of LLVM's small code model, or code of its large one), lays
// its sections out in one mapping of its own, fills in its relocations and makes its code
// executable. It needs no LLVM, so code from the code cache runs without the compiler library
// ever being loaded.
//
// Only what the compiler makes is linked: sections of program bits and of zeroes, the relocations
// of whole addresses (R_X86_64_64, PC64), of 32-bit offsets that reach (PC32, PLT32, 32, 32S) and
// of 32-bit offsets to a GOT entry (GOTPCREL, GOTPCRELX, REX_GOTPCRELX), and symbols defined in
// the object or named by the caller. The GOT lies in the same mapping, read-only once filled, so
// its entries are always in reach; a named symbol may lie anywhere when code reaches it through
// the GOT. No PLT is made: a PLT32 call must reach its target itself. Anything else, and every
// offset, index or size that points outside the file, refuses the object: it is data from the
// user's folder, kept whole by the code cache's checksum, yet never trusted further than it has
// to be.
//
// C++17, so that the back end's runtime uses it directly.
//
//     auto linked = LinkedObject::link(object, [](const std::string& name) { return helper(name); });
//     if (!linked) return refuse();
//     auto* f = reinterpret_cast<Fn>(linked->symbol("f3"));
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace wasm_rt::backend {

class LinkedObject {
public:
    /// The address of an undefined symbol, or null when it is unknown (which refuses the object).
    using Resolver = std::function<const void*(const std::string& name)>;

    /// `object` linked into memory of its own, or none when it is not an object this linker can
    /// link (see the opening notes) or the system refuses the memory.
    static std::unique_ptr<LinkedObject> link(const std::string& object, const Resolver& resolve);

    ~LinkedObject();
    LinkedObject(const LinkedObject&) = delete;
    LinkedObject& operator=(const LinkedObject&) = delete;

    /// The address of the global symbol `name` defined in the object, or null.
    const void* symbol(const std::string& name) const;

private:
    LinkedObject() = default;

    void* memory_ = nullptr;
    std::size_t size_ = 0;
    std::map<std::string, const void*> symbols_;
};

}  // namespace wasm_rt::backend
